#include "platform/linux/VolumeMeasurement.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace brim::linuxpc {
namespace {

constexpr int kChildAnswerFd = 3;

// Everything from here to _exit runs in the forked child: async-signal-safe calls only.
[[noreturn]] void RunChild(int writeEnd, const sigset_t& mask, int highestFd, const StatFunction& stat,
                           const std::string& mountPoint) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int number = 1; number < NSIG; ++number) sigaction(number, &standard, nullptr);  // fails only for KILL, STOP

  // The write end becomes descriptor 3, /dev/null stands in for 0 to 2, and every other descriptor goes.
  const int answer = fcntl(writeEnd, F_DUPFD, kChildAnswerFd);
  if (answer < 0) _exit(1);
  if (answer != kChildAnswerFd && dup2(answer, kChildAnswerFd) < 0) _exit(1);
  if (syscall(SYS_close_range, kChildAnswerFd + 1, ~0U, 0) != 0) {
    for (int fd = kChildAnswerFd + 1; fd <= highestFd; ++fd) close(fd);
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

}  // namespace

std::optional<VolumeStat> StatVolume(const std::string& mountPoint) {
  VolumeStat figures;
  struct statx where {};
  if (statx(AT_FDCWD, mountPoint.c_str(), 0, STATX_MNT_ID, &where) == 0) {
    figures.major = where.stx_dev_major;
    figures.minor = where.stx_dev_minor;
    if (where.stx_mask & STATX_MNT_ID) figures.mountId = static_cast<std::int64_t>(where.stx_mnt_id);
  } else {
    struct stat status {};
    if (stat(mountPoint.c_str(), &status) != 0) return std::nullopt;
    figures.major = major(status.st_dev);
    figures.minor = minor(status.st_dev);
  }
  struct statvfs space {};
  if (statvfs(mountPoint.c_str(), &space) != 0) return std::nullopt;
  figures.fragmentSize = space.f_frsize;
  figures.blocks = space.f_blocks;
  figures.freeBlocks = space.f_bfree;
  figures.availableBlocks = space.f_bavail;
  figures.files = space.f_files;
  figures.freeFiles = space.f_ffree;
  return figures;
}

std::optional<MeasuringChild> MeasuringChild::Start(const StatFunction& stat, const std::string& mountPoint) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  const int highestFd = static_cast<int>(sysconf(_SC_OPEN_MAX));
  // No signal may reach a handler of ours in the child before it has put the default actions back.
  sigset_t all;
  sigset_t mask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &mask);
  const pid_t pid = fork();
  if (pid == 0) RunChild(ends[1], mask, highestFd, stat, mountPoint);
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
      answerFd_(std::exchange(other.answerFd_, -1)),
      killed_(other.killed_),
      received_(other.received_) {
  std::memcpy(answer_, other.answer_, sizeof answer_);
}

MeasuringChild& MeasuringChild::operator=(MeasuringChild&& other) noexcept {
  // Swapped: other takes this child and ends it when it goes.
  std::swap(pid_, other.pid_);
  std::swap(answerFd_, other.answerFd_);
  std::swap(killed_, other.killed_);
  std::swap(answer_, other.answer_);
  std::swap(received_, other.received_);
  return *this;
}

MeasuringChild::~MeasuringChild() {
  if (pid_ > 0 && answerFd_ >= 0) Abandon();
  if (pid_ <= 0 || Reap()) return;
  // One that has answered only has its _exit left: wait for it. A killed one may be stuck in the kernel.
  if (!killed_) {
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void MeasuringChild::CloseAnswer() {
  if (answerFd_ >= 0) close(answerFd_);
  answerFd_ = -1;
}

bool MeasuringChild::ReadAnswer() {
  while (answerFd_ >= 0 && received_ < sizeof answer_) {
    const ssize_t got = read(answerFd_, answer_ + received_, sizeof answer_ - received_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return false;
    if (got <= 0) break;
    received_ += static_cast<std::size_t>(got);
  }
  CloseAnswer();
  return true;
}

std::optional<VolumeStat> MeasuringChild::Answer() const {
  if (received_ != sizeof answer_ || answer_[sizeof(VolumeStat)] != 1) return std::nullopt;
  VolumeStat figures;
  std::memcpy(&figures, answer_, sizeof figures);
  return figures;
}

void MeasuringChild::Abandon() {
  if (pid_ > 0 && !killed_) kill(pid_, SIGKILL);
  killed_ = true;
  CloseAnswer();
}

bool MeasuringChild::Reap() {
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t ended;
  do {
    ended = waitpid(pid_, &status, WNOHANG);
  } while (ended < 0 && errno == EINTR);
  // ECHILD: reaped already, as where SIGCHLD is ignored.
  if (ended == pid_ || ended < 0) pid_ = -1;
  return pid_ <= 0;
}

}  // namespace brim::linuxpc
