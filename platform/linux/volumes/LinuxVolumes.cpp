#include "platform/linux/volumes/LinuxVolumes.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace brim::linuxpc {
namespace {

// Plain reads rather than streams: a check run that finds nothing to show should cost next to nothing.
std::string ReadMountInfo() {
  std::string text;
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[8192];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

std::string CurrentDirectory() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) ? std::string(path) : std::string("/");
}

std::optional<VolumeStat> AskSafely(const StatFunction& stat, const std::string& mountPoint) {
  try {
    return stat(mountPoint);
  } catch (...) {
    return std::nullopt;
  }
}

// A block device cannot leave a call hanging; anything else (network, FUSE, anonymous devices) can, and so can a
// lookup on the way to a volume that crosses such a mount.
bool CanHang(const Volume& volume) { return volume.major == 0 || volume.hangsOnTheWay; }

// The device that names a volume's measurement lock: the mount on the way that can hang, else its own. Every run
// that walks the same way finds the same name, with the table or without.
std::pair<std::uint32_t, std::uint32_t> LockDevice(const Volume& volume) {
  return volume.hangsOnTheWay ? std::pair{volume.wayMajor, volume.wayMinor} : std::pair{volume.major, volume.minor};
}

// How often a lock that another run holds is looked at again while this run waits for it.
constexpr std::chrono::milliseconds kLockRetry{10};

// C: as "/" alone, without the table.
Volume RootVolume() {
  Volume root;
  root.letter = 'C';
  root.mountPoint.assign(1, '/');
  return root;
}

// The figures, if the mount point still holds the volume of the map: the same device, or the same mount (btrfs
// shows a subvolume's own device there, not the table's). A volume unmounted since would give the figures of
// the file system beneath it.
std::optional<VolumeStat> IfStillMounted(const Volume& volume, const std::optional<VolumeStat>& stat) {
  if (!stat || volume.mountId < 0) return stat;  // a root the table lacks: nothing to compare with
  if (stat->major == volume.major && stat->minor == volume.minor) return stat;
  if (stat->mountId >= 0 && stat->mountId == volume.mountId) return stat;
  return std::nullopt;
}

DriveDescription DescriptionOf(const Volume& volume) {
  return {volume.letter, volume.mountPoint, volume.fileSystem, volume.pinned, volume.mounted};
}

// Used is what the superuser cannot use either; Total is Used plus what this user can still fill, as df counts.
VolumeFigures FiguresOf(const VolumeStat& stat) {
  const std::uint64_t used = stat.blocks > stat.freeBlocks ? stat.blocks - stat.freeBlocks : 0;
  return VolumeFigures{stat.fragmentSize, used + stat.availableBlocks, stat.availableBlocks, stat.files,
                       std::min(stat.freeFiles, stat.files)};
}

// A measured answer: the figures and what else the kernel said of the volume; none where the file system is not
// the one the letter's pin keeps (pinnedId, 0 for none), which would be another disk's figures.
void TakeFigures(const VolumeStat& stat, std::uint64_t pinnedId, VolumeAnswer& answer) {
  if (pinnedId != 0 && stat.fileSystemId != pinnedId) {
    answer.state = VolumeState::OtherVolume;
    return;
  }
  answer.state = VolumeState::Measured;
  answer.figures = FiguresOf(stat);
  answer.readOnly = stat.readOnly;
  answer.identity.fileSystemId = stat.fileSystemId;
}

}  // namespace

LinuxVolumes::LinuxVolumes()
    : LinuxVolumes(ReadMountInfo, std::string(), DeviceOfPath, StatVolume, kAnswerTime,
                   MeasurementLocks::ForThisUser()) {
  // Asked only when the table is read: a list of C: alone never needs the current folder.
  readCurrentDirectory_ = true;
  rootSpace_ = SpaceOfVolume;
}

LinuxVolumes::LinuxVolumes(MountTableReader readTable, std::string currentDirectory, DeviceFunction deviceOf,
                           StatFunction stat, std::chrono::milliseconds answerTime, MeasurementLocks locks,
                           WalkFunction walk)
    : readTable_(std::move(readTable)),
      currentDirectory_(std::move(currentDirectory)),
      deviceOf_(std::move(deviceOf)),
      volumes_{RootVolume()},
      stat_(std::move(stat)),
      answerTime_(answerTime),
      locks_(std::move(locks)),
      walk_(std::move(walk)) {
  measured_.resize(volumes_.size());
}

LinuxVolumes::LinuxVolumes(std::string mountinfoText, std::string currentDirectory, StatFunction stat,
                           std::chrono::milliseconds answerTime)
    : LinuxVolumes([text = std::move(mountinfoText)] { return text; }, std::move(currentDirectory),
                   DeviceFunction(), std::move(stat), answerTime, MeasurementLocks()) {
  // The text is at hand: C:'s device is the table's from the start, and deviceOf_ is never asked.
  ReadTable();
}

void LinuxVolumes::ReadTable() {
  if (tableRead_) return;
  tableRead_ = true;
  mountinfo_ = readTable_();
  mounts_ = ParseMountInfo(mountinfo_);
  measured_.resize(1);  // C: alone was known; its answer stays its own
  MapLetters();
}

void LinuxVolumes::MapLetters() {
  if (std::exchange(readCurrentDirectory_, false)) currentDirectory_ = CurrentDirectory();
  // C: stays the first volume, so that an answer taken for it before stays its own.
  volumes_ = AssignLetters(mounts_, pins_);
  measured_.resize(volumes_.size());
  folderDrive_ = static_cast<std::uint8_t>(LetterOfPath(mounts_, volumes_, currentDirectory_) - 'A');
}

// The pins are kept for the map; the table is read only when a letter needs it.
void LinuxVolumes::TakePins(std::span<const LetterPin> pins) {
  if (pins.empty() && pins_.empty()) return;  // a file without pins: the map stands as it is
  pins_.assign(pins.begin(), pins.end());
  if (!tableRead_) return;
  measured_.assign(1, measured_.front());
  MapLetters();
}

const Volume* LinuxVolumes::EntryOfLetter(char letter) const {
  for (const Volume& volume : volumes_) {
    if (volume.letter == letter) return &volume;
  }
  return nullptr;
}

const Volume* LinuxVolumes::VolumeOfLetter(char letter) const {
  const Volume* volume = EntryOfLetter(letter);
  return volume != nullptr && volume->mounted ? volume : nullptr;
}

const Volume* LinuxVolumes::EntryOfDrive(std::uint8_t drive) {
  const unsigned number = drive == 0 ? CurrentDrive() + 1u : drive;
  if (number > 26 || number < 3) return nullptr;
  if (number != 3) ReadTable();
  return EntryOfLetter(static_cast<char>('A' + number - 1));
}

int LinuxVolumes::VolumeOfDrive(std::uint8_t drive) {
  const unsigned number = drive == 0 ? CurrentDrive() + 1u : drive;
  if (number > 26 || number < 3) return -1;  // A and B name no volume
  if (number == 3) {
    // "/" is C: whatever the table says; without the table, its device is what the kernel has for "/".
    if (!tableRead_ && deviceOf_) {
      if (const std::optional<VolumeStat> device = std::exchange(deviceOf_, nullptr)("/")) {
        volumes_[0].major = device->major;
        volumes_[0].minor = device->minor;
        volumes_[0].mountId = device->mountId;
        rootLooked_ = true;
      }
    }
    return 0;
  }
  ReadTable();
  const Volume* volume = VolumeOfLetter(static_cast<char>('A' + number - 1));
  return volume == nullptr ? -1 : static_cast<int>(volume - volumes_.data());
}

std::uint8_t LinuxVolumes::CurrentDrive() {
  if (selected_) return *selected_;
  ReadTable();
  return folderDrive_;
}

void LinuxVolumes::SelectDrive(std::uint8_t drive) {
  if (drive >= 26) return;
  if (VolumeOfDrive(static_cast<std::uint8_t>(drive + 1)) >= 0) selected_ = drive;
}

DosDrives::NotedDrive LinuxVolumes::NoteCurrentDrive() {
  return selected_ ? NotedDrive{false, *selected_} : NotedDrive{true, 0};
}

void LinuxVolumes::SelectNotedDrive(NotedDrive noted) {
  if (noted.folders) selected_.reset();
  else SelectDrive(noted.drive);
}

void LinuxVolumes::MeasureDrives(std::span<const std::uint8_t> drives) {
  untabled_.clear();
  if (!tableRead_ && MeasureWithoutTable(drives)) return;
  std::vector<int> wanted;
  wanted.reserve(drives.size());
  for (const std::uint8_t drive : drives) {
    const int volume = VolumeOfDrive(drive);
    if (volume >= 0 && std::find(wanted.begin(), wanted.end(), volume) == wanted.end()) wanted.push_back(volume);
  }
  std::fill(measured_.begin(), measured_.end(), Measurement{});
  Measure(wanted);
}

VolumeAnswer LinuxVolumes::Answer(std::uint8_t drive) {
  if (!tableRead_ && drive > 3 && drive <= 26) {
    const char letter = static_cast<char>('A' + drive - 1);
    for (const VolumeAnswer& pinned : untabled_)
      if (pinned.drive.letter == letter) return pinned;
  }
  VolumeAnswer answer;
  const unsigned number = drive == 0 ? CurrentDrive() + 1u : drive;
  answer.drive.letter = number >= 1 && number <= 26 ? static_cast<char>('A' + number - 1) : '?';
  answer.drive.mounted = false;
  const int volume = VolumeOfDrive(drive);
  if (volume < 0) {
    if (const Volume* pinned = EntryOfDrive(drive); pinned != nullptr && !pinned->mounted) {
      answer.drive = DescriptionOf(*pinned);
      answer.state = VolumeState::NotMounted;
    }
    return answer;
  }
  answer.drive = DescriptionOf(volumes_[static_cast<std::size_t>(volume)]);
  if (!measured_[static_cast<std::size_t>(volume)].taken) Measure(std::span<const int>(&volume, 1));
  const Measurement& measurement = measured_[static_cast<std::size_t>(volume)];
  answer.state = measurement.reply;
  answer.noLockFolder = measurement.noLockFolder;
  if (!measurement.stat) return answer;
  TakeFigures(*measurement.stat, volumes_[static_cast<std::size_t>(volume)].pinnedId, answer);
  return answer;
}

// A pinned point is asked itself, the way the table would judge it (see WhatPointHolds): on the way to it only
// block devices are looked up here; a point behind anything else is asked in a child, beside C:, under the one
// deadline and its lock. The letters are then not in the map, which stays C: alone.
bool LinuxVolumes::MeasureWithoutTable(std::span<const std::uint8_t> drives) {
  const std::vector<LetterPin> honoured = HonouredPins(pins_);
  std::vector<const LetterPin*> pins;
  bool withC = false;
  for (const std::uint8_t drive : drives) {
    if (drive == 3) withC = true;
    if (drive <= 3 || drive > 26) {
      if (drive == 0) return false;  // the current folder's drive: only the table knows it
      continue;                      // A, B and what lies past Z name no volume, table or not
    }
    const char letter = static_cast<char>('A' + drive - 1);
    const auto pin = std::find_if(honoured.begin(), honoured.end(), [letter](const LetterPin& p) { return p.letter == letter; });
    if (pin == honoured.end()) return false;
    if (std::find(pins.begin(), pins.end(), &*pin) == pins.end()) pins.push_back(&*pin);
  }
  if (pins.empty()) return false;  // C: alone is asked without the table the usual way
  VolumeOfDrive(3);                // "/"'s device, which a pinned point must not show
  const std::uint32_t rootMajor = volumes_[0].major;
  const std::uint32_t rootMinor = volumes_[0].minor;

  std::vector<VolumeAnswer> answers(pins.size());
  std::vector<std::optional<VolumeStat>> points(pins.size());
  std::vector<int> asking(pins.size(), -1);  // the index in volumes_ of a point asked in a child
  std::vector<int> wanted;
  if (withC) wanted.push_back(0);
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const LetterPin& pin = *pins[i];
    answers[i].drive = DriveDescription{pin.letter, pin.mountPoint, "", true, false};
    answers[i].state = VolumeState::NotMounted;
    const PathWalk walk = walk_(pin.mountPoint);
    switch (walk.end) {
      case PathWalk::End::Missing:
        break;
      case PathWalk::End::Unanswered:
        return false;
      case PathWalk::End::Reached:
        points[i] = walk.stat;
        break;
      case PathWalk::End::MayHang: {
        // On the device the walk reached, which can hang and so names the lock, as the table's way would.
        Volume point{pin.letter, pin.mountPoint, "", walk.hangMajor, walk.hangMinor, -1, true, true};
        asking[i] = static_cast<int>(volumes_.size());
        wanted.push_back(asking[i]);
        volumes_.push_back(std::move(point));
        break;
      }
    }
  }
  measured_.resize(volumes_.size());
  std::fill(measured_.begin(), measured_.end(), Measurement{});
  Measure(wanted);
  bool askTheTable = false;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    VolumeAnswer& answer = answers[i];
    if (asking[i] >= 0) {
      const Measurement& measurement = measured_[static_cast<std::size_t>(asking[i])];
      answer.noLockFolder = measurement.noLockFolder;
      points[i] = measurement.stat;
      if (!points[i]) {
        // Whatever is there did not answer: the table could ask it no better.
        answer.drive.mounted = true;
        answer.state = measurement.reply;
        continue;
      }
    }
    if (!points[i]) continue;
    switch (WhatPointHolds(*points[i], rootMajor, rootMinor)) {
      case PointHolds::Nothing:
        break;
      case PointHolds::AskTheTable:
        askTheTable = true;
        break;
      case PointHolds::AVolume:
        answer.drive.mounted = true;
        TakeFigures(*points[i], pins[i]->volume ? pins[i]->volume->fileSystemId : 0, answer);
        break;
    }
  }
  volumes_.resize(1);
  measured_.resize(1);
  if (askTheTable) return false;
  untabled_ = std::move(answers);
  return true;
}

std::optional<VolumeStat> LinuxVolumes::AskHere(int volume) {
  const Volume& asked = volumes_[static_cast<std::size_t>(volume)];
  // "/" looked at a moment ago, with no table since: its device is known, only its figures are wanted.
  if (volume == 0 && rootLooked_ && !tableRead_ && rootSpace_) {
    std::optional<VolumeStat> figures = AskSafely(rootSpace_, asked.mountPoint);
    if (figures) {
      figures->major = asked.major;
      figures->minor = asked.minor;
      figures->mountId = asked.mountId;
    }
    return figures;
  }
  return IfStillMounted(asked, AskSafely(stat_, asked.mountPoint));
}

bool LinuxVolumes::StillHung(int volume) const {
  const std::string& mountPoint = volumes_[static_cast<std::size_t>(volume)].mountPoint;
  return std::any_of(children_.begin(), children_.end(),
                     [&mountPoint](const Child& child) { return child.hung && child.mountPoint == mountPoint; });
}

void LinuxVolumes::StartChild(int volume, LockLook look) {
  const Volume& asked = volumes_[static_cast<std::size_t>(volume)];
  Measurement& measurement = measured_[static_cast<std::size_t>(volume)];
  measurement.noLockFolder = look.state == LockLook::State::NoFolder;
  // No child to be had (a process limit): not measured, rather than a call here that may never come back.
  if (std::optional<MeasuringChild> child = MeasuringChild::Start(stat_, asked.mountPoint, look.lock.fd.Get())) {
    children_.push_back(Child{volume, asked.mountPoint, false, std::move(*child), std::move(look.lock)});
  } else {
    measurement.reply = VolumeState::NotMeasured;
    locks_.Remove(std::move(look.lock));
  }
}

// The children are all started first, so that the deadline runs from the first question and k hung volumes cost
// one answer time, not k. A hung child is killed and left to end in its own time; the program never waits for it.
// A volume whose lock another run holds is looked at again until the lock is free (then asked here) or its
// question is older than the answer time (then it is not answering). A question older than twice the answer time
// is not answering at first sight; one just past the answer time is looked at once more, a moment later, so that
// a holder's answer that is on its way is not missed.
void LinuxVolumes::Measure(std::span<const int> wanted) {
  std::erase_if(children_, [](Child& child) { return child.process.Reap(); });
  const auto deadline = std::chrono::steady_clock::now() + answerTime_;
  const std::size_t firstAsking = children_.size();
  struct LockWait {
    int volume = 0;
    bool seenOld = false;
  };
  std::vector<LockWait> lockWaits;
  enum class Age { Young, NearDeadline, Old };
  // Takes the volume's lock and asks it; the look says whether another run holds the lock.
  const auto ask = [this](int volume) {
    const Volume& asked = volumes_[static_cast<std::size_t>(volume)];
    const auto [lockMajor, lockMinor] = LockDevice(asked);
    LockLook look = locks_.Look(lockMajor, lockMinor, asked.mountPoint);
    const bool held = look.state == LockLook::State::Held;
    const std::int64_t since = look.heldSince;
    if (!held) StartChild(volume, std::move(look));
    return std::pair{held, since};
  };
  const auto ageOf = [this](std::int64_t heldSince) {
    if (heldSince < 0) return Age::Young;
    const std::int64_t age = MeasurementLocks::Now() - heldSince;
    if (age >= 2 * answerTime_.count()) return Age::Old;
    return age >= answerTime_.count() ? Age::NearDeadline : Age::Young;
  };
  for (const int volume : wanted) {
    measured_[static_cast<std::size_t>(volume)] = Measurement{true, std::nullopt, VolumeState::NoAnswer};
    const Volume& asked = volumes_[static_cast<std::size_t>(volume)];
    if (!CanHang(asked) || StillHung(volume)) continue;
    const auto [held, since] = ask(volume);
    const Age age = ageOf(since);
    if (held && age != Age::Old) lockWaits.push_back(LockWait{volume, age == Age::NearDeadline});
  }
  for (const int volume : wanted) {
    if (!CanHang(volumes_[static_cast<std::size_t>(volume)]))
      measured_[static_cast<std::size_t>(volume)].stat = AskHere(volume);
  }

  std::vector<pollfd> waiting;
  std::vector<std::size_t> waitingChild;
  for (;;) {
    waiting.clear();
    waitingChild.clear();
    for (std::size_t i = firstAsking; i < children_.size(); ++i) {
      if (children_[i].process.AnswerFd() < 0) continue;
      waiting.push_back(pollfd{children_[i].process.AnswerFd(), POLLIN, 0});
      waitingChild.push_back(i);
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if ((waiting.empty() && lockWaits.empty()) || left <= std::chrono::steady_clock::duration::zero()) break;
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (!lockWaits.empty()) milliseconds = std::min<std::int64_t>(milliseconds, kLockRetry.count());
    if (::poll(waiting.data(), waiting.size(), static_cast<int>(milliseconds)) < 0 && errno != EINTR) break;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      Child& child = children_[waitingChild[k]];
      if (waiting[k].revents != 0 && child.process.ReadAnswer()) {
        const Volume& asked = volumes_[static_cast<std::size_t>(child.volume)];
        measured_[static_cast<std::size_t>(child.volume)].stat = IfStillMounted(asked, child.process.Answer());
        // The question is closed: its lock file goes, so that the folder holds only open questions.
        locks_.Remove(std::move(child.lock));
      }
    }
    std::erase_if(lockWaits, [&](LockWait& wait) {
      const auto [held, since] = ask(wait.volume);
      if (!held) return true;
      const Age age = ageOf(since);
      if (age == Age::Young) return false;
      if (age == Age::Old || wait.seenOld) return true;  // not answering: no answer, at once
      wait.seenOld = true;
      return false;
    });
  }
  for (std::size_t i = firstAsking; i < children_.size(); ++i) {
    if (children_[i].process.AnswerFd() < 0) continue;
    children_[i].process.Abandon();
    children_[i].hung = true;
    // The hung child keeps the lock alone: it lasts exactly as long as the question does.
    children_[i].lock.fd.Close();
  }
  std::erase_if(children_, [](Child& child) { return child.process.Reap(); });
}

std::vector<DriveDescription> LinuxVolumes::DriveMap() {
  ReadTable();
  std::vector<DriveDescription> map;
  map.reserve(volumes_.size());
  for (const Volume& volume : volumes_) map.push_back(DescriptionOf(volume));
  return map;
}

}  // namespace brim::linuxpc
