#include "platform/linux/volumes/MeasurementLocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/linux/OwnFolders.h"

namespace brim::linuxpc {
namespace {

// The byte a measurement locks for as long as it asks, and the one a remover of a leftover file locks.
constexpr off_t kMeasuringByte = 0;
constexpr off_t kRemovingByte = 1;

struct flock OneByte(off_t byte) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  return range;
}

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// A line of decimal digits from at on, moving at past its newline; -1 when there is none.
std::int64_t ParseTime(const char* text, ssize_t length, ssize_t& at) {
  std::int64_t value = 0;
  ssize_t i = at;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (INT64_MAX - 9) / 10) return -1;
    value = value * 10 + (text[i] - '0');
  }
  if (i == at || i >= length || text[i] != '\n') return -1;
  at = i + 1;
  return value;
}

// Whether the name in folder still holds the file open as fd.
bool NameHolds(int folder, const std::string& name, int fd) {
  struct stat held {};
  struct stat named {};
  return fstat(fd, &held) == 0 && fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

LockLook HeldSince(std::int64_t since, std::int64_t answerTime = -1) {
  LockLook look;
  look.state = LockLook::State::Held;
  look.heldSince = since;
  look.answerTime = answerTime;
  return look;
}

}  // namespace

UniqueFd MeasurementLocks::LockFolderOf(uid_t euid, const EnvironmentLookup& environment,
                                         const std::string& rootFolder) {
  if (euid == 0) {
    const std::size_t slash = rootFolder.rfind('/');
    if (slash == std::string::npos || slash + 1 == rootFolder.size()) return UniqueFd();
    const std::string parent = slash == 0 ? std::string("/") : rootFolder.substr(0, slash);
    return OwnFolderIn(OpenFolderAt(AT_FDCWD, parent.c_str(), false), euid, rootFolder.c_str() + slash + 1);
  }
  // The runtime folder only when it is this user's (under sudo or su it may still name the caller's).
  const char* runtime = environment("XDG_RUNTIME_DIR");
  if (IsAbsolute(runtime)) {
    const UniqueFd base = OpenFolderAt(AT_FDCWD, runtime, false);
    if (base.Valid() && IsPrivateFolderOf(base.Get(), euid)) return OpenOwnFolder(base.Get(), "brimwarn", euid);
  }
  // A folder under the user's own home: cron jobs and monitoring agents have no runtime folder.
  const char* cache = environment("XDG_CACHE_HOME");
  if (IsAbsolute(cache)) return OwnFolderIn(OpenFolderAt(AT_FDCWD, cache, true), euid);
  const char* home = environment("HOME");
  if (!IsAbsolute(home)) return UniqueFd();
  const UniqueFd homeFolder = OpenFolderAt(AT_FDCWD, home, false);
  if (!homeFolder.Valid() || !IsClosedFolderOf(homeFolder.Get(), euid)) return UniqueFd();
  return OwnFolderIn(OpenFolderAt(homeFolder.Get(), ".cache", true), euid);
}

MeasurementLocks MeasurementLocks::ForThisUser() {
  MeasurementLocks locks;
  locks.forThisUser_ = true;
  return locks;
}

MeasurementLocks MeasurementLocks::In(std::string folder) {
  MeasurementLocks locks;
  locks.folder_ = std::move(folder);
  return locks;
}

bool MeasurementLocks::OpenFolder() {
  if (!looked_) {
    looked_ = true;
    if (forThisUser_) folderFd_ = LockFolderOf(geteuid(), [](const char* name) { return std::getenv(name); });
    else if (!folder_.empty()) folderFd_ = OpenOwnFolder(AT_FDCWD, folder_.c_str(), geteuid());
  }
  return folderFd_.Valid();
}

std::string MeasurementLocks::FileName(std::uint32_t major, std::uint32_t minor, std::string_view mountPoint) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : mountPoint) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof name, "volume-%u-%u-%016llx", major, minor, static_cast<unsigned long long>(hash));
  return name;
}

std::int64_t MeasurementLocks::Now() {
  timespec now {};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string MeasurementLocks::TimeText(std::int64_t milliseconds, std::int64_t answerTime) {
  char text[64];
  if (answerTime < 0) std::snprintf(text, sizeof text, "%020lld\n", static_cast<long long>(milliseconds));
  else
    std::snprintf(text, sizeof text, "%020lld\n%lld\n", static_cast<long long>(milliseconds),
                  static_cast<long long>(answerTime));
  return text;
}

LockLook MeasurementLocks::Publish(const std::string& name, std::int64_t answerTime) {
  LockLook look;
  UniqueFd file(openat(folderFd_.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!file.Valid()) return look;
  const std::string time = TimeText(Now(), answerTime);
  struct flock measuring = OneByte(kMeasuringByte);
  if (pwrite(file.Get(), time.data(), time.size(), 0) != static_cast<ssize_t>(time.size()) ||
      fcntl(file.Get(), F_OFD_SETLK, &measuring) != 0)
    return look;
  // Linked only while the name is free; the empty path needs a privilege that /proc's name of the file does not.
  if (linkat(file.Get(), "", folderFd_.Get(), name.c_str(), AT_EMPTY_PATH) != 0) {
    if (errno == EEXIST) return HeldSince(-1);
    const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
    if (linkat(AT_FDCWD, self.c_str(), folderFd_.Get(), name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) return HeldSince(-1);
      return look;
    }
  }
  look.state = LockLook::State::Taken;
  look.lock = VolumeLock{std::move(file), name};
  return look;
}

LockLook MeasurementLocks::Look(std::uint32_t major, std::uint32_t minor, std::string_view mountPoint,
                                std::int64_t answerTime) {
  if (!OpenFolder()) {
    LockLook look;
    look.state = LockLook::State::NoFolder;
    return look;
  }
  const std::string name = FileName(major, minor, mountPoint);
  // A few rounds, as other runs may make and remove the file in between; after that the file counts as held
  // since an unknown time, which the caller looks at again.
  for (int round = 0; round < 3; ++round) {
    UniqueFd file(openat(folderFd_.Get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.Valid()) {
      if (errno != ENOENT) return LockLook{};
      LockLook look = Publish(name, answerTime);
      if (look.state != LockLook::State::Held) return look;
      continue;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) return LockLook{};
    struct flock measuring = OneByte(kMeasuringByte);
    if (fcntl(file.Get(), F_OFD_GETLK, &measuring) != 0) return LockLook{};
    if (measuring.l_type != F_UNLCK) {
      char text[64];
      const ssize_t got = pread(file.Get(), text, sizeof text, 0);
      ssize_t at = 0;
      const std::int64_t since = got > 0 ? ParseTime(text, got, at) : -1;
      return HeldSince(since, since >= 0 ? ParseTime(text, got, at) : -1);
    }
    // A leftover of a measurement that has ended: removed, by one remover at a time, and made afresh. Its own
    // lock is never taken, so that nobody sees it held with its old time.
    struct flock removing = OneByte(kRemovingByte);
    if (fcntl(file.Get(), F_OFD_SETLK, &removing) != 0) return HeldSince(-1);
    if (NameHolds(folderFd_.Get(), name, file.Get())) unlinkat(folderFd_.Get(), name.c_str(), 0);
  }
  return HeldSince(-1);
}

void MeasurementLocks::Remove(VolumeLock lock) {
  // Nobody removes a file whose measuring byte is held, so the name still holds this one; checked all the same.
  if (lock.fd.Valid() && folderFd_.Valid() && NameHolds(folderFd_.Get(), lock.name, lock.fd.Get()))
    unlinkat(folderFd_.Get(), lock.name.c_str(), 0);
}

}  // namespace brim::linuxpc
