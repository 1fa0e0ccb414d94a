#pragma once
// One volume's measurement: the figures statvfs gives and the device found at the mount point, taken either
// directly or in a child process of its own. A FUSE or hard-mounted network call can sit in a kernel wait that
// no signal ends; only a separate process can be left behind there without holding up this one's exit.
#include <sys/types.h>

#include "platform/linux/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <type_traits>

namespace brim::linuxpc {

// What the kernel says of a mount point: the statfs figures, in units of fragmentSize bytes, and what the point
// is now: its device, its mount's id, whether it is a mount's root, and the file system's type and id.
struct VolumeStat {
  std::uint64_t fragmentSize = 0;     // f_frsize
  std::uint64_t blocks = 0;           // f_blocks
  std::uint64_t freeBlocks = 0;       // f_bfree, free for the superuser
  std::uint64_t availableBlocks = 0;  // f_bavail, free for this user
  std::uint32_t major = 0;            // st_dev of the mount point
  std::uint32_t minor = 0;
  std::int64_t mountId = -1;          // the mountinfo id of the mount at the mount point; -1 unknown
  std::uint64_t files = 0;            // f_files, inodes; 0 where the file system gives no inode figures
  std::uint64_t freeFiles = 0;        // f_ffree
  std::uint64_t fileSystemType = 0;   // f_type, the file system's magic number
  std::uint64_t fileSystemId = 0;     // f_fsid, its two words in one
  bool readOnly = false;              // ST_RDONLY in f_flags
  enum class MountRoot : std::uint8_t { Unknown, Yes, No } mountRoot = MountRoot::Unknown;  // STATX_ATTR_MOUNT_ROOT
};
// It crosses the pipe from a measuring child as its bytes.
static_assert(std::is_trivially_copyable_v<VolumeStat>);

// Measures the volume mounted at a path; nothing when the system cannot answer. May block (a hung network
// mount). Run in a child process, it may call only async-signal-safe functions.
using StatFunction = std::function<std::optional<VolumeStat>(const std::string& mountPoint)>;

// statx (or fstat) and fstatfs of what mountPoint names itself (a symbolic link is not followed).
std::optional<VolumeStat> StatVolume(const std::string& mountPoint);
// statfs of mountPoint alone: the figures, without the device, for a volume whose device is known already.
std::optional<VolumeStat> SpaceOfVolume(const std::string& mountPoint);

// How far a walk to a path got, one component at a time, each looked up only in a directory on a block device
// (whose lookups cannot hang), crossing no automount point and following no symbolic link.
struct PathWalk {
  enum class End : std::uint8_t {
    Reached,      // every step on a block device: stat is the path's own, taken on the way
    Missing,      // the path does not lead to a directory of that name (gone, a symbolic link, not a directory)
    MayHang,      // a step reached a file system that is not on a block device: ask the rest in a child
    Unanswered,   // a step failed otherwise (no permission, no memory): no answer of the point's own
  };
  End end = End::Unanswered;
  VolumeStat stat{};           // Reached: as StatVolume gives it
  std::uint32_t hangMajor = 0;  // MayHang: the device reached, the first on the way not on a block device
  std::uint32_t hangMinor = 0;
};
using WalkFunction = std::function<PathWalk(const std::string& path)>;
// The walk itself; an absolute path of plain components (no ".", "..", or empty one) or it ends Missing.
PathWalk WalkToVolume(const std::string& path);
// The walks to several paths, in their order, each directory of a leading path they share looked up once.
std::vector<PathWalk> WalkToVolumes(std::span<const std::string> paths);

// How the pinned points are looked at, all at once, each as a PathWalk.
using PointsLook = std::function<std::vector<PathWalk>(std::span<const std::string> points)>;
// Each point resolved in one look from the kernel's cache alone (openat2, O_PATH, with RESOLVE_CACHED,
// RESOLVE_NO_SYMLINKS and RESOLVE_NO_MAGICLINKS), which calls into no file system on the way: then the point's
// own mount decides, statx (AT_STATX_DONT_SYNC) of the descriptor: on a block device, its statfs figures
// (Reached); else MayHang, on its own device. Missing as the walk says it (ENOENT, ENOTDIR, ELOOP, not a
// directory, a "." or ".." component). Any other failure (EAGAIN: not all in the cache; EINVAL: a kernel before
// 5.12; ENOSYS; EPERM under a seccomp filter) leaves the point to the walk, one for all such points; fromCache
// false walks every point.
std::vector<PathWalk> LookAtPinnedPoints(std::span<const std::string> points, bool fromCache = true);

// What is mounted at path, the device and mount only (as StatVolume takes them from statx), from what the kernel
// holds already (a network or FUSE volume is not asked): the figures stay zero. Nothing when the path cannot be
// looked up.
using DeviceFunction = std::function<std::optional<VolumeStat>(const std::string& path)>;
std::optional<VolumeStat> DeviceOfPath(const std::string& path);

// A measurement running in a child process that writes its answer to a pipe. The child holds no descriptor of
// this process but its pipe's write end (so a hung child keeps no reader of our output waiting) and runs none of
// our signal handlers. Going away, the object kills a child that has not answered and reaps it if it can.
class MeasuringChild {
 public:
  // Forks a child that runs stat(mountPoint); nothing when no child can be had. The child keeps lockFd (the
  // volume's measurement lock, -1 for none) open until it ends, so that the lock lasts exactly as long as the
  // measurement; this process may close its own copy at once. The child is killed when the thread that started
  // it ends (PR_SET_PDEATHSIG: in the program, the process), and by the ending signals' handlers.
  static std::optional<MeasuringChild> Start(const StatFunction& stat, const std::string& mountPoint,
                                             int lockFd = -1);

  MeasuringChild(MeasuringChild&& other) noexcept;
  MeasuringChild& operator=(MeasuringChild&& other) noexcept;
  MeasuringChild(const MeasuringChild&) = delete;
  MeasuringChild& operator=(const MeasuringChild&) = delete;
  ~MeasuringChild();

  // The pipe to poll for the answer; -1 once it is read.
  int AnswerFd() const { return answer_.Get(); }
  // Reads what the pipe holds; true once the answer is complete or the child has closed the pipe without one.
  bool ReadAnswer();
  // The figures, once ReadAnswer has said true; nothing when the child could not measure or died.
  std::optional<VolumeStat> Answer() const;
  // Kills the child (SIGKILL): it did not answer in time. One in an uninterruptible wait ends when that does.
  void Abandon();
  // Reaps the child if it has ended; true when it is gone.
  bool Reap();
  pid_t Pid() const { return pid_; }

 private:
  MeasuringChild(pid_t pid, int answerFd) : pid_(pid), answer_(answerFd) {}

  pid_t pid_ = -1;  // -1 once reaped
  UniqueFd answer_;  // the pipe's read end, closed once the answer is read
  bool killed_ = false;
  unsigned char message_[sizeof(VolumeStat) + 1] = {};  // the figures and a byte that says whether there are any
  std::size_t received_ = 0;
};

}  // namespace brim::linuxpc
