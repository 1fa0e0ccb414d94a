#include "platform/linux/LinuxVolumes.h"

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

// A block device cannot leave a call hanging; anything else (network, FUSE, anonymous devices) can.
bool CanHang(const Volume& volume) { return volume.major == 0; }

// The figures, if the mount point still holds the volume of the map: the same device, or the same mount (btrfs
// shows a subvolume's own device there, not the table's). A volume unmounted since would give the figures of
// the file system beneath it.
std::optional<VolumeStat> IfStillMounted(const Volume& volume, const std::optional<VolumeStat>& stat) {
  if (!stat || volume.mountId < 0) return stat;  // a root the table lacks: nothing to compare with
  if (stat->major == volume.major && stat->minor == volume.minor) return stat;
  if (stat->mountId >= 0 && stat->mountId == volume.mountId) return stat;
  return std::nullopt;
}

}  // namespace

LinuxVolumes::LinuxVolumes() : LinuxVolumes(ReadMountInfo(), CurrentDirectory()) {}

LinuxVolumes::LinuxVolumes(std::string mountinfoText, std::string currentDirectory, StatFunction stat,
                           std::chrono::milliseconds answerTime)
    : mountinfo_(std::move(mountinfoText)),
      currentDirectory_(std::move(currentDirectory)),
      stat_(std::move(stat)),
      answerTime_(answerTime) {
  MapLetters();
}

void LinuxVolumes::MapLetters() {
  const std::vector<Mount> mounts = ParseMountInfo(mountinfo_);
  volumes_ = AssignLetters(mounts, pins_);
  measured_.assign(volumes_.size(), Measurement{});
  current_ = static_cast<std::uint8_t>(LetterOfPath(mounts, volumes_, currentDirectory_) - 'A');
}

void LinuxVolumes::TakePins(std::span<const LetterPin> pins) {
  if (pins.empty() && pins_.empty()) return;  // a file without pins: the map stands as it is
  pins_.assign(pins.begin(), pins.end());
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

int LinuxVolumes::VolumeOfDrive(std::uint8_t drive) const {
  const unsigned number = drive == 0 ? current_ + 1u : drive;
  if (number > 26) return -1;
  const Volume* volume = VolumeOfLetter(static_cast<char>('A' + number - 1));
  return volume == nullptr ? -1 : static_cast<int>(volume - volumes_.data());
}

void LinuxVolumes::SelectDrive(std::uint8_t drive) {
  if (drive < 26 && VolumeOfLetter(static_cast<char>('A' + drive)) != nullptr) current_ = drive;
}

void LinuxVolumes::MeasureDrives(std::span<const std::uint8_t> drives) {
  std::vector<int> wanted;
  wanted.reserve(drives.size());
  for (const std::uint8_t drive : drives) {
    const int volume = VolumeOfDrive(drive);
    if (volume >= 0 && std::find(wanted.begin(), wanted.end(), volume) == wanted.end()) wanted.push_back(volume);
  }
  std::fill(measured_.begin(), measured_.end(), Measurement{});
  Measure(wanted);
}

FreeSpaceFigures LinuxVolumes::FreeSpace(std::uint8_t drive) {
  FreeSpaceFigures figures;
  const int volume = VolumeOfDrive(drive);
  if (volume < 0) {
    const unsigned number = drive == 0 ? current_ + 1u : drive;
    const Volume* pinned = number <= 26 ? EntryOfLetter(static_cast<char>('A' + number - 1)) : nullptr;
    if (pinned != nullptr && !pinned->mounted) figures.reply = VolumeReply::NotMounted;
    return figures;
  }
  figures.valid = true;
  figures.reply = VolumeReply::NoAnswer;
  if (!measured_[static_cast<std::size_t>(volume)].taken) Measure(std::span<const int>(&volume, 1));
  const std::optional<VolumeStat>& stat = measured_[static_cast<std::size_t>(volume)].stat;
  if (!stat) return figures;
  figures.reply = VolumeReply::Measured;
  // Used is what the superuser cannot use either; Total is Used plus what this user can still fill, as df counts.
  const std::uint64_t used = stat->blocks > stat->freeBlocks ? stat->blocks - stat->freeBlocks : 0;
  figures.sectorsPerCluster = 1;
  figures.bytesPerSector = stat->fragmentSize;
  figures.freeClusters = stat->availableBlocks;
  figures.totalClusters = used + stat->availableBlocks;
  // Inodes as df -i counts them.
  figures.totalInodes = stat->files;
  figures.freeInodes = stat->freeFiles;
  return figures;
}

bool LinuxVolumes::StillHung(int volume) const {
  return std::any_of(children_.begin(), children_.end(),
                     [volume](const Child& child) { return child.volume == volume && child.hung; });
}

// The children are all started first, so that the deadline runs from the first question and k hung volumes cost
// one answer time, not k. A hung child is killed and left to end in its own time; the program never waits for it.
void LinuxVolumes::Measure(std::span<const int> wanted) {
  std::erase_if(children_, [](Child& child) { return child.process.Reap(); });
  const auto deadline = std::chrono::steady_clock::now() + answerTime_;
  const std::size_t firstAsking = children_.size();
  for (const int volume : wanted) {
    measured_[static_cast<std::size_t>(volume)] = Measurement{true, std::nullopt};
    const Volume& asked = volumes_[static_cast<std::size_t>(volume)];
    if (!CanHang(asked) || StillHung(volume)) continue;
    // No child to be had (a process limit): zeros, rather than a call that may never come back.
    if (std::optional<MeasuringChild> child = MeasuringChild::Start(stat_, asked.mountPoint))
      children_.push_back(Child{volume, false, std::move(*child)});
  }
  for (const int volume : wanted) {
    const Volume& asked = volumes_[static_cast<std::size_t>(volume)];
    if (!CanHang(asked))
      measured_[static_cast<std::size_t>(volume)].stat = IfStillMounted(asked, AskSafely(stat_, asked.mountPoint));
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
    if (waiting.empty() || left <= std::chrono::steady_clock::duration::zero()) break;
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (::poll(waiting.data(), waiting.size(), static_cast<int>(milliseconds)) < 0 && errno != EINTR) break;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      Child& child = children_[waitingChild[k]];
      if (waiting[k].revents != 0 && child.process.ReadAnswer()) {
        const Volume& asked = volumes_[static_cast<std::size_t>(child.volume)];
        measured_[static_cast<std::size_t>(child.volume)].stat = IfStillMounted(asked, child.process.Answer());
      }
    }
  }
  for (std::size_t i = firstAsking; i < children_.size(); ++i) {
    if (children_[i].process.AnswerFd() < 0) continue;
    children_[i].process.Abandon();
    children_[i].hung = true;
  }
  std::erase_if(children_, [](Child& child) { return child.process.Reap(); });
}

std::string LinuxVolumes::MountPointOf(std::uint8_t drive) {
  const unsigned number = drive == 0 ? current_ + 1u : drive;
  const Volume* volume = number <= 26 ? EntryOfLetter(static_cast<char>('A' + number - 1)) : nullptr;
  return volume == nullptr ? std::string() : volume->mountPoint;
}

std::vector<DriveDescription> LinuxVolumes::DriveMap() {
  std::vector<DriveDescription> map;
  map.reserve(volumes_.size());
  for (const Volume& volume : volumes_)
    map.push_back({volume.letter, volume.mountPoint, volume.fileSystem, volume.pinned, volume.mounted});
  return map;
}

}  // namespace brim::linuxpc
