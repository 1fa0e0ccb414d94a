#include "platform/linux/LinuxVolumes.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace brim::linuxpc {
namespace {

// How long a measurement stands for the volume: long enough for the total and the free space of one check.
constexpr std::chrono::milliseconds kFreshFor{1000};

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

}  // namespace

std::optional<VolumeStat> StatVolume(const std::string& mountPoint) {
  struct statvfs figures {};
  if (statvfs(mountPoint.c_str(), &figures) != 0) return std::nullopt;
  return VolumeStat{figures.f_frsize, figures.f_blocks, figures.f_bfree, figures.f_bavail};
}

LinuxVolumes::LinuxVolumes() : LinuxVolumes(ReadMountInfo(), CurrentDirectory()) {}

LinuxVolumes::LinuxVolumes(std::string mountinfoText, std::string currentDirectory, StatFunction stat,
                           std::chrono::milliseconds answerTime)
    : stat_(std::move(stat)), answerTime_(answerTime) {
  const std::vector<Mount> mounts = ParseMountInfo(mountinfoText);
  volumes_ = AssignLetters(mounts);
  current_ = static_cast<std::uint8_t>(LetterOfPath(mounts, volumes_, currentDirectory) - 'A');
}

const Volume* LinuxVolumes::VolumeOfLetter(char letter) const {
  for (const Volume& volume : volumes_) {
    if (volume.letter == letter) return &volume;
  }
  return nullptr;
}

void LinuxVolumes::SelectDrive(std::uint8_t drive) {
  if (drive < 26 && VolumeOfLetter(static_cast<char>('A' + drive)) != nullptr) current_ = drive;
}

// Each volume is still measured when it is first asked for; the batch only names what is coming.
void LinuxVolumes::MeasureDrives(std::span<const std::uint8_t>) {}

FreeSpaceFigures LinuxVolumes::FreeSpace(std::uint8_t drive) {
  const std::uint8_t number = drive == 0 ? static_cast<std::uint8_t>(current_ + 1) : drive;
  const Volume* volume = number <= 26 ? VolumeOfLetter(static_cast<char>('A' + number - 1)) : nullptr;
  FreeSpaceFigures figures;
  if (volume == nullptr) return figures;
  figures.valid = true;
  const std::optional<VolumeStat> stat = Measure(volume->mountPoint);
  if (!stat) return figures;
  figures.answered = true;
  // Used is what the superuser cannot use either; Total is Used plus what this user can still fill, as df counts.
  const std::uint64_t used = stat->blocks > stat->freeBlocks ? stat->blocks - stat->freeBlocks : 0;
  figures.sectorsPerCluster = 1;
  figures.bytesPerSector = stat->fragmentSize;
  figures.freeClusters = stat->availableBlocks;
  figures.totalClusters = used + stat->availableBlocks;
  return figures;
}

// The measurement runs on a thread of its own, detached, and is waited for only for the answer time: a hung
// network mount cannot be interrupted, only left behind. The thread owns everything it touches (its copy of the
// stat function and of the path, and the shared state of the promise), so it may outlive this object. It does
// not keep the process from ending: exit() ends every thread of the process, and a network file system waits
// killably in the kernel.
std::optional<VolumeStat> LinuxVolumes::Measure(const std::string& mountPoint) {
  const auto now = std::chrono::steady_clock::now();
  if (const auto last = recent_.find(mountPoint); last != recent_.end() && now - last->second.when < kFreshFor)
    return last->second.stat;
  std::optional<VolumeStat> stat = MeasureNow(mountPoint);
  if (stat) recent_[mountPoint] = RecentAnswer{now, *stat};
  return stat;
}

std::optional<VolumeStat> LinuxVolumes::MeasureNow(const std::string& mountPoint) {
  if (const auto pending = unanswered_.find(mountPoint); pending != unanswered_.end()) {
    if (pending->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
    unanswered_.erase(pending);  // it answered late: ask afresh
  }
  std::promise<std::optional<VolumeStat>> promise;
  std::shared_future<std::optional<VolumeStat>> answer = promise.get_future().share();
  try {
    std::thread([stat = stat_, mountPoint, promise = std::move(promise)]() mutable {
      promise.set_value(AskSafely(stat, mountPoint));
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: measure here rather than not at all.
    return AskSafely(stat_, mountPoint);
  }
  if (answer.wait_for(answerTime_) != std::future_status::ready) {
    unanswered_.emplace(mountPoint, std::move(answer));
    return std::nullopt;
  }
  return answer.get();
}

std::vector<DriveDescription> LinuxVolumes::DriveMap() {
  std::vector<DriveDescription> map;
  map.reserve(volumes_.size());
  for (const Volume& volume : volumes_) map.push_back({volume.letter, volume.mountPoint, volume.fileSystem});
  return map;
}

}  // namespace brim::linuxpc
