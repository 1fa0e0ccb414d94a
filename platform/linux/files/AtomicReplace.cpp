#include "platform/linux/files/AtomicReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/linux/EndingSignals.h"
#include "platform/linux/files/FileCalls.h"

namespace brim::linuxpc {

namespace {

struct DirectoryCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Copies the first size bytes of from into the empty file to, as cheaply as the file system allows: shared extents
// (FICLONE) where it can share them, so that nothing is copied at all; else in the kernel (copy_file_range); else
// through a small buffer, never the whole file in memory. Changed when from ends before size.
FileStatus CopyInto(int from, int to, std::uint64_t size) {
  if (::ioctl(to, FICLONE, from) == 0) {
    // The clone is of the whole file as it stands now: anything beyond the size seen is cut off, and a file that
    // shrank since is another save's.
    struct stat made {};
    if (::fstat(to, &made) != 0) return SaveFaultOf(errno);
    if (static_cast<std::uint64_t>(made.st_size) < size) return Fault(FileFault::Changed, 0);
    if (static_cast<std::uint64_t>(made.st_size) > size && ::ftruncate(to, static_cast<off_t>(size)) != 0)
      return SaveFaultOf(errno);
    return {};
  }
  // No shared extents here (another file system, or one that cannot share): the copy is made below.
  std::uint64_t done = 0;
  bool inKernel = true;
  std::vector<std::uint8_t> buffer;
  while (done < size) {
    if (inKernel) {
      loff_t in = static_cast<loff_t>(done);
      loff_t out = static_cast<loff_t>(done);
      const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(size - done), 0);
      if (n > 0) {
        done += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0) return Fault(FileFault::Changed, 0);  // the file ends early
      if (errno == EINTR) continue;
      // Not between these two files or on this kernel: the buffer does it.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
        return SaveFaultOf(errno);
      inKernel = false;
      buffer.resize(64 * 1024);
    }
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buffer.size()));
    if (!ReadFully(from, done, std::span(buffer.data(), want), got)) return SaveFaultOf(errno);
    if (got == 0) return Fault(FileFault::Changed, 0);
    if (!WriteFully(to, done, std::span(buffer.data(), got))) return SaveFaultOf(errno);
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
  FileStatus Error() const { return SaveFaultOf(error_); }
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

// Links followed from one folder before the name is given up as a loop, as the kernel counts them.
constexpr int kMostLinks = 40;

}  // namespace

SaveCalls SaveCalls::System() {
  return SaveCalls{
      [](int fd) { return ::fsync(fd); },
      [](int folder, const char* from, const char* to) { return ::renameat(folder, from, folder, to); },
      [](int folder) { return ::fsync(folder); },
  };
}

std::unique_ptr<Target> ResolveTarget(int folder, const std::string& name) {
  UniqueFd at(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at.Valid()) return nullptr;
  std::string path = name;
  for (int links = 0; links <= kMostLinks; ++links) {
    const std::size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash != std::string::npos) {
      // The folders on the way as the name (or a link's text) gives them, from the folder it is relative to.
      const std::string way = slash == 0 ? std::string("/") : path.substr(0, slash);
      at = UniqueFd(::openat(at.Get(), way.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!at.Valid()) return nullptr;
    }
    if (last.empty() || last == "." || last == "..") {
      errno = EISDIR;
      return nullptr;
    }
    struct stat entry {};
    if (::fstatat(at.Get(), last.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return nullptr;
    if (!S_ISLNK(entry.st_mode)) {
      auto target = std::make_unique<Target>();
      // A descriptor that can be synced and listed, of the folder already found.
      target->folder = UniqueFd(::openat(at.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      target->name = std::move(last);
      if (!target->folder.Valid()) return nullptr;
      return target;
    }
    std::array<char, 4096> text{};
    const ssize_t length = ::readlinkat(at.Get(), last.c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
      if (length >= 0) errno = ENAMETOOLONG;
      return nullptr;
    }
    path.assign(text.data(), static_cast<std::size_t>(length));
  }
  errno = ELOOP;
  return nullptr;
}

FileStatus MayBeWritten(int folder, const std::string& name, int fd, const struct stat& seen) {
  if ((seen.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Fault(FileFault::ReadOnly, EACCES);
  if (::faccessat(folder, name.c_str(), W_OK, 0) != 0 && errno != ETXTBSY) {
    const int error = errno;
    // The shared list of an installed program, which only root may change.
    if (error == EACCES && seen.st_uid == 0 && ::geteuid() != 0) return Fault(FileFault::RootOnly, error);
    return SaveFaultOf(error);
  }
  struct statvfs volume {};
  if (::fstatvfs(fd, &volume) != 0) return SaveFaultOf(errno);
  if ((volume.f_flag & ST_RDONLY) != 0) return Fault(FileFault::ReadOnlyVolume, EROFS);
  return {};
}

FileStatus Replace(const SaveOrder& order, const Target& target, const SaveCalls& calls) {
  const int folder = target.folder.Get();
  const struct stat& seen = order.seen;
  if (!NameHolds(folder, target.name, seen)) return Fault(FileFault::Changed, 0);
  if (FileStatus writable = MayBeWritten(folder, target.name, order.fd, seen); !writable) return writable;
  const auto size = static_cast<std::uint64_t>(seen.st_size);
  if (order.largest && size > *order.largest) return Fault(FileFault::Refused, EFBIG);

  const HeldEndingSignals held;  // declared before the copy, so that the copy is gone before they take effect
  CopyFile copy(folder, target.name);
  if (!copy.Valid()) return copy.Error();
  if (FileStatus copied = CopyInto(order.fd, copy.Fd(), size); !copied) return copied;
  // The bytes that this save's writes are based on, as the copy has them.
  if (order.expected && !HoldsExpected(copy.Fd(), *order.expected)) return Fault(FileFault::Changed, 0);
  std::uint64_t end = size;
  if (order.writes) {
    // Writes that follow each other (a record written slot by slot) go into the copy as one.
    std::uint64_t runStart = 0;
    std::vector<std::uint8_t> run;
    for (const Patch& patch : *order.writes) {
      if (!run.empty() && patch.position != runStart + run.size()) {
        if (!WriteFully(copy.Fd(), runStart, run)) return SaveFaultOf(errno);
        run.clear();
      }
      if (run.empty()) runStart = patch.position;
      run.insert(run.end(), patch.bytes.begin(), patch.bytes.end());
      end = std::max(end, patch.position + patch.bytes.size());
    }
    if (!run.empty() && !WriteFully(copy.Fd(), runStart, run)) return SaveFaultOf(errno);
  }
  // The owner first: changing it clears the set-user-ID bits that the mode then restores. Only root gives a copy
  // away, and only to the owner of the file it replaces; the group is kept where the saver may keep it.
  const uid_t owner = ::geteuid() == 0 && seen.st_uid != 0 ? seen.st_uid : static_cast<uid_t>(-1);
  if (::fchown(copy.Fd(), owner, seen.st_gid) != 0 && errno != EPERM) return SaveFaultOf(errno);
  if (::fchmod(copy.Fd(), seen.st_mode & 07777) != 0) return SaveFaultOf(errno);
  if (calls.syncCopy(copy.Fd()) != 0) return SaveFaultOf(errno);
  struct stat made {};
  if (::fstat(copy.Fd(), &made) != 0) return SaveFaultOf(errno);
  if (static_cast<std::uint64_t>(made.st_size) != end) return Fault(FileFault::Failed, EIO);
  // The bytes checked are the bytes renamed.
  if (order.check && *order.check) {
    const CopyReader read = [&copy](std::uint64_t offset, std::span<std::uint8_t> data) -> std::size_t {
      std::size_t got = 0;
      return ReadFully(copy.Fd(), offset, data, got) ? got : 0;
    };
    if (!(*order.check)(read)) return Fault(FileFault::Refused, 0);
  }
  // Before the rename, while this save's lock on the file still keeps every other save waiting; after it, the
  // next save may already have its copy in the folder.
  RemoveStaleCopies(folder, target.name, seen.st_uid, copy.Name());
  struct stat now {};
  if (::fstat(order.fd, &now) != 0) return SaveFaultOf(errno);
  if (!Unchanged(now, seen) || !NameHolds(folder, target.name, seen)) return Fault(FileFault::Changed, 0);
  if (calls.rename(folder, copy.Name().c_str(), target.name.c_str()) != 0) return SaveFaultOf(errno);
  // Saved; the folder's sync makes the new name last.
  copy.Renamed();
  // A file system that cannot sync a directory says EINVAL; the rename stands all the same.
  if (calls.syncFolder(folder) != 0 && errno != EINVAL) return Fault(FileFault::Unconfirmed, errno);
  return {};
}

}  // namespace brim::linuxpc
