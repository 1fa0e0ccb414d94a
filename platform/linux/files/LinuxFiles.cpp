#include "platform/linux/files/LinuxFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/EndingSignals.h"
#include "platform/linux/UniqueFd.h"

namespace brim::linuxpc {

namespace {

struct DirectoryCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

FileStatus Fault(FileFault fault, int error) { return FileStatus{fault, error != 0 ? std::strerror(error) : ""}; }

// The cause that the system's error number names, with its words.
FileStatus FromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return Fault(FileFault::ReadOnly, error);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Fault(FileFault::NoSpace, error);
    case ENOENT:
      return Fault(FileFault::NotSound, error);
    default:
      return Fault(FileFault::Failed, error);
  }
}
FileStatus FromErrno() { return FromErrno(errno); }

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

bool WriteFully(int fd, std::uint64_t offset, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the first size bytes of from into to, a bounded piece at a time and never the whole file in memory: in the
// kernel where it can (copy_file_range), through a small buffer where it cannot. Changed when from ends before size.
FileStatus StreamCopy(int from, int to, std::uint64_t size) {
  std::uint64_t done = 0;
  bool inKernel = true;
  std::vector<std::uint8_t> buffer;
  while (done < size) {
    constexpr std::uint64_t kPiece = 1 << 20;
    const std::size_t piece = static_cast<std::size_t>(std::min(size - done, kPiece));
    if (inKernel) {
      loff_t in = static_cast<loff_t>(done);
      loff_t out = static_cast<loff_t>(done);
      const ssize_t n = ::copy_file_range(from, &in, to, &out, piece, 0);
      if (n > 0) {
        done += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0) return Fault(FileFault::Changed, 0);  // the file ends early
      if (errno == EINTR) continue;
      // Not between these two files or on this kernel: the buffer does it.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
        return FromErrno();
      inKernel = false;
      buffer.resize(64 * 1024);
    }
    std::size_t got = 0;
    const std::size_t want = std::min(piece, buffer.size());
    if (!ReadFully(from, done, std::span(buffer.data(), want), got)) return FromErrno();
    if (got == 0) return Fault(FileFault::Changed, 0);
    if (!WriteFully(to, done, std::span(buffer.data(), got))) return FromErrno();
    done += got;
  }
  return {};
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file as a save found it: the same file, neither grown nor shrunk nor written since.
bool Unchanged(const struct stat& now, const struct stat& seen) {
  return SameFile(now, seen) && now.st_size == seen.st_size && now.st_mtim.tv_sec == seen.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec;
}

// True when name in folder is, itself and not through a link, the regular file seen.
bool NameHolds(int folder, const std::string& name, const struct stat& seen) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && SameFile(st, seen);
}

// Done when the file may be written by this process: it has a write bit (also for root, who would pass
// any permission check), the system grants write access, and its volume is not mounted read-only. A
// running program's refusal (ETXTBSY) is not the file's protection and does not count against it.
FileStatus MayBeWritten(int folder, const std::string& name, int fd, const struct stat& st) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Fault(FileFault::ReadOnly, EACCES);
  if (::faccessat(folder, name.c_str(), W_OK, 0) != 0 && errno != ETXTBSY) return FromErrno();
  struct statvfs volume {};
  if (::fstatvfs(fd, &volume) != 0) return FromErrno();
  if ((volume.f_flag & ST_RDONLY) != 0) return Fault(FileFault::ReadOnly, EROFS);
  return {};
}

// The folder of a file and its name there, found once: every later step of a save goes through this handle, never
// by the path again, so that nobody who owns a folder on the path can send a step elsewhere.
struct Target {
  UniqueFd folder;
  std::string name;
};

// The folder that holds the file at path, links resolved (a link's target is the file a save replaces), opened
// without following a link in its last step. Nothing, with errno set, when it cannot be found or opened.
std::unique_ptr<Target> OpenTarget(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return nullptr;
  const std::string full(resolved);
  const std::size_t slash = full.rfind('/');
  if (slash == std::string::npos || slash + 1 == full.size()) {
    errno = EISDIR;
    return nullptr;
  }
  const std::string folder = slash == 0 ? std::string("/") : full.substr(0, slash);
  auto target = std::make_unique<Target>();
  target->folder = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  target->name = full.substr(slash + 1);
  if (!target->folder.Valid()) return nullptr;
  return target;
}

using HeldSignals = HeldEndingSignals;

// Copies are named "." + the file's name + "." + six characters of this alphabet.
constexpr std::string_view kCopyAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kCopySuffix = 6;

bool IsCopyName(std::string_view name, const std::string& base) {
  const std::string prefix = "." + base + ".";
  if (name.size() != prefix.size() + kCopySuffix || name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view suffix = name.substr(prefix.size());
  return std::all_of(suffix.begin(), suffix.end(), [](char c) { return kCopyAlphabet.find(c) != std::string_view::npos; });
}

// A new file in folder for a save's copy, created exclusively (never an existing file or a link planted under its
// name) and locked, so that no other save's clean-up takes it for a leftover. Removed unless it has been renamed.
class CopyFile {
 public:
  CopyFile(int folder, const std::string& base) : folder_(folder) {
    for (int attempt = 0; attempt < 100 && !fd_.Valid(); ++attempt) {
      std::uint8_t random[kCopySuffix];
      if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        error_ = errno;
        return;
      }
      std::string name = "." + base + ".";
      for (const std::uint8_t r : random) name += kCopyAlphabet[r % kCopyAlphabet.size()];
      UniqueFd fd(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!fd.Valid()) {
        error_ = errno;
        if (errno == EEXIST) continue;
        return;
      }
      name_ = std::move(name);
      fd_ = std::move(fd);
    }
    if (fd_.Valid() && ::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
      error_ = errno;
      Remove();
    }
  }
  CopyFile(const CopyFile&) = delete;
  CopyFile& operator=(const CopyFile&) = delete;
  ~CopyFile() {
    if (fd_.Valid()) Remove();
  }

  bool Valid() const { return fd_.Valid(); }
  // Why the copy could not be made, when it is not valid.
  FileStatus Error() const { return FromErrno(error_); }
  int Fd() const { return fd_.Get(); }
  const std::string& Name() const { return name_; }
  // The copy has the file's name now; only its descriptor is left to close (synced, so the close loses nothing).
  void Renamed() { fd_.Close(); }

 private:
  void Remove() {
    ::unlinkat(folder_, name_.c_str(), 0);
    fd_.Close();
  }

  int folder_;
  std::string name_;
  UniqueFd fd_;
  int error_ = 0;
};

// Whether a leftover is one a save of this user made: a regular file of one name, owned by the user who saves, or,
// when root saves, by the owner of the file saved (root gives its copy to that owner). Anybody's file of that name
// in a shared folder (a sticky /tmp) is not.
bool OwnLeftover(const struct stat& st, uid_t fileOwner) {
  const uid_t saver = ::geteuid();
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_uid == saver || (saver == 0 && st.st_uid == fileOwner));
}

// Removes the copies that saves cut short (a kill) left beside the file called base in folder: names of a copy,
// this user's own leftovers (OwnLeftover) that no running save holds, never the copy called own. Under the file's
// save lock, so that no save makes a copy meanwhile; the lock of each copy is held while it is removed.
void RemoveStaleCopies(int folder, const std::string& base, uid_t fileOwner, std::string_view own) {
  const int listingFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listingFd < 0) return;
  std::unique_ptr<DIR, DirectoryCloser> listing(::fdopendir(listingFd));
  if (!listing) {
    ::close(listingFd);
    return;
  }
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    if (name == own || !IsCopyName(name, base)) continue;
    struct stat named {};
    if (::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !OwnLeftover(named, fileOwner)) continue;
    UniqueFd copy(::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat held {};
    if (!copy.Valid() || ::fstat(copy.Get(), &held) != 0 || !SameFile(held, named) || !OwnLeftover(held, fileOwner))
      continue;
    if (::flock(copy.Get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(folder, entry->d_name, 0);
  }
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

// A write collected on a handle, put into the copy at Close; or bytes that the copy must hold.
struct Patch {
  std::uint64_t position = 0;
  std::vector<std::uint8_t> bytes;
};

}  // namespace

struct LinuxFiles::OpenFile {
  UniqueFd fd;
  std::string path;        // the name as opened, relative to the directory
  struct stat file {};     // the file that fd holds, as the save lock found it (as opened, without the lock)
  std::unique_ptr<Target> target;  // that file's folder and name there; found once, when a save needs it
  std::uint64_t position = 0;
  std::vector<Patch> writes;  // in the order made; a later one wins where they overlap
  bool failed = false;     // a write could not be collected, so the save cannot be whole
  std::vector<Patch> expected;  // bytes that the copy must hold before the writes
  std::optional<std::uint64_t> largest;  // the longest file a save copies
  CopyCheck check;         // what the finished copy must pass

  bool Dirty() const { return !writes.empty(); }
  // Keeps a copy of data at the position in patches; out of memory, the save is marked as failed.
  bool Keep(std::vector<Patch>& patches, std::span<const std::uint8_t> data) {
    try {
      patches.push_back(Patch{position, std::vector<std::uint8_t>(data.begin(), data.end())});
      return true;
    } catch (const std::bad_alloc&) {
      failed = true;
      return false;
    }
  }
  std::uint64_t WrittenEnd() const {
    std::uint64_t end = 0;
    for (const Patch& p : writes) end = std::max(end, p.position + p.bytes.size());
    return end;
  }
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

// A save takes milliseconds; a lock held far longer belongs to a process that will not let go (stopped, or
// holding it on purpose), and the save is then reported as failed rather than waited for without end.
// One bound for the whole wait, however often another save replaces the file meanwhile.
constexpr std::chrono::seconds kLockWait{3};
constexpr timespec kLockPollInterval = {0, 10'000'000};

FileStatus TakeLock(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno != EWOULDBLOCK && errno != EINTR) return FromErrno();
    if (std::chrono::steady_clock::now() >= deadline) return Fault(FileFault::LockBusy, 0);
    ::nanosleep(&kLockPollInterval, nullptr);
  }
}

// Out of memory for a collected write: the save cannot be whole.
FileStatus NoMemory() { return Fault(FileFault::Failed, ENOMEM); }

// A call on a handle that is not open.
FileStatus NotOpen() { return Fault(FileFault::Failed, EBADF); }

}  // namespace

FileStatus SaveFaultOf(int error) { return FromErrno(error); }

SaveCalls SaveCalls::System() {
  return SaveCalls{
      [](int fd) { return ::fsync(fd); },
      [](int folder, const char* from, const char* to) { return ::renameat(folder, from, folder, to); },
      [](int folder) { return ::fsync(folder); },
  };
}

LinuxFiles::LinuxFiles(std::string directory, SaveCalls calls)
    : directory_(std::move(directory)), calls_(std::move(calls)) {}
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

FileStatus LinuxFiles::Lock(Handle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return NotOpen();
  // The lock guards the read that a save's writes are based on, so it comes before them.
  if (file->Dirty() || file->failed) return Fault(FileFault::Failed, EINVAL);
  if (!file->target) file->target = OpenTarget(file->path);
  if (!file->target) return FromErrno();
  const Target& target = *file->target;
  // The lock is the file's own: a rename does not carry it over to the file that replaces it. So a save that
  // waited while another renamed a new file over the name locks that new file instead, until the name holds
  // the file it has locked.
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (FileStatus locked = TakeLock(file->fd.Get(), deadline); !locked) return locked;
    if (NameHolds(target.folder.Get(), target.name, file->file)) {
      // Size and time as they stand under the lock: a save applies only while they still hold.
      return ::fstat(file->fd.Get(), &file->file) == 0 ? FileStatus{} : FromErrno();
    }
    if (std::chrono::steady_clock::now() >= deadline) return Fault(FileFault::LockBusy, 0);
    UniqueFd current(::openat(target.folder.Get(), target.name.c_str(), kOpenFlags | O_NOFOLLOW));
    if (!current.Valid()) return FromErrno();
    struct stat st {};
    if (::fstat(current.Get(), &st) != 0) return FromErrno();
    if (!S_ISREG(st.st_mode)) return Fault(FileFault::NotSound, 0);
    file->fd = std::move(current);
    file->file = st;
  }
}

FileStatus LinuxFiles::Read(Handle handle, std::span<std::uint8_t> data, std::size_t& transferred) {
  transferred = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return NotOpen();
  std::size_t fromFile = 0;
  if (!ReadFully(file->fd.Get(), file->position, data, fromFile)) return FromErrno();
  transferred = fromFile;
  if (file->Dirty()) {
    // Reads after a write see the written bytes, as on the old system; a write past the end extends the file, the
    // gap reading as zeros.
    const std::uint64_t end = file->WrittenEnd();
    if (end > file->position + transferred) {
      transferred = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), end - file->position));
      std::fill(data.begin() + static_cast<std::ptrdiff_t>(fromFile), data.begin() + static_cast<std::ptrdiff_t>(transferred),
                std::uint8_t{0});
    }
    for (const Patch& patch : file->writes) {
      const std::uint64_t from = std::max(patch.position, file->position);
      const std::uint64_t to = std::min(patch.position + patch.bytes.size(), file->position + transferred);
      for (std::uint64_t at = from; at < to; ++at) data[at - file->position] = patch.bytes[at - patch.position];
    }
  }
  file->position += transferred;
  return {};
}

FileStatus LinuxFiles::Write(Handle handle, std::span<const std::uint8_t> data) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return NotOpen();
  if (!file->Keep(file->writes, data)) return NoMemory();
  file->position += data.size();
  return {};
}

FileStatus LinuxFiles::Seek(Handle handle, std::int32_t position) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return NotOpen();
  if (position < 0) return Fault(FileFault::Failed, EINVAL);
  // Beyond the end is allowed; a read there transfers nothing.
  file->position = static_cast<std::uint64_t>(position);
  return {};
}

FileStatus LinuxFiles::Size(Handle handle, std::uint64_t& size) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) return NotOpen();
  size = static_cast<std::uint64_t>(file->file.st_size);
  return {};
}

FileStatus LinuxFiles::Expect(Handle handle, std::span<const std::uint8_t> data) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return NotOpen();
  return file->Keep(file->expected, data) ? FileStatus{} : NoMemory();
}

FileStatus LinuxFiles::Require(Handle handle, std::uint64_t largest, CopyCheck check) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return NotOpen();
  file->largest = largest;
  file->check = std::move(check);
  return {};
}

namespace {

// True when the copy's bytes at each expected place are the ones expected.
bool HoldsExpected(int copy, const std::vector<Patch>& expected) {
  std::vector<std::uint8_t> seen;
  for (const Patch& e : expected) {
    seen.assign(e.bytes.size(), 0);
    std::size_t got = 0;
    if (!ReadFully(copy, e.position, seen, got) || got != seen.size() || seen != e.bytes) return false;
  }
  return true;
}

// What a save is asked to put in place of a file.
struct SaveOrder {
  int fd;                // the file as the save lock holds it
  const struct stat& seen;  // that file as the lock found it
  const std::vector<Patch>& writes;
  const std::vector<Patch>& expected;
  std::optional<std::uint64_t> largest;
  const CopyCheck& check;
};

// Puts the file's bytes with the writes made on its handle in its place in one step: a complete copy beside it in
// its folder, with its mode and, when root saves another user's file, its owner; synced, checked, renamed over it,
// the folder synced. order.seen is the file as the save lock found it: the save fails (Changed) when the name no
// longer holds that file, or the file has changed since. Once the rename is made the file is saved, whatever
// follows: a folder sync that fails then is Unconfirmed, never a failed save.
FileStatus Replace(const SaveOrder& order, const Target& target, const SaveCalls& calls) {
  const int folder = target.folder.Get();
  const struct stat& seen = order.seen;
  if (!NameHolds(folder, target.name, seen)) return Fault(FileFault::Changed, 0);
  if (FileStatus writable = MayBeWritten(folder, target.name, order.fd, seen); !writable) return writable;
  const auto size = static_cast<std::uint64_t>(seen.st_size);
  if (order.largest && size > *order.largest) return Fault(FileFault::NotSound, EFBIG);

  const HeldSignals held;  // declared before the copy, so that the copy is gone before they take effect
  CopyFile copy(folder, target.name);
  if (!copy.Valid()) return copy.Error();
  if (FileStatus copied = StreamCopy(order.fd, copy.Fd(), size); !copied) return copied;
  // The bytes that this save's writes are based on, as the copy has them.
  if (!HoldsExpected(copy.Fd(), order.expected)) return Fault(FileFault::Changed, 0);
  std::uint64_t end = size;
  for (const Patch& patch : order.writes) {
    if (!WriteFully(copy.Fd(), patch.position, patch.bytes)) return FromErrno();
    end = std::max(end, patch.position + patch.bytes.size());
  }
  // The owner first: changing it clears the set-user-ID bits that the mode then restores. Only root gives a copy
  // away, and only to the owner of the file it replaces; the group is kept where the saver may keep it.
  const uid_t owner = ::geteuid() == 0 && seen.st_uid != 0 ? seen.st_uid : static_cast<uid_t>(-1);
  if (::fchown(copy.Fd(), owner, seen.st_gid) != 0 && errno != EPERM) return FromErrno();
  if (::fchmod(copy.Fd(), seen.st_mode & 07777) != 0) return FromErrno();
  if (calls.syncCopy(copy.Fd()) != 0) return FromErrno();
  struct stat made {};
  if (::fstat(copy.Fd(), &made) != 0) return FromErrno();
  if (static_cast<std::uint64_t>(made.st_size) != end) return Fault(FileFault::Failed, EIO);
  // The bytes checked are the bytes renamed.
  if (order.check) {
    const CopyReader read = [&copy](std::uint64_t offset, std::span<std::uint8_t> data) -> std::size_t {
      std::size_t got = 0;
      return ReadFully(copy.Fd(), offset, data, got) ? got : 0;
    };
    if (!order.check(read)) return Fault(FileFault::NotSound, 0);
  }
  // Before the rename, while this save's lock on the file still keeps every other save waiting; after it, the
  // next save may already have its copy in the folder.
  RemoveStaleCopies(folder, target.name, seen.st_uid, copy.Name());
  struct stat now {};
  if (::fstat(order.fd, &now) != 0) return FromErrno();
  if (!Unchanged(now, seen) || !NameHolds(folder, target.name, seen)) return Fault(FileFault::Changed, 0);
  if (calls.rename(folder, copy.Name().c_str(), target.name.c_str()) != 0) return FromErrno();
  // Saved; the folder's sync makes the new name last.
  copy.Renamed();
  // A file system that cannot sync a directory says EINVAL; the rename stands all the same.
  if (calls.syncFolder(folder) != 0 && errno != EINVAL) return Fault(FileFault::Unconfirmed, errno);
  return {};
}

}  // namespace

FileStatus LinuxFiles::MayBeWritten(Handle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return NotOpen();
  if (!file->target) file->target = OpenTarget(file->path);
  if (!file->target) return FromErrno();
  // The same test that the replacement makes at Close, on the file as the lock found it.
  return brim::linuxpc::MayBeWritten(file->target->folder.Get(), file->target->name, file->fd.Get(), file->file);
}

FileStatus LinuxFiles::Close(Handle handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return NotOpen();
  std::unique_ptr<OpenFile> file = std::move(it->second);
  open_.erase(it);
  if (!file->Dirty() && !file->failed) return file->fd.Close() ? FileStatus{} : FromErrno();
  if (file->failed) return NoMemory();
  if (!file->target) file->target = OpenTarget(file->path);
  if (!file->target) return FromErrno();
  // The replacement is made while fd, and with it any lock on the file, is still held. fd only ever read, so its
  // close cannot undo the save.
  return Replace(SaveOrder{file->fd.Get(), file->file, file->writes, file->expected, file->largest, file->check},
                 *file->target, calls_);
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

std::string LinuxFiles::TrueName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return {};
  std::unique_ptr<char, decltype(&std::free)> path(::realpath(PathOf(name).c_str(), nullptr), &std::free);
  return path ? std::string(path.get()) : std::string();
}

}  // namespace brim::linuxpc
