#pragma once
// The parallel walk under one folder: a small pool of threads, each reading whole folders with large getdents64
// buffers and asking each entry for what du counts (statx relative to the folder's descriptor, type, blocks, inode,
// link count and mount, AT_STATX_DONT_SYNC). It enters nothing on another mount or device, looks up no mount point
// it was told of, follows no symbolic link and sets off no automount. Memory grows with the folders and with the
// files that have more than one link, not with the other files.
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/FolderScan.h"
#include "platform/linux/UniqueFd.h"

namespace brim::linuxpc {

// The volume the walk stays on: the mount and the device of its root.
struct WalkedVolume {
  std::uint64_t mountId = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
};

// Running totals, read by another thread for the progress line.
struct WalkCounters {
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> folders{0};
  std::atomic<std::uint64_t> bytes{0};
};

struct WalkResult {
  ScannedFolders folders;  // parent first, folder 0 the root
  std::uint64_t unreadable = 0;
  std::uint64_t passedOver = 0;
  bool stopped = false;  // stop was set before the walk was through
};

// Walks the folder open at root (its name for folder 0: rootName). passOver: paths relative to the root of the
// mount points below it, never looked up. The walk ends early, with what it has, once stop is set. threads: the
// pool's size (at least 1).
WalkResult WalkFolders(UniqueFd root, std::string rootName, const WalkedVolume& volume,
                       const std::unordered_set<std::string>& passOver, const std::atomic<bool>& stop,
                       WalkCounters& counters, unsigned threads);

// The pool's size for this machine: as many threads as cores, at most 16.
unsigned WalkThreads();

}  // namespace brim::linuxpc
