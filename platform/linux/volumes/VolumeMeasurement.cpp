#include "platform/linux/volumes/VolumeMeasurement.h"

#include "platform/linux/terminal/TerminalSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/openat2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace brim::linuxpc {
namespace {

constexpr int kChildAnswerFd = 3;
constexpr int kChildLockFd = 4;

// Everything from here to _exit runs in the forked child: async-signal-safe calls only.
[[noreturn]] void RunChild(int writeEnd, int lockFd, pid_t parent, const sigset_t& mask, int highestFd,
                           const StatFunction& stat, const std::string& mountPoint) {
  // A measurement nobody waits for any more ends with the run, where the kernel can end it; a parent gone
  // before this line is seen by the next one.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int number = 1; number < NSIG; ++number) sigaction(number, &standard, nullptr);  // fails only for KILL, STOP

  // The write end becomes descriptor 3 and the lock 4, /dev/null stands in for 0 to 2, and every other
  // descriptor goes. Both are first moved above 4, so that neither lands on the other.
  const int answer = fcntl(writeEnd, F_DUPFD, kChildLockFd + 1);
  if (answer < 0) _exit(1);
  const int lock = lockFd < 0 ? -1 : fcntl(lockFd, F_DUPFD, kChildLockFd + 1);
  if (lockFd >= 0 && lock < 0) _exit(1);
  if (dup2(answer, kChildAnswerFd) < 0) _exit(1);
  const int keep = lock < 0 ? kChildAnswerFd : kChildLockFd;
  if (lock >= 0 && dup2(lock, kChildLockFd) < 0) _exit(1);
  if (syscall(SYS_close_range, keep + 1, ~0U, 0) != 0) {
    for (int fd = keep + 1; fd <= highestFd; ++fd) close(fd);
  }
  // Without /dev/null (a bare chroot or sandbox) 0 to 2 are closed instead: the measurement needs none of them.
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) {
    if (null < 0) close(fd);
    else if (fd != null) dup2(null, fd);
  }
  if (null > kChildAnswerFd) close(null);
  sigprocmask(SIG_SETMASK, &mask, nullptr);

  unsigned char message[sizeof(VolumeStat) + 1] = {};
  if (const std::optional<VolumeStat> figures = stat(mountPoint)) {
    std::memcpy(message, &*figures, sizeof(VolumeStat));
    message[sizeof(VolumeStat)] = 1;
  }
  // Smaller than PIPE_BUF, into an empty pipe: one write that cannot be torn.
  [[maybe_unused]] const ssize_t written = write(kChildAnswerFd, message, sizeof message);
  _exit(0);
}

// What statx says of the point itself: its device, its mount, and whether it is that mount's root.
void TakeStatx(const struct statx& where, VolumeStat& figures) {
  figures.major = where.stx_dev_major;
  figures.minor = where.stx_dev_minor;
  if (where.stx_mask & STATX_MNT_ID) figures.mountId = static_cast<std::int64_t>(where.stx_mnt_id);
  if (where.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
    figures.mountRoot =
        (where.stx_attributes & STATX_ATTR_MOUNT_ROOT) ? VolumeStat::MountRoot::Yes : VolumeStat::MountRoot::No;
}

void TakeStatfs(const struct statfs& space, VolumeStat& figures) {
  figures.fragmentSize = static_cast<std::uint64_t>(space.f_frsize != 0 ? space.f_frsize : space.f_bsize);
  figures.blocks = space.f_blocks;
  figures.freeBlocks = space.f_bfree;
  figures.availableBlocks = space.f_bavail;
  figures.files = space.f_files;
  figures.freeFiles = space.f_ffree;
  figures.fileSystemType = static_cast<std::uint64_t>(space.f_type);
  std::uint32_t words[2];
  static_assert(sizeof words == sizeof space.f_fsid);
  std::memcpy(words, &space.f_fsid, sizeof words);
  figures.fileSystemId = static_cast<std::uint64_t>(words[0]) | static_cast<std::uint64_t>(words[1]) << 32;
  figures.readOnly = (space.f_flags & ST_RDONLY) != 0;
}

// The statfs figures of what fd names; false when it cannot answer.
bool TakeStatfs(int fd, VolumeStat& figures) {
  struct statfs space {};
  if (fstatfs(fd, &space) != 0) return false;
  TakeStatfs(space, figures);
  return true;
}

}  // namespace

std::optional<VolumeStat> SpaceOfVolume(const std::string& mountPoint) {
  struct statfs space {};
  if (statfs(mountPoint.c_str(), &space) != 0) return std::nullopt;
  VolumeStat figures;
  TakeStatfs(space, figures);
  return figures;
}

std::optional<VolumeStat> StatVolume(const std::string& mountPoint) {
  // One lookup, and every question to the very thing it found.
  const UniqueFd fd(open(mountPoint.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return std::nullopt;
  VolumeStat figures;
  struct statx where {};
  if (statx(fd.Get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &where) == 0) {
    TakeStatx(where, figures);
  } else {
    struct stat status {};
    if (fstat(fd.Get(), &status) != 0) return std::nullopt;
    figures.major = major(status.st_dev);
    figures.minor = minor(status.st_dev);
  }
  if (!TakeStatfs(fd.Get(), figures)) return std::nullopt;
  return figures;
}

namespace {

// A plain absolute path: "/" then components none of which is empty, "." or "..".
bool IsPlainPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return path.size() == 1;
    start = end + 1;
  }
  return true;
}

// The kernel's own attributes, with no round trip to a server and no automount set off: the device and the
// mount are the kernel's in any case.
constexpr int kLook = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;

// A directory reached on the walks, with what statx said of it.
struct Step {
  std::string path;
  UniqueFd at;
  struct statx where {};
};

// The walk to path from the steps taken so far (steps[0] is "/"), adding each directory it reaches.
PathWalk WalkFrom(std::vector<Step>& steps, const std::string& path) {
  PathWalk walk;
  if (!IsPlainPath(path)) {
    walk.end = PathWalk::End::Missing;
    return walk;
  }
  const Step* at = &steps.front();
  for (std::size_t start = 1;;) {
    if (at->where.stx_dev_major == 0) {
      walk.end = PathWalk::End::MayHang;
      walk.hangMajor = at->where.stx_dev_major;
      walk.hangMinor = at->where.stx_dev_minor;
      return walk;
    }
    if (start > path.size()) break;
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view leading = std::string_view(path).substr(0, end);
    const auto taken = std::find_if(steps.begin(), steps.end(), [leading](const Step& s) { return s.path == leading; });
    if (taken != steps.end()) {
      at = &*taken;
      start = end + 1;
      continue;
    }
    const std::string name = path.substr(start, end - start);
    Step next;
    if (statx(at->at.Get(), name.c_str(), kLook, STATX_TYPE | STATX_MNT_ID, &next.where) != 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) walk.end = PathWalk::End::Missing;
      return walk;
    }
    if (!S_ISDIR(next.where.stx_mode)) {
      walk.end = PathWalk::End::Missing;
      return walk;
    }
    // Looked up again to step in: the same directory on the same block device, found in the kernel's cache.
    next.at = UniqueFd(openat(at->at.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!next.at.Valid()) return walk;
    next.path.assign(leading);
    steps.push_back(std::move(next));  // may move the steps, so at is taken afresh
    at = &steps.back();
    start = end + 1;
  }
  TakeStatx(at->where, walk.stat);
  if (!TakeStatfs(at->at.Get(), walk.stat)) return walk;
  walk.end = PathWalk::End::Reached;
  return walk;
}

// The descriptors of the looks, kept open until all points are looked at and then closed together: one
// close_range for each run of numbers among them (every number in a run is then one of ours).
class LookDescriptors {
 public:
  LookDescriptors() = default;
  LookDescriptors(const LookDescriptors&) = delete;
  LookDescriptors& operator=(const LookDescriptors&) = delete;
  ~LookDescriptors() {
    std::sort(fds_.begin(), fds_.end());
    for (std::size_t first = 0; first < fds_.size();) {
      std::size_t last = first;
      while (last + 1 < fds_.size() && fds_[last + 1] == fds_[last] + 1) ++last;
      if (syscall(SYS_close_range, static_cast<unsigned>(fds_[first]), static_cast<unsigned>(fds_[last]), 0) != 0)
        for (std::size_t i = first; i <= last; ++i) close(fds_[i]);  // a kernel before 5.9
      first = last + 1;
    }
  }
  // Keeps fd (valid) until the end; gives it back for the questions.
  int Keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }

 private:
  std::vector<int> fds_;
};

// The point resolved from the kernel's cache alone; nothing where the walk must look instead.
std::optional<PathWalk> LookFromCache(const std::string& path, LookDescriptors& descriptors) {
  PathWalk walk;
  if (!IsPlainPath(path)) {
    walk.end = PathWalk::End::Missing;
    return walk;
  }
  struct open_how how {};
  how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_CACHED | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const int opened = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
  if (opened < 0) {
    if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) return std::nullopt;
    walk.end = PathWalk::End::Missing;
    return walk;
  }
  const int fd = descriptors.Keep(opened);
  struct statx where {};
  if (statx(fd, "", AT_EMPTY_PATH | kLook, STATX_TYPE | STATX_MNT_ID, &where) != 0) return std::nullopt;
  if (!S_ISDIR(where.stx_mode)) {
    walk.end = PathWalk::End::Missing;
    return walk;
  }
  if (where.stx_dev_major == 0) {
    walk.end = PathWalk::End::MayHang;
    walk.hangMajor = where.stx_dev_major;
    walk.hangMinor = where.stx_dev_minor;
    return walk;
  }
  TakeStatx(where, walk.stat);
  if (!TakeStatfs(fd, walk.stat)) return walk;
  walk.end = PathWalk::End::Reached;
  return walk;
}

}  // namespace

std::vector<PathWalk> WalkToVolumes(std::span<const std::string> paths) {
  std::vector<PathWalk> walks(paths.size());
  std::vector<Step> steps(1);
  steps.reserve(64);
  steps[0].path = "/";
  steps[0].at = UniqueFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!steps[0].at.Valid() ||
      statx(steps[0].at.Get(), "", AT_EMPTY_PATH | kLook, STATX_TYPE | STATX_MNT_ID, &steps[0].where) != 0)
    return walks;  // Unanswered, each
  for (std::size_t i = 0; i < paths.size(); ++i) walks[i] = WalkFrom(steps, paths[i]);
  return walks;
}

PathWalk WalkToVolume(const std::string& path) { return WalkToVolumes(std::span<const std::string>(&path, 1))[0]; }

std::vector<PathWalk> LookAtPinnedPoints(std::span<const std::string> points, bool fromCache) {
  std::vector<PathWalk> looks(points.size());
  std::vector<std::string> left;
  std::vector<std::size_t> leftAt;
  LookDescriptors descriptors;
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::optional<PathWalk> look = fromCache ? LookFromCache(points[i], descriptors) : std::nullopt;
    if (look) {
      looks[i] = *look;
    } else {
      left.push_back(points[i]);
      leftAt.push_back(i);
    }
  }
  if (left.empty()) return looks;
  const std::vector<PathWalk> walks = WalkToVolumes(left);
  for (std::size_t k = 0; k < left.size(); ++k) looks[leftAt[k]] = walks[k];
  return looks;
}

std::optional<VolumeStat> DeviceOfPath(const std::string& path) {
  // AT_STATX_DONT_SYNC: the attributes the kernel has, with no round trip to a server; the device and the
  // mount id are the kernel's own in any case.
  struct statx where {};
  if (statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, STATX_MNT_ID, &where) != 0) return std::nullopt;
  VolumeStat device;
  TakeStatx(where, device);
  return device;
}

std::optional<MeasuringChild> MeasuringChild::Start(const StatFunction& stat, const std::string& mountPoint,
                                                    int lockFd) {
  // Children are reaped here, never by the kernel on its own (SIGCHLD ignored, as an exec can hand it down): a
  // child's number stays its own until this process has forgotten it.
  struct sigaction childAction {};
  if (sigaction(SIGCHLD, nullptr, &childAction) == 0 &&
      (childAction.sa_handler == SIG_IGN || (childAction.sa_flags & SA_NOCLDWAIT) != 0)) {
    childAction = {};
    childAction.sa_handler = SIG_DFL;
    sigemptyset(&childAction.sa_mask);
    sigaction(SIGCHLD, &childAction, nullptr);
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  const int highestFd = static_cast<int>(sysconf(_SC_OPEN_MAX));
  // No signal may reach a handler of ours in the child before it has put the default actions back.
  sigset_t all;
  sigset_t mask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &mask);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) RunChild(ends[1], lockFd, parent, mask, highestFd, stat, mountPoint);
  if (pid > 0) NoteMeasuringChild(pid);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return std::nullopt;
  }
  return MeasuringChild(pid, ends[0]);
}

MeasuringChild::MeasuringChild(MeasuringChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      answer_(std::move(other.answer_)),
      killed_(other.killed_),
      received_(other.received_) {
  std::memcpy(message_, other.message_, sizeof message_);
}

MeasuringChild& MeasuringChild::operator=(MeasuringChild&& other) noexcept {
  // Swapped: other takes this child and ends it when it goes.
  std::swap(pid_, other.pid_);
  std::swap(answer_, other.answer_);
  std::swap(killed_, other.killed_);
  std::swap(message_, other.message_);
  std::swap(received_, other.received_);
  return *this;
}

MeasuringChild::~MeasuringChild() {
  if (pid_ > 0 && answer_.Valid()) Abandon();
  if (pid_ <= 0 || Reap()) return;
  // One that has answered only has its _exit left: wait for it. A killed one may be stuck in the kernel.
  if (!killed_) {
    siginfo_t ended {};
    while (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    ForgetMeasuringChild(pid_);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool MeasuringChild::ReadAnswer() {
  while (answer_.Valid() && received_ < sizeof message_) {
    const ssize_t got = read(answer_.Get(), message_ + received_, sizeof message_ - received_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return false;
    if (got <= 0) break;
    received_ += static_cast<std::size_t>(got);
  }
  answer_.Close();
  return true;
}

std::optional<VolumeStat> MeasuringChild::Answer() const {
  if (received_ != sizeof message_ || message_[sizeof(VolumeStat)] != 1) return std::nullopt;
  VolumeStat figures;
  std::memcpy(&figures, message_, sizeof figures);
  return figures;
}

void MeasuringChild::Abandon() {
  if (pid_ > 0 && !killed_) kill(pid_, SIGKILL);
  killed_ = true;
  answer_.Close();
}

bool MeasuringChild::Reap() {
  if (pid_ <= 0) return true;
  // Seen ended first and reaped only then: until it is reaped, its number is nobody else's.
  siginfo_t ended {};
  int looked;
  do {
    looked = waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT);
  } while (looked < 0 && errno == EINTR);
  if (looked == 0 && ended.si_pid == 0) return false;  // still running
  ForgetMeasuringChild(pid_);
  // ECHILD: reaped already, as where SIGCHLD is ignored.
  while (waitpid(pid_, nullptr, WNOHANG) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return true;
}

}  // namespace brim::linuxpc
