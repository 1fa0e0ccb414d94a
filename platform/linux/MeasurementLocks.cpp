#include "platform/linux/MeasurementLocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace brim::linuxpc {
namespace {

// A directory of this user's, closed to everyone else, opened without following a link at its last step.
bool IsOwnPrivateFolder(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
         (status.st_mode & 077) == 0 && (status.st_mode & 0700) == 0700;
}

// Makes name in parent (mode 0700) unless it is there, and opens it if it is this user's private folder: a name
// that somebody else made first, or a link, is refused.
int OpenOwnFolder(int parent, const char* name) {
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (IsOwnPrivateFolder(fd)) return fd;
  close(fd);
  return -1;
}

// $XDG_RUNTIME_DIR/brimwarn where the variable names this user's private folder (as the session manager makes
// it; under sudo it may still name the caller's), else /tmp/brimwarn-UID.
int OpenUserFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const int base = open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base >= 0) {
      const int fd = IsOwnPrivateFolder(base) ? OpenOwnFolder(base, "brimwarn") : -1;
      close(base);
      if (fd >= 0) return fd;
    }
  }
  const int tmp = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tmp < 0) return -1;
  const std::string name = "brimwarn-" + std::to_string(geteuid());
  const int fd = OpenOwnFolder(tmp, name.c_str());
  close(tmp);
  return fd;
}

std::int64_t ParseTime(const char* text, ssize_t length) {
  std::int64_t value = 0;
  ssize_t i = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (INT64_MAX - 9) / 10) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return i > 0 && i < length && text[i] == '\n' ? value : -1;
}

}  // namespace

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
    if (forThisUser_) folderFd_ = UniqueFd(OpenUserFolder());
    else if (!folder_.empty()) folderFd_ = UniqueFd(OpenOwnFolder(AT_FDCWD, folder_.c_str()));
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

std::string MeasurementLocks::TimeText(std::int64_t milliseconds) {
  char text[32];
  // Always the same width, so that a new time overwrites the old one whole.
  std::snprintf(text, sizeof text, "%020lld\n", static_cast<long long>(milliseconds));
  return text;
}

LockLook MeasurementLocks::Look(std::uint32_t major, std::uint32_t minor, std::string_view mountPoint) {
  LockLook look;
  if (!OpenFolder()) return look;
  const std::string name = FileName(major, minor, mountPoint);
  UniqueFd file(openat(folderFd_.Get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat status {};
  if (!file.Valid() || fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid())
    return look;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(file.Get(), F_OFD_SETLK, &whole) == 0) {
    const std::string time = TimeText(Now());
    if (pwrite(file.Get(), time.data(), time.size(), 0) != static_cast<ssize_t>(time.size())) return look;
    look.state = LockLook::State::Taken;
    look.lock = std::move(file);
    return look;
  }
  if (errno != EAGAIN && errno != EACCES) return look;
  look.state = LockLook::State::Held;
  char text[32];
  const ssize_t got = pread(file.Get(), text, sizeof text, 0);
  look.heldSince = got > 0 ? ParseTime(text, got) : -1;
  return look;
}

}  // namespace brim::linuxpc
