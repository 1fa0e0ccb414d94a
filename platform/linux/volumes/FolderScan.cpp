#include "platform/linux/volumes/FolderScan.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/volumes/FolderWalk.h"
#include "platform/linux/volumes/MountListing.h"
#include "platform/linux/volumes/MountTable.h"

namespace brim::linuxpc {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kProgressAfter{500};
constexpr milliseconds kProgressEvery{100};  // at most ten updates a second
constexpr milliseconds kTick{50};
constexpr std::string_view kEraseLine = "\r\x1b[K";

// What Ctrl-C has asked so far; a signal handler's only way to speak to the scan.
volatile sig_atomic_t gInterrupts = 0;
volatile sig_atomic_t gProgressShown = 0;
volatile pid_t gScanChild = -1;

extern "C" void OnInterrupt(int) {
  if (gInterrupts == 0) {
    gInterrupts = 1;
    return;
  }
  // The second Ctrl-C ends at once, as the first would have without the scan: the progress line goes, a child
  // scanning a volume that may hang is killed, and the default action ends the program.
  const int saved = errno;
  if (gProgressShown) [[maybe_unused]]
    const ssize_t erased = write(STDERR_FILENO, kEraseLine.data(), kEraseLine.size());
  if (gScanChild > 0) kill(gScanChild, SIGKILL);
  signal(SIGINT, SIG_DFL);
  raise(SIGINT);
  errno = saved;
}

// Ctrl-C stops the scan while this object lives; the earlier action comes back with it.
class InterruptStops {
 public:
  InterruptStops() {
    gInterrupts = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &earlier_);
  }
  ~InterruptStops() {
    sigaction(SIGINT, &earlier_, nullptr);
    gScanChild = -1;
  }
  InterruptStops(const InterruptStops&) = delete;
  InterruptStops& operator=(const InterruptStops&) = delete;
  bool Asked() const { return gInterrupts > 0; }

 private:
  struct sigaction earlier_ {};
};

// The progress line on standard error, only where that is a terminal, from half a second on.
class ProgressLine {
 public:
  explicit ProgressLine(const ScanRequest& request) : line_(request.progressLine), start_(Clock::now()) {
    shown_ = line_ && isatty(STDERR_FILENO) == 1;
  }
  ~ProgressLine() { Erase(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Show(std::uint64_t files, std::uint64_t folders, std::uint64_t bytes) {
    const Clock::time_point now = Clock::now();
    if (!shown_ || now - start_ < kProgressAfter || now - last_ < kProgressEvery) return;
    last_ = now;
    std::string text = line_(files, folders, bytes);
    // Cut to the terminal's width: a wrapped line could not be erased.
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && text.size() >= size.ws_col)
      text.resize(size.ws_col - 1U);
    const std::string out = std::string(kEraseLine) + text;
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, out.data(), out.size());
    gProgressShown = 1;
  }
  void Erase() {
    if (gProgressShown == 0) return;
    gProgressShown = 0;
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kEraseLine.data(), kEraseLine.size());
  }

 private:
  decltype(ScanRequest::progressLine) line_;
  Clock::time_point start_;
  Clock::time_point last_{};
  bool shown_ = false;
};

// path made absolute and plain: no ".", no empty component, ".." taken back lexically.
std::string PlainPath(const std::string& path) {
  std::string whole = path;
  if (whole.empty() || whole.front() != '/') {
    std::string here(4096, '\0');
    if (getcwd(here.data(), here.size()) == nullptr) return {};
    here.resize(std::strlen(here.c_str()));
    whole = here + "/" + whole;
  }
  std::vector<std::string_view> parts;
  const std::string_view rest(whole);
  for (std::size_t at = 0; at <= rest.size();) {
    const std::size_t slash = std::min(rest.find('/', at), rest.size());
    const std::string_view part = rest.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string plain;
  for (const std::string_view part : parts) {
    plain += '/';
    plain += part;
  }
  return plain.empty() ? "/" : plain;
}

// The folder opened as a scan's root, with what its volume says of itself.
struct OpenedRoot {
  UniqueFd fd;
  WalkedVolume volume;
  std::uint64_t volumeBytes = 0;
  std::uint64_t usedBytes = 0;
  std::optional<ScanFault> fault;
};

OpenedRoot OpenRoot(const std::string& path) {
  OpenedRoot root;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    root.fault = (errno == EACCES || errno == EPERM)                       ? ScanFault::NotPermitted
                 : (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) ? ScanFault::NoSuchFolder
                                                                           : ScanFault::Failed;
    return root;
  }
  root.fd = UniqueFd(fd);
  struct statx self {};
  struct statfs space {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID | STATX_TYPE, &self) != 0 ||
      fstatfs(fd, &space) != 0) {
    root.fault = ScanFault::Failed;
    return root;
  }
  root.volume = {.mountId = (self.stx_mask & STATX_MNT_ID) ? self.stx_mnt_id : 0,
                 .major = self.stx_dev_major,
                 .minor = self.stx_dev_minor};
  const std::uint64_t unit = static_cast<std::uint64_t>(space.f_frsize != 0 ? space.f_frsize : space.f_bsize);
  root.volumeBytes = static_cast<std::uint64_t>(space.f_blocks) * unit;
  root.usedBytes = static_cast<std::uint64_t>(space.f_blocks - std::min(space.f_bfree, space.f_blocks)) * unit;
  return root;
}

// The kernel's own path of an open folder (no file system is asked); the plain path where it gives none.
std::string RealPathOf(int fd, const std::string& plain) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(4096, '\0');
  const ssize_t got = readlink(link.c_str(), target.data(), target.size());
  if (got <= 0 || static_cast<std::size_t>(got) >= target.size() || target.front() != '/') return plain;
  target.resize(static_cast<std::size_t>(got));
  return target;
}

// From the mount table: the mount point of the scan's volume, and every mount point below the root, relative to
// it, to be passed over without a look.
struct MountsAround {
  std::string mountPoint;
  std::unordered_set<std::string> below;
};

MountsAround MountsOf(const std::string& tableText, const std::string& rootPath, const WalkedVolume& volume) {
  MountsAround around;
  for (const Mount& mount : ParseMountInfo(tableText)) {
    const std::string point = UnescapeMountField(mount.mountPoint);
    if (static_cast<std::uint64_t>(mount.mountId) == volume.mountId) around.mountPoint = point;
    if (point != rootPath && LeadsPath(rootPath, point))
      around.below.insert(rootPath == "/" ? point.substr(1) : point.substr(rootPath.size() + 1));
  }
  if (around.mountPoint.empty()) around.mountPoint = rootPath;
  return around;
}

// The walk of an opened root on a thread of its own, while this thread keeps the progress line, Ctrl-C and the
// time limit.
ScanAnswer WalkHere(OpenedRoot root, const std::string& rootPath, const std::string& tableText,
                    const ScanRequest& request, const std::function<bool()>& stopAsked,
                    const std::function<void(const WalkCounters&)>& tick) {
  const Clock::time_point start = Clock::now();
  const MountsAround mounts = MountsOf(tableText, rootPath, root.volume);
  std::atomic<bool> stop{false};
  WalkCounters counters;
  WalkResult result;
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  const auto late = [&] { return stopAsked() || (request.within && Clock::now() - start >= *request.within); };
  if (late()) stop = true;  // asked before the walk began: it answers with the root alone
  const auto walk = [&] {
    result = WalkFolders(std::move(root.fd), rootPath, root.volume, mounts.below, stop, counters, WalkThreads());
    std::lock_guard lock(doneMutex);
    done = true;
    doneSignal.notify_all();
  };
  // The walk's threads keep Ctrl-C out (this thread takes it), so that no call of theirs is cut short by it.
  sigset_t interrupt;
  sigset_t earlier;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, &earlier);
  std::thread walker;
  try {
    walker = std::thread(walk);
  } catch (const std::system_error&) {
    // No thread to be had: the walk runs here, without the progress line.
    pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
    walk();
  }
  pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
  for (;;) {
    {
      std::unique_lock lock(doneMutex);
      if (doneSignal.wait_for(lock, kTick, [&] { return done; })) break;
    }
    if (late()) stop = true;
    tick(counters);
  }
  if (walker.joinable()) walker.join();

  ScanAnswer answer;
  answer.folders = std::move(result.folders);
  answer.mountPoint = mounts.mountPoint;
  answer.volumeBytes = root.volumeBytes;
  answer.usedBytes = root.usedBytes;
  answer.unreadable = result.unreadable;
  answer.passedOver = result.passedOver;
  answer.partial = result.stopped;
  answer.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return answer;
}

// ---- the child's messages: a kind byte, a length, the bytes ------------------------------------------------

enum class Message : char { Opened = 'O', Progress = 'P', Answer = 'A', Fault = 'F' };

class Bytes {
 public:
  void Number(std::uint64_t value) { text_.append(reinterpret_cast<const char*>(&value), sizeof value); }
  void Text(std::string_view value) {
    Number(value.size());
    text_.append(value);
  }
  std::string Framed(Message kind) const {
    std::string framed(1, static_cast<char>(kind));
    const std::uint64_t size = text_.size();
    framed.append(reinterpret_cast<const char*>(&size), sizeof size);
    return framed + text_;
  }

 private:
  std::string text_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Number() {
    std::uint64_t value = 0;
    if (bytes_.size() - at_ < sizeof value) {
      bad_ = true;
      return 0;
    }
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string Text() {
    const std::uint64_t size = Number();
    if (bad_ || bytes_.size() - at_ < size) {
      bad_ = true;
      return {};
    }
    std::string value(bytes_.substr(at_, size));
    at_ += size;
    return value;
  }
  bool Bad() const { return bad_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool bad_ = false;
};

std::string AnswerMessage(const ScanAnswer& answer) {
  Bytes bytes;
  bytes.Text(answer.mountPoint);
  bytes.Number(answer.volumeBytes);
  bytes.Number(answer.usedBytes);
  bytes.Number(answer.unreadable);
  bytes.Number(answer.passedOver);
  bytes.Number(answer.partial ? 1 : 0);
  bytes.Number(static_cast<std::uint64_t>(answer.took.count()));
  bytes.Number(answer.folders.size());
  for (const ScannedFolder& folder : answer.folders) {
    bytes.Text(folder.name);
    bytes.Number(folder.parent);
    bytes.Number(folder.ownBytes);
    bytes.Number(folder.files);
    bytes.Number(folder.unreadable ? 1 : 0);
    bytes.Number(folder.largestFiles.size());
    for (const ScannedFile& file : folder.largestFiles) {
      bytes.Text(file.name);
      bytes.Number(file.bytes);
    }
  }
  return bytes.Framed(Message::Answer);
}

std::optional<ScanAnswer> ReadAnswer(std::string_view payload) {
  Reader reader(payload);
  ScanAnswer answer;
  answer.mountPoint = reader.Text();
  answer.volumeBytes = reader.Number();
  answer.usedBytes = reader.Number();
  answer.unreadable = reader.Number();
  answer.passedOver = reader.Number();
  answer.partial = reader.Number() != 0;
  answer.took = milliseconds(reader.Number());
  const std::uint64_t count = reader.Number();
  for (std::uint64_t i = 0; i < count && !reader.Bad(); ++i) {
    ScannedFolder folder;
    folder.name = reader.Text();
    folder.parent = static_cast<std::uint32_t>(reader.Number());
    folder.ownBytes = reader.Number();
    folder.files = reader.Number();
    folder.unreadable = reader.Number() != 0;
    const std::uint64_t kept = std::min<std::uint64_t>(reader.Number(), ScannedFolder::kKeptFiles);
    for (std::uint64_t k = 0; k < kept; ++k) {
      ScannedFile file;
      file.name = reader.Text();
      file.bytes = reader.Number();
      folder.largestFiles.push_back(std::move(file));
    }
    if (folder.parent >= std::max<std::uint64_t>(i, 1)) return std::nullopt;  // parents come first
    answer.folders.push_back(std::move(folder));
  }
  if (reader.Bad() || answer.folders.empty()) return std::nullopt;
  return answer;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

volatile sig_atomic_t gChildStop = 0;
extern "C" void OnChildStop(int) { gChildStop = 1; }

// The scan in the child, which no thread of the parent's has ever run in: it opens the root, says so, walks, and
// writes the answer. Ctrl-C (from the terminal or the parent) stops the walk with what it has.
[[noreturn]] void RunScanChild(int writeEnd, int lockFd, pid_t parent, const std::string& path,
                               const ScanRequest& request, const std::string& tableText) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  // It holds no descriptor of the parent's but its answer's pipe and the volume's lock: a child left hanging keeps
  // no reader of the program's output waiting.
  constexpr int answerFd = 3;
  constexpr int lockCopy = 4;
  const int answer = fcntl(writeEnd, F_DUPFD, lockCopy + 1);
  const int lock = lockFd < 0 ? -1 : fcntl(lockFd, F_DUPFD, lockCopy + 1);
  if (answer < 0 || dup2(answer, answerFd) < 0) _exit(1);
  if (lock >= 0 && dup2(lock, lockCopy) < 0) _exit(1);
  close_range(lock >= 0 ? lockCopy + 1 : answerFd + 1, ~0U, 0);
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) {
    if (null < 0)
      close(fd);
    else if (fd != null)
      dup2(null, fd);
  }
  if (null > answerFd) close(null);
  struct sigaction stop {};
  stop.sa_handler = OnChildStop;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  OpenedRoot root = OpenRoot(path);
  if (root.fault) {
    Bytes fault;
    fault.Number(static_cast<std::uint64_t>(*root.fault));
    WriteAll(answerFd, fault.Framed(Message::Fault));
    _exit(0);
  }
  WriteAll(answerFd, Bytes().Framed(Message::Opened));
  const std::string real = RealPathOf(root.fd.Get(), path);
  ScanRequest own = request;
  own.within.reset();  // the parent keeps the time
  Clock::time_point lastProgress{};
  const ScanAnswer counted = WalkHere(
      std::move(root), real, tableText, own, [] { return gChildStop != 0; },
      [&](const WalkCounters& counters) {
        if (Clock::now() - lastProgress < kProgressEvery) return;
        lastProgress = Clock::now();
        Bytes progress;
        progress.Number(counters.files.load());
        progress.Number(counters.folders.load());
        progress.Number(counters.bytes.load());
        WriteAll(answerFd, progress.Framed(Message::Progress));
      });
  WriteAll(answerFd, AnswerMessage(counted));
  _exit(0);
}

// The parent's side of a scan in a child: the messages as they come.
class ChildScan {
 public:
  ChildScan(pid_t pid, int readFd) : pid_(pid), fd_(readFd) { gScanChild = pid; }
  ~ChildScan() {
    if (!ended_) kill(pid_, SIGKILL);
    // A child killed in an uninterruptible wait ends when that does; it is reaped if it has, else left to init.
    for (int tries = 0; tries < 20; ++tries) {
      const pid_t gone = waitpid(pid_, nullptr, WNOHANG);
      if (gone == pid_ || (gone < 0 && errno != EINTR)) break;
      if (!ended_) break;  // killed: never waited for
      std::this_thread::sleep_for(milliseconds(10));
    }
    gScanChild = -1;
  }
  ChildScan(const ChildScan&) = delete;
  ChildScan& operator=(const ChildScan&) = delete;

  // Waits up to wait for the next whole message; nothing when none came in time or the pipe closed (closed()).
  std::optional<std::pair<Message, std::string>> Next(milliseconds wait) {
    const Clock::time_point until = Clock::now() + wait;
    for (;;) {
      if (auto message = Take()) return message;
      if (closed_) return std::nullopt;
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{.fd = fd_.Get(), .events = POLLIN, .revents = 0};
      const int seen = poll(&ready, 1, static_cast<int>(left.count()));
      if (seen < 0 && errno == EINTR) return std::nullopt;  // a signal: the caller looks at it
      if (seen < 0) {
        closed_ = true;
        return std::nullopt;
      }
      if (seen == 0) return std::nullopt;
      char chunk[65536];
      const ssize_t got = read(fd_.Get(), chunk, sizeof chunk);
      if (got > 0)
        held_.append(chunk, static_cast<std::size_t>(got));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        closed_ = true;
    }
  }
  bool Closed() const { return closed_; }
  void Stop() { kill(pid_, SIGINT); }
  void Ended() { ended_ = true; }

 private:
  std::optional<std::pair<Message, std::string>> Take() {
    constexpr std::size_t head = 1 + sizeof(std::uint64_t);
    if (held_.size() < head) return std::nullopt;
    std::uint64_t size = 0;
    std::memcpy(&size, held_.data() + 1, sizeof size);
    if (held_.size() - head < size) return std::nullopt;
    std::pair<Message, std::string> message{static_cast<Message>(held_[0]), held_.substr(head, size)};
    held_.erase(0, head + size);
    return message;
  }

  pid_t pid_;
  UniqueFd fd_;
  std::string held_;
  bool closed_ = false;
  bool ended_ = false;
};

// The mount point of the device a walk stopped at, as the table names it: the lock's name for that volume.
std::string MountPointOfDevice(const std::string& tableText, const std::string& path, std::uint32_t major,
                               std::uint32_t minor) {
  std::string best = path;
  std::size_t longest = 0;
  for (const Mount& mount : ParseMountInfo(tableText)) {
    if (mount.major != major || mount.minor != minor) continue;
    const std::string point = UnescapeMountField(mount.mountPoint);
    if (LeadsPath(point, path) && point.size() >= longest) {
      best = point;
      longest = point.size();
    }
  }
  return best;
}

}  // namespace

LinuxFolderScan::LinuxFolderScan(std::function<std::string()> readTable, WalkFunction walk, MeasurementLocks locks)
    : readTable_(std::move(readTable)), walk_(std::move(walk)), locks_(std::move(locks)) {}

ScanOutcome LinuxFolderScan::Scan(const ScanRequest& request) {
  const std::string path = PlainPath(request.path);
  if (path.empty()) return ScanOutcome::Fault(ScanFault::Failed);
  const PathWalk way = walk_ ? walk_(path) : WalkToVolume(path);
  if (way.end == PathWalk::End::Missing) return ScanOutcome::Fault(ScanFault::NoSuchFolder);
  const std::string tableText = readTable_ ? readTable_() : ReadMountInfo();
  InterruptStops interrupts;
  ProgressLine progress(request);

  if (way.end != PathWalk::End::MayHang) {
    // Every step on a block device: nothing here can hang.
    OpenedRoot root = OpenRoot(path);
    if (root.fault) return ScanOutcome::Fault(*root.fault);
    const std::string real = RealPathOf(root.fd.Get(), path);
    ScanAnswer answer = WalkHere(
        std::move(root), real, tableText, request, [&] { return interrupts.Asked(); },
        [&](const WalkCounters& c) { progress.Show(c.files.load(), c.folders.load(), c.bytes.load()); });
    answer.stoppedByUser = interrupts.Asked();
    return ScanOutcome::Answered(std::move(answer));
  }

  // A volume that may hang: one question per volume across this user's runs, as its measurement asks.
  const std::string lockPoint = MountPointOfDevice(tableText, path, way.hangMajor, way.hangMinor);
  const Clock::time_point asked = Clock::now();
  if (!locks_) locks_ = MeasurementLocks::ForThisUser();
  LockLook look = locks_->Look(way.hangMajor, way.hangMinor, lockPoint);
  while (look.state == LockLook::State::Held) {
    const std::int64_t heldFor = look.heldSince < 0 ? 0 : MeasurementLocks::Now() - look.heldSince;
    if (heldFor >= request.answerTime.count() || Clock::now() - asked >= request.answerTime)
      return ScanOutcome::Fault(ScanFault::Busy, lockPoint);
    std::this_thread::sleep_for(kTick);
    look = locks_->Look(way.hangMajor, way.hangMinor, lockPoint);
  }

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return ScanOutcome::Fault(ScanFault::NoProcess);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    RunScanChild(ends[1], look.state == LockLook::State::Taken ? look.lock.fd.Get() : -1, parent, path, request,
                 tableText);
  }
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return ScanOutcome::Fault(ScanFault::NoProcess);
  }
  ChildScan child(pid, ends[0]);
  const auto finish = [&](ScanOutcome outcome) {
    if (look.state == LockLook::State::Taken) {
      if (child.Closed())
        locks_->Remove(std::move(look.lock));
      else
        look.lock.fd.Close();  // the child keeps the lock while it hangs
    }
    return outcome;
  };

  // The volume has the answer time to open the folder.
  const Clock::time_point start = Clock::now();
  std::optional<std::pair<Message, std::string>> first;
  while (!first && !child.Closed() && Clock::now() - start < request.answerTime && !interrupts.Asked())
    first = child.Next(std::chrono::duration_cast<milliseconds>(request.answerTime - (Clock::now() - start)));
  if (!first && interrupts.Asked()) return finish(ScanOutcome::Fault(ScanFault::Stopped, lockPoint));
  if (!first) return finish(ScanOutcome::Fault(child.Closed() ? ScanFault::Failed : ScanFault::NoAnswer, lockPoint));
  if (first->first == Message::Fault) {
    child.Ended();
    Reader reader(first->second);
    return finish(ScanOutcome::Fault(static_cast<ScanFault>(reader.Number())));
  }

  // Opened: the scan runs until it is through, Ctrl-C or the time limit stops it, or the child stops answering.
  std::optional<Clock::time_point> stoppedAt;
  for (;;) {
    const bool late = request.within && Clock::now() - start >= *request.within;
    if (!stoppedAt && (interrupts.Asked() || late)) {
      child.Stop();
      stoppedAt = Clock::now();
    }
    if (stoppedAt && Clock::now() - *stoppedAt >= request.answerTime) {
      // Stopped and still no answer: it hangs in its volume. It is left behind.
      return finish(ScanOutcome::Fault(ScanFault::NoAnswer, lockPoint));
    }
    std::optional<std::pair<Message, std::string>> message = child.Next(kTick);
    if (!message) {
      if (child.Closed()) return finish(ScanOutcome::Fault(ScanFault::Failed));
      continue;
    }
    if (message->first == Message::Progress) {
      Reader reader(message->second);
      const std::uint64_t files = reader.Number();
      const std::uint64_t folders = reader.Number();
      progress.Show(files, folders, reader.Number());
      continue;
    }
    if (message->first != Message::Answer) continue;
    child.Ended();
    for (int tries = 0; tries < 20 && !child.Closed(); ++tries) (void)child.Next(kTick);
    std::optional<ScanAnswer> answer = ReadAnswer(message->second);
    if (!answer) return finish(ScanOutcome::Fault(ScanFault::Failed));
    answer->stoppedByUser = interrupts.Asked();
    answer->partial = answer->partial || stoppedAt.has_value();
    return finish(ScanOutcome::Answered(std::move(*answer)));
  }
}

}  // namespace brim::linuxpc
