#include "platform/linux/LinuxFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace brim::linuxpc {

namespace {

// Owns one descriptor; Close reports what close(2) said.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Close(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  bool Close() {
    if (fd_ < 0) return true;
    return ::close(std::exchange(fd_, -1)) == 0;
  }

 private:
  int fd_ = -1;
};

// Removes the temporary copy of a replacement unless it has been renamed into place.
class TemporaryName {
 public:
  explicit TemporaryName(std::string path) : path_(std::move(path)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!kept_) ::unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

struct DirectoryCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool ReadFully(int fd, std::uint64_t offset, std::span<std::uint8_t> data, std::size_t& transferred) {
  transferred = 0;
  while (transferred < data.size()) {
    const ssize_t n = ::pread(fd, data.data() + transferred, data.size() - transferred,
                              static_cast<off_t>(offset + transferred));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;  // end of file
    transferred += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFully(int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The whole file behind fd, from its first byte to its end as it stands now.
bool ReadWholeFile(int fd, std::vector<std::uint8_t>& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  bytes.clear();
  try {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    if (!ReadFully(fd, 0, bytes, got)) return false;
    bytes.resize(got);
    // The file may have grown since fstat: take the rest too.
    std::uint8_t chunk[65536];
    for (;;) {
      std::size_t more = 0;
      if (!ReadFully(fd, bytes.size(), chunk, more)) return false;
      if (more == 0) return true;
      bytes.insert(bytes.end(), chunk, chunk + more);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The parent directory and the last component of an absolute path.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

bool SyncDirectory(const std::string& directory) {
  UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return false;
  // A file system that cannot sync a directory says EINVAL; the rename stands all the same.
  if (::fsync(dir.Get()) != 0 && errno != EINVAL) return false;
  return dir.Close();
}

// True when the file may be written by this process: it has a write bit (also for root, who would pass
// any permission check), the system grants write access, and its volume is not mounted read-only. A
// running program's refusal (ETXTBSY) is not the file's protection and does not count against it.
bool MayBeWritten(const std::string& path, const struct stat& st) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  if (::access(path.c_str(), W_OK) != 0 && errno != ETXTBSY) return false;
  struct statvfs volume {};
  if (::statvfs(path.c_str(), &volume) != 0) return false;
  return (volume.f_flag & ST_RDONLY) == 0;
}

// True when the copy called name in dir is held by no running save: every save holds a lock on its own copy
// from its creation until it has been renamed into place.
bool NobodyHolds(int dirFd, const char* name) {
  UniqueFd copy(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  return copy.Valid() && ::flock(copy.Get(), LOCK_EX | LOCK_NB) == 0;
}

// Removes the copies that saves cut short (a crash, a kill) left beside base: names "." + base + "." and six
// characters of mkostemp's alphabet, regular files that no running save holds, never the copy called own.
void RemoveStaleCopies(const std::string& directory, const std::string& base, std::string_view own) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  const std::string prefix = "." + base + ".";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == own) continue;
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    const std::string_view suffix = name.substr(prefix.size());
    const bool madeByUs = std::all_of(suffix.begin(), suffix.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    if (!madeByUs) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        NobodyHolds(::dirfd(dir), entry->d_name))
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Puts bytes in place of the file at target (an absolute path with no links in it) in one step: a complete
// copy beside it, with its mode and, where permitted, its owner; synced, renamed over it, directory synced.
// read is the file that bytes were read from: the save fails when target no longer is that file.
bool ReplaceFile(const std::string& target, std::span<const std::uint8_t> bytes, const struct stat& read) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!SameFile(st, read)) return false;
  if (!MayBeWritten(target, st)) return false;

  const auto [directory, base] = SplitPath(target);
  std::string pattern = (directory == "/" ? std::string() : directory) + "/." + base + ".XXXXXX";
  UniqueFd copy(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!copy.Valid()) return false;
  TemporaryName temporary(pattern);
  // Held until the copy has its final name, so that no other save's clean-up takes it for a leftover.
  if (::flock(copy.Get(), LOCK_EX | LOCK_NB) != 0) return false;

  // The owner first: changing it clears the set-user-ID bits that the mode then restores. Only root may
  // give a file away (EPERM otherwise); a user's own file stays the user's all the same.
  if (::fchown(copy.Get(), st.st_uid, st.st_gid) != 0 && errno != EPERM) return false;
  if (::fchmod(copy.Get(), st.st_mode & 07777) != 0) return false;
  if (!WriteFully(copy.Get(), bytes)) return false;
  if (::fsync(copy.Get()) != 0) return false;
  // Before the rename, while this save's lock on the file still keeps every other save waiting; after it, the
  // next save may already have its copy in the directory.
  RemoveStaleCopies(directory, base, SplitPath(temporary.Path()).second);
  if (::rename(temporary.Path().c_str(), target.c_str()) != 0) return false;
  temporary.Keep();
  const bool closed = copy.Close();
  return SyncDirectory(directory) && closed;
}

// ? matches one character, * any run of characters; everything else matches itself.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool HasWildcards(std::string_view name) { return name.find_first_of("?*") != std::string_view::npos; }

// The attribute mask's meaning on Linux: dot files are hidden, directories need the directory bit, and
// only regular files count as files.
bool EntryMatchesMask(std::string_view name, const struct stat& st, std::uint16_t mask) {
  if (!name.empty() && name[0] == '.' && (mask & kAttrHidden) == 0) return false;
  if (S_ISDIR(st.st_mode)) return (mask & kAttrDirectory) != 0;
  return S_ISREG(st.st_mode);
}

constexpr Handle kFirstHandle = 5;  // 0 to 4 are the standard handles of the old system

}  // namespace

struct LinuxFiles::OpenFile {
  UniqueFd fd;
  std::string path;        // the name as opened, relative to the directory
  struct stat file {};     // the file that fd holds
  std::string target;      // that file's own path, links resolved; found when a save needs it
  std::uint64_t position = 0;
  bool dirty = false;      // bytes holds the file with the writes made on this handle
  bool failed = false;     // a write could not be collected, so the save cannot be whole
  std::vector<std::uint8_t> bytes;
};

namespace {

// O_NONBLOCK keeps a FIFO of that name from hanging the open; it is refused as not a file. Every open is for
// reading alone: writes are collected and applied by a replacement at Close, so a descriptor that may write
// would buy nothing, and a running program's file (ETXTBSY) opens like any other.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// A descriptor of the regular file at path, with what fstat says of it; an invalid descriptor otherwise.
UniqueFd OpenRegularFile(const std::string& path, struct stat& st) {
  UniqueFd fd(::open(path.c_str(), kOpenFlags));
  if (!fd.Valid()) return fd;
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  return fd;
}

// The path with every link resolved; empty when it cannot be resolved.
std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// A save takes milliseconds; a lock held far longer belongs to a process that will not let go (stopped, or
// holding it on purpose), and the save is then reported as failed rather than waited for without end.
// One bound for the whole wait, however often another save replaces the file meanwhile.
constexpr std::chrono::seconds kLockWait{3};
constexpr timespec kLockPollInterval = {0, 10'000'000};

bool TakeLock(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::nanosleep(&kLockPollInterval, nullptr);
  }
}

}  // namespace

LinuxFiles::LinuxFiles(std::string directory) : directory_(std::move(directory)) {}
LinuxFiles::~LinuxFiles() = default;

std::string LinuxFiles::PathOf(const std::string& name) const {
  if (!name.empty() && name[0] == '/') return name;
  return directory_ + "/" + name;
}

LinuxFiles::OpenFile* LinuxFiles::Find(Handle handle) {
  const auto it = open_.find(handle);
  return it == open_.end() ? nullptr : it->second.get();
}

Handle LinuxFiles::Open(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return 0;
  // The lowest free handle, as the old system hands them out.
  Handle handle = kFirstHandle;
  while (open_.count(handle) != 0) {
    if (handle == std::numeric_limits<Handle>::max()) return 0;
    ++handle;
  }
  auto file = std::make_unique<OpenFile>();
  file->path = PathOf(name);
  file->fd = OpenRegularFile(file->path, file->file);
  if (!file->fd.Valid()) return 0;
  open_.emplace(handle, std::move(file));
  return handle;
}

bool LinuxFiles::Lock(Handle handle) {
  OpenFile* file = Find(handle);
  // The lock guards the read that a save's writes are based on, so it comes before them.
  if (file == nullptr || file->dirty || file->failed) return false;
  // The lock is the file's own: a rename does not carry it over to the file that replaces it. So a save that
  // waited while another renamed a new file over the name locks that new file instead, until the name holds
  // the file it has locked.
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (!TakeLock(file->fd.Get(), deadline)) return false;
    struct stat named {};
    if (::stat(file->path.c_str(), &named) != 0) return false;
    if (SameFile(named, file->file)) {
      file->target = ResolvedPath(file->path);
      return !file->target.empty();
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    struct stat st {};
    UniqueFd current = OpenRegularFile(file->path, st);
    if (!current.Valid()) return false;
    file->fd = std::move(current);
    file->file = st;
  }
}

bool LinuxFiles::Read(Handle handle, std::span<std::uint8_t> data, std::size_t& transferred) {
  transferred = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return false;
  if (file->dirty) {
    // Reads after a write see the written bytes, as on the old system.
    while (transferred < data.size() && file->position < file->bytes.size())
      data[transferred++] = file->bytes[file->position++];
    return true;
  }
  if (!ReadFully(file->fd.Get(), file->position, data, transferred)) return false;
  file->position += transferred;
  return true;
}

bool LinuxFiles::Write(Handle handle, std::span<const std::uint8_t> data) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return false;
  if (!file->dirty) {
    if (!ReadWholeFile(file->fd.Get(), file->bytes)) {
      file->failed = true;
      return false;
    }
    file->dirty = true;
  }
  try {
    // A write past the end extends the file, the gap reading as zeros.
    const std::uint64_t end = file->position + data.size();
    if (end > file->bytes.size()) file->bytes.resize(static_cast<std::size_t>(end));
  } catch (const std::bad_alloc&) {
    file->failed = true;
    return false;
  }
  std::copy(data.begin(), data.end(), file->bytes.begin() + static_cast<std::ptrdiff_t>(file->position));
  file->position += data.size();
  return true;
}

bool LinuxFiles::Seek(Handle handle, std::int32_t position) {
  OpenFile* file = Find(handle);
  if (file == nullptr || position < 0) return false;
  // Beyond the end is allowed; a read there transfers nothing.
  file->position = static_cast<std::uint64_t>(position);
  return true;
}

bool LinuxFiles::Close(Handle handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return false;
  std::unique_ptr<OpenFile> file = std::move(it->second);
  open_.erase(it);
  if (!file->dirty && !file->failed) return file->fd.Close();
  if (file->target.empty()) file->target = ResolvedPath(file->path);
  // The replacement is made while fd, and with it any lock on the file, is still held.
  const bool saved = !file->failed && !file->target.empty() && ReplaceFile(file->target, file->bytes, file->file);
  const bool closed = file->fd.Close();
  return saved && closed;
}

bool LinuxFiles::FindFirst(const std::string& spec, std::uint16_t attributeMask) {
  if (spec.empty() || spec.find('\0') != std::string::npos) return false;
  const std::size_t slash = spec.rfind('/');
  const std::string name = slash == std::string::npos ? spec : spec.substr(slash + 1);
  if (name.empty()) return false;

  if (!HasWildcards(name)) {
    // stat follows a link: a link to a file is that file.
    struct stat st {};
    if (::stat(PathOf(spec).c_str(), &st) != 0) return false;
    return EntryMatchesMask(name, st, attributeMask);
  }

  const std::string directory = slash == std::string::npos ? directory_
                                : slash == 0              ? std::string("/")
                                                          : PathOf(spec.substr(0, slash));
  std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(directory.c_str()));
  if (!listing) return false;
  const int dirFd = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (!WildcardMatch(name, entryName)) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, 0) != 0) continue;
    if (EntryMatchesMask(entryName, st, attributeMask)) return true;
  }
  return false;
}

}  // namespace brim::linuxpc
