#include "platform/linux/files/LinuxFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/files/FileCalls.h"

namespace brim::linuxpc {

namespace {

struct DirectoryCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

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

// Whose links may be followed: anybody's, or (in the current directory) only the user's and root's.
struct LinkRule {
  bool ownersJudged = false;
  uid_t user = 0;
};

// What name in folder is, links followed, where the rule lets a link be followed at all.
bool StatEntry(int folder, const char* name, LinkRule rule, struct stat& st) {
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  if (rule.ownersJudged && !OwnerCounts(st.st_uid, rule.user)) return false;
  return ::fstatat(folder, name, &st, 0) == 0;
}

constexpr Handle kFirstHandle = 5;  // 0 to 4 are the standard handles of the old system

// A save takes milliseconds; a lock held far longer belongs to a process that will not let go (stopped, or
// holding it on purpose), and the save is then reported as failed rather than waited for without end.
// One bound for the whole wait, however often another save replaces the file meanwhile.
constexpr std::chrono::seconds kLockWait{3};
constexpr timespec kLockPollInterval = {0, 10'000'000};

FileStatus TakeLock(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno != EWOULDBLOCK && errno != EINTR) return SaveFaultOf(errno);
    if (std::chrono::steady_clock::now() >= deadline) return Fault(FileFault::LockBusy, 0);
    ::nanosleep(&kLockPollInterval, nullptr);
  }
}

// The regular file that name in folder holds itself (not through a link), opened for reading through an O_PATH
// descriptor, so that a device or FIFO put there meanwhile is never opened.
UniqueFd OpenHeldName(int folder, const std::string& name, struct stat& st) {
  UniqueFd path(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat judged {};
  if (!path.Valid() || ::fstat(path.Get(), &judged) != 0) return UniqueFd();
  return ReopenForReading(path.Get(), judged, st);
}

// A folder that the program found by itself (the settings folder, its own file's) is the user's or root's: its
// regular file is opened at once. O_NONBLOCK keeps a FIFO of that name from hanging the open; it is refused as no
// file.
UniqueFd OpenRegularFile(int folder, const std::string& name, struct stat& st) {
  if (name.empty() || name.find('\0') != std::string::npos) return UniqueFd();
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  return fd;
}

// Out of memory for a collected write: the save cannot be whole.
FileStatus NoMemory() { return Fault(FileFault::Failed, ENOMEM); }

// A call on a handle that is not open.
FileStatus NotOpen() { return Fault(FileFault::Failed, EBADF); }

}  // namespace

struct LinuxFiles::OpenFile {
  UniqueFd fd;             // for reading only: writes are collected and applied by a replacement at Close
  std::string name;        // the name as opened, relative to the folder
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
  // The save's target, found from folder the first time it is needed.
  FileStatus FindTarget(int folder) {
    if (!target) target = ResolveTarget(folder, name);
    return target ? FileStatus{} : SaveFaultOf(errno);
  }
};

LinuxFiles::LinuxFiles(std::string directory, SaveCalls calls)
    : place_(PlaceOf(std::move(directory))), calls_(std::move(calls)) {}
LinuxFiles::LinuxFiles(ProgramPlace place, SaveCalls calls) : place_(std::move(place)), calls_(std::move(calls)) {}
LinuxFiles::~LinuxFiles() = default;

std::string LinuxFiles::PathOf(const std::string& name) const {
  if (!name.empty() && name[0] == '/') return name;
  return place_.folder + "/" + name;
}

std::string LinuxFiles::PassedOver() const { return std::string(ReasonOf(place_.passedOver)); }

LinuxFiles::OpenFile* LinuxFiles::Find(Handle handle) {
  const auto it = open_.find(handle);
  return it == open_.end() ? nullptr : it->second.get();
}

JudgedName LinuxFiles::Judge(const std::string& name) const {
  if (name.empty() || name.find('\0') != std::string::npos) return {};
  return JudgeName(place_.handle.Get(), name,
                   place_.ownersJudged ? std::optional<std::uint32_t>(place_.user) : std::nullopt);
}

Handle LinuxFiles::Open(const std::string& name) {
  // The lowest free handle, as the old system hands them out.
  Handle handle = kFirstHandle;
  while (open_.count(handle) != 0) {
    if (handle == std::numeric_limits<Handle>::max()) return 0;
    ++handle;
  }
  auto file = std::make_unique<OpenFile>();
  file->name = name;
  if (place_.ownersJudged) {
    // The file judged at start is the first one opened; any later open judges the name as it stands then.
    JudgedName judged;
    if (place_.judged.file.Valid() && name == place_.judgedName) judged = std::move(place_.judged);
    else judged = Judge(name);
    if (judged.verdict != NameVerdict::Taken) return 0;
    file->fd = ReopenForReading(judged.file.Get(), judged.seen, file->file);
  } else {
    file->fd = OpenRegularFile(place_.handle.Get(), name, file->file);
  }
  if (!file->fd.Valid()) return 0;
  open_.emplace(handle, std::move(file));
  return handle;
}

FileStatus LinuxFiles::Lock(Handle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return NotOpen();
  // The lock guards the read that a save's writes are based on, so it comes before them.
  if (file->Dirty() || file->failed) return Fault(FileFault::Failed, EINVAL);
  if (FileStatus found = file->FindTarget(place_.handle.Get()); !found) return found;
  const Target& target = *file->target;
  // The lock is the file's own: a rename does not carry it over to the file that replaces it. So a save that
  // waited while another renamed a new file over the name locks that new file instead, until the name holds
  // the file it has locked.
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (FileStatus locked = TakeLock(file->fd.Get(), deadline); !locked) return locked;
    struct stat named {};
    if (::fstatat(target.folder.Get(), target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(named.st_mode) && named.st_dev == file->file.st_dev && named.st_ino == file->file.st_ino) {
      // Size and time as they stand under the lock: a save applies only while they still hold.
      return ::fstat(file->fd.Get(), &file->file) == 0 ? FileStatus{} : SaveFaultOf(errno);
    }
    if (std::chrono::steady_clock::now() >= deadline) return Fault(FileFault::LockBusy, 0);
    struct stat st {};
    errno = 0;
    UniqueFd current = OpenHeldName(target.folder.Get(), target.name, st);
    if (!current.Valid()) return errno == 0 ? Fault(FileFault::NotSound, 0) : SaveFaultOf(errno);
    file->fd = std::move(current);
    file->file = st;
  }
}

FileStatus LinuxFiles::Read(Handle handle, std::span<std::uint8_t> data, std::size_t& transferred) {
  transferred = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return NotOpen();
  std::size_t fromFile = 0;
  if (!ReadFully(file->fd.Get(), file->position, data, fromFile)) return SaveFaultOf(errno);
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

FileStatus LinuxFiles::MayBeWritten(Handle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return NotOpen();
  if (FileStatus found = file->FindTarget(place_.handle.Get()); !found) return found;
  // The same test that the replacement makes at Close, on the file as the lock found it.
  return brim::linuxpc::MayBeWritten(file->target->folder.Get(), file->target->name, file->fd.Get(), file->file);
}

FileStatus LinuxFiles::Close(Handle handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return NotOpen();
  std::unique_ptr<OpenFile> file = std::move(it->second);
  open_.erase(it);
  if (!file->Dirty() && !file->failed) return file->fd.Close() ? FileStatus{} : SaveFaultOf(errno);
  if (file->failed) return NoMemory();
  if (FileStatus found = file->FindTarget(place_.handle.Get()); !found) return found;
  // The replacement is made while fd, and with it any lock on the file, is still held. fd only ever read, so its
  // close cannot undo the save.
  SaveOrder order;
  order.fd = file->fd.Get();
  order.seen = file->file;
  order.writes = &file->writes;
  order.expected = &file->expected;
  order.largest = file->largest;
  order.check = &file->check;
  return Replace(order, *file->target, calls_);
}

bool LinuxFiles::FindFirst(const std::string& spec, std::uint16_t attributeMask) {
  if (spec.empty() || spec.find('\0') != std::string::npos) return false;
  const std::size_t slash = spec.rfind('/');
  const std::string name = slash == std::string::npos ? spec : spec.substr(slash + 1);
  if (name.empty()) return false;
  const LinkRule user{.ownersJudged = place_.ownersJudged, .user = place_.user};
  const int folder = place_.handle.Get();

  if (!HasWildcards(name)) {
    // A link to a file is that file (where the link may be followed).
    struct stat st {};
    return StatEntry(folder, spec.c_str(), user, st) && EntryMatchesMask(name, st, attributeMask);
  }

  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : spec.substr(0, slash);
  const int listingFd = ::openat(folder, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listingFd < 0) return false;
  std::unique_ptr<DIR, DirectoryCloser> listing(::fdopendir(listingFd));
  if (!listing) {
    ::close(listingFd);
    return false;
  }
  const int dirFd = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (!WildcardMatch(name, entryName)) continue;
    struct stat st {};
    if (!StatEntry(dirFd, entry->d_name, user, st)) continue;
    if (EntryMatchesMask(entryName, st, attributeMask)) return true;
  }
  return false;
}

std::string LinuxFiles::TrueName(const std::string& name) {
  const JudgedName judged = Judge(name);
  return judged.verdict == NameVerdict::Taken ? NameOfDescriptor(judged.file.Get()) : std::string();
}

}  // namespace brim::linuxpc
