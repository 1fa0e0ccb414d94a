#include "platform/linux/volumes/FolderWalk.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace brim::linuxpc {
namespace {

constexpr std::size_t kDirentBuffer = 256 * 1024;  // one getdents64 reads a folder of a few thousand entries
constexpr std::size_t kQueueLimit = 256;           // opened folders waiting; beyond, a thread walks the next itself
constexpr int kInlineDepthLimit = 512;             // deeper than this, a folder waits in the queue all the same
constexpr unsigned kMostThreads = 16;
constexpr unsigned kEntryMask = STATX_TYPE | STATX_BLOCKS | STATX_INO | STATX_NLINK | STATX_MNT_ID;
constexpr int kEntryFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;

struct linux_dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// A folder opened and waiting to be read.
struct OpenFolder {
  UniqueFd fd;
  std::uint32_t index = 0;
  bool onMountWay = false;  // its path leads to a mount point to pass over: its entries are matched by name
  std::string path;         // relative to the root, kept only while onMountWay
  int depth = 0;
};

// A subfolder seen in a listing, to be opened once the listing is through.
struct SeenFolder {
  std::string name;
  std::uint64_t bytes = 0;
};

bool SameVolume(const struct statx& entry, const WalkedVolume& volume) {
  if (entry.stx_dev_major != volume.major || entry.stx_dev_minor != volume.minor) return false;
  return (entry.stx_mask & STATX_MNT_ID) == 0 || entry.stx_mnt_id == volume.mountId;
}

std::uint64_t AllocatedBytes(const struct statx& entry) {
  return (entry.stx_mask & STATX_BLOCKS) ? entry.stx_blocks * 512 : 0;
}

// Opens a subfolder for reading, following no link; O_NOATIME where this user may ask it.
int OpenSubfolder(int parent, const char* name) {
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = openat(parent, name, flags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = openat(parent, name, flags);
  return fd;
}

// The largest files of one folder, as it is read.
void KeepLargest(std::vector<ScannedFile>& kept, const char* name, std::uint64_t bytes) {
  if (kept.size() == ScannedFolder::kKeptFiles && kept.back().bytes >= bytes) return;
  if (kept.size() == ScannedFolder::kKeptFiles) kept.pop_back();
  const auto at = std::find_if(kept.begin(), kept.end(), [&](const ScannedFile& f) { return f.bytes < bytes; });
  kept.insert(at, ScannedFile{.name = name, .bytes = bytes});
}

class Walk {
 public:
  Walk(const WalkedVolume& volume, const std::unordered_set<std::string>& passOver, const std::atomic<bool>& stop,
       WalkCounters& counters)
      : volume_(volume), passOver_(passOver), stop_(stop), counters_(counters) {
    for (const std::string& point : passOver_) {
      for (std::size_t slash = point.find('/'); slash != std::string::npos; slash = point.find('/', slash + 1))
        mountWays_.insert(point.substr(0, slash));
    }
  }

  WalkResult Run(UniqueFd root, std::string rootName, unsigned threads) {
    struct statx self {};
    ScannedFolder top;
    top.name = std::move(rootName);
    if (statx(root.Get(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, kEntryMask, &self) == 0)
      top.ownBytes = AllocatedBytes(self);
    folders_.push_back(std::move(top));
    counters_.folders.fetch_add(1, std::memory_order_relaxed);
    OpenFolder first;
    first.fd = std::move(root);
    first.onMountWay = !passOver_.empty();
    queue_.push_back(std::move(first));

    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        pool.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // fewer threads: the walk is slower, never wrong
      }
    }
    Work();
    for (std::thread& thread : pool) thread.join();

    WalkResult result;
    result.folders = std::move(folders_);
    result.unreadable = unreadable_.load();
    result.passedOver = passedOver_.load();
    result.stopped = stop_.load();
    return result;
  }

 private:
  void Work() {
    std::vector<char> buffer(kDirentBuffer);
    for (;;) {
      OpenFolder next;
      {
        std::unique_lock lock(queueMutex_);
        queueReady_.wait(lock, [this] { return !queue_.empty() || busy_ == 0; });
        if (queue_.empty()) return;  // nothing waits and nobody can add more
        next = std::move(queue_.back());
        queue_.pop_back();
        ++busy_;
      }
      if (!stop_.load(std::memory_order_relaxed)) Read(std::move(next), buffer);
      std::lock_guard lock(queueMutex_);
      if (--busy_ == 0 && queue_.empty()) queueReady_.notify_all();
    }
  }

  ScannedFolder& FolderAt(std::uint32_t index) {
    std::lock_guard lock(foldersMutex_);
    return folders_[index];
  }

  std::uint32_t AddFolder(std::uint32_t parent, std::string name, std::uint64_t bytes) {
    std::lock_guard lock(foldersMutex_);
    ScannedFolder& added = folders_.emplace_back();
    added.name = std::move(name);
    added.parent = parent;
    added.ownBytes = bytes;
    return static_cast<std::uint32_t>(folders_.size() - 1);
  }

  // Counted once per walk: false for a file with several links met before.
  bool FirstLink(const struct statx& entry) {
    if (entry.stx_nlink <= 1 || S_ISDIR(entry.stx_mode)) return true;
    std::lock_guard lock(linksMutex_);
    return links_.insert(entry.stx_ino).second;
  }

  void Read(OpenFolder folder, std::vector<char>& buffer) {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    bool unreadable = false;
    std::vector<ScannedFile> largest;
    std::vector<SeenFolder> subfolders;
    const int fd = folder.fd.Get();
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) break;
      const long got = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) unreadable = true;
      if (got <= 0) break;
      for (long at = 0; at < got && !stop_.load(std::memory_order_relaxed);) {
        const auto* entry = reinterpret_cast<const linux_dirent64*>(buffer.data() + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (folder.onMountWay && passOver_.contains(Below(folder, name))) {
          passedOver_.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        struct statx about {};
        if (statx(fd, name, kEntryFlags, kEntryMask, &about) != 0) {
          // Gone since the listing: left out. Anything else: the folder could not all be read.
          if (errno != ENOENT) unreadable = true;
          continue;
        }
        if (!SameVolume(about, volume_)) {
          passedOver_.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        if (S_ISDIR(about.stx_mode)) {
          subfolders.push_back(SeenFolder{.name = name, .bytes = AllocatedBytes(about)});
          continue;
        }
        if (!FirstLink(about)) continue;
        const std::uint64_t size = AllocatedBytes(about);
        bytes += size;
        ++files;
        KeepLargest(largest, name, size);
      }
    }
    {
      ScannedFolder& own = FolderAt(folder.index);
      own.ownBytes += bytes;
      own.files = files;
      own.largestFiles = std::move(largest);
      if (unreadable) own.unreadable = true;
    }
    if (unreadable) unreadable_.fetch_add(1, std::memory_order_relaxed);
    counters_.files.fetch_add(files, std::memory_order_relaxed);
    counters_.bytes.fetch_add(bytes, std::memory_order_relaxed);
    for (SeenFolder& seen : subfolders) {
      if (stop_.load(std::memory_order_relaxed)) break;
      Enter(folder, std::move(seen), buffer);
    }
  }

  // A subfolder of folder: counted, opened, and read by this thread or queued for another.
  void Enter(const OpenFolder& folder, SeenFolder seen, std::vector<char>& buffer) {
    const int fd = OpenSubfolder(folder.fd.Get(), seen.name.c_str());
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) return;  // gone or replaced since
    OpenFolder sub;
    sub.fd = UniqueFd(fd);
    sub.depth = folder.depth + 1;
    if (folder.onMountWay) {
      sub.path = Below(folder, seen.name.c_str());
      sub.onMountWay = mountWays_.contains(sub.path);
      if (!sub.onMountWay) sub.path.clear();
    }
    sub.index = AddFolder(folder.index, std::move(seen.name), seen.bytes);
    counters_.folders.fetch_add(1, std::memory_order_relaxed);
    counters_.bytes.fetch_add(seen.bytes, std::memory_order_relaxed);
    if (!sub.fd.Valid()) {
      // It may not be read (its permission, or no descriptor to be had): counted as it stands, unreadable.
      FolderAt(sub.index).unreadable = true;
      unreadable_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    {
      std::lock_guard lock(queueMutex_);
      if (queue_.size() < kQueueLimit || sub.depth > kInlineDepthLimit) {
        queue_.push_back(std::move(sub));
        queueReady_.notify_one();
        return;
      }
    }
    Read(std::move(sub), buffer);
  }

  static std::string Below(const OpenFolder& folder, const char* name) {
    return folder.path.empty() ? std::string(name) : folder.path + "/" + name;
  }

  const WalkedVolume volume_;
  const std::unordered_set<std::string>& passOver_;
  std::unordered_set<std::string> mountWays_;  // every leading path of a mount point to pass over
  const std::atomic<bool>& stop_;
  WalkCounters& counters_;

  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::vector<OpenFolder> queue_;  // a stack: the walk goes deep first, so few folders stay open
  int busy_ = 0;                   // threads reading a folder

  std::mutex foldersMutex_;
  ScannedFolders folders_;  // a folder being filled in keeps its place as others are added

  std::mutex linksMutex_;
  std::unordered_set<std::uint64_t> links_;  // inodes of files with several links, counted once

  std::atomic<std::uint64_t> unreadable_{0};
  std::atomic<std::uint64_t> passedOver_{0};
};

// Room for the open folders of every thread: the soft limit raised towards the hard one.
void RaiseDescriptorLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65536);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

unsigned WalkThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1U, kMostThreads);
}

WalkResult WalkFolders(UniqueFd root, std::string rootName, const WalkedVolume& volume,
                       const std::unordered_set<std::string>& passOver, const std::atomic<bool>& stop,
                       WalkCounters& counters, unsigned threads) {
  RaiseDescriptorLimit();
  Walk walk(volume, passOver, stop, counters);
  return walk.Run(std::move(root), std::move(rootName), std::max(threads, 1U));
}

}  // namespace brim::linuxpc
