// The measurement locks that keep the runs of one user from asking a hung volume twice: the folder chosen and
// made safely, the lock held by the measuring child for as long as it asks, its file gone once the answer is in,
// a young lock waited for, an old one taken for no answer at first sight, and a refused fork told apart from a
// volume that did not answer.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/volumes/LinuxVolumes.h"
#include "platform/linux/volumes/MeasurementLocks.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempFolder.h"

namespace brim::linuxpc {
namespace {

using namespace std::chrono_literals;
using testing::MakeFolder;
using testing::RunAs;
using Clock = std::chrono::steady_clock;

// One network volume, D:, mounted at /net/a from device 0:50.
constexpr std::string_view kTable =
    "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
    "2 1 0:50 / /net/a rw - nfs4 a:/x rw\n";
constexpr std::uint8_t kD = 4;

VolumeStat NetworkFigures() {
  return VolumeStat{.fragmentSize = 4096,
                    .blocks = 100,
                    .freeBlocks = 40,
                    .availableBlocks = 30,
                    .major = 0,
                    .minor = 50,
                    .mountId = -1,
                    .files = 10,
                    .freeFiles = 5};
}

LinuxVolumes Volumes(const std::filesystem::path& locks, StatFunction stat, std::chrono::milliseconds answerTime) {
  const std::string table(kTable);
  return LinuxVolumes([table] { return table; }, "/", [](const std::string&) { return std::nullopt; },
                      std::move(stat), answerTime, MeasurementLocks::In(locks.string()));
}

// Holds the lock of D:'s volume as another run would, with start written into the file.
struct OtherRun {
  int fd = -1;
  // answerTime: the one the other run put its question under, in milliseconds; -1: an older program's file.
  OtherRun(const std::filesystem::path& folder, std::int64_t start, std::int64_t answerTime = -1) {
    const std::filesystem::path file = folder / MeasurementLocks::FileName(0, 50, "/net/a");
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0);
    const std::string time = MeasurementLocks::TimeText(start, answerTime);
    EXPECT_EQ(::pwrite(fd, time.data(), time.size(), 0), static_cast<ssize_t>(time.size()));
  }
  void Release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~OtherRun() { Release(); }
};

// Whether another open of the lock file would find it held now.
bool LockHeld(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / MeasurementLocks::FileName(0, 50, "/net/a");
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

TEST(MeasurementLocks, FileNamesTellVolumesApartWhateverTheirMountPoints) {
  const std::vector<std::string> names = {
      MeasurementLocks::FileName(0, 50, "/net/a"), MeasurementLocks::FileName(0, 51, "/net/a"),
      MeasurementLocks::FileName(0, 50, "/net/b"), MeasurementLocks::FileName(1, 50, "/net/a"),
      MeasurementLocks::FileName(0, 50, std::string(5000, '/') + "\n../x")};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i].find('/'), std::string::npos) << names[i];
    EXPECT_LT(names[i].size(), 64u) << names[i];
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(names[i], names[j]);
  }
  EXPECT_EQ(MeasurementLocks::FileName(0, 50, "/net/a"), MeasurementLocks::FileName(0, 50, "/net/a"));
}

// The folder is this user's own, closed to others, and no link: anything else gets no lock file, and the
// measurement goes ahead without one.
TEST(MeasurementLocks, TheFolderIsMadePrivateAndAnyOtherIsRefused) {
  testing::TempFolder base{"brim-locks"};
  {
    MeasurementLocks locks = MeasurementLocks::In((base.path / "made").string());
    LockLook look = locks.Look(0, 50, "/net/a");
    ASSERT_EQ(look.state, LockLook::State::Taken);
    struct stat status {};
    ASSERT_EQ(::lstat((base.path / "made").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    std::ifstream file(base.path / "made" / MeasurementLocks::FileName(0, 50, "/net/a"));
    std::string time;
    std::getline(file, time);
    EXPECT_EQ(time.size(), 20u);
    EXPECT_LE(std::stoll(time), MeasurementLocks::Now());
    EXPECT_GT(std::stoll(time), MeasurementLocks::Now() - 1000);
    EXPECT_EQ(locks.Look(0, 50, "/net/a").state, LockLook::State::Held) << "a second look finds it held";
  }
  std::filesystem::create_directory(base.path / "open");
  std::filesystem::permissions(base.path / "open", std::filesystem::perms(0755));
  std::filesystem::create_directory_symlink(base.path / "made", base.path / "link");
  std::filesystem::create_directory(base.path / "group");
  std::filesystem::permissions(base.path / "group", std::filesystem::perms(0770));
  for (const char* refused : {"open", "link", "group"}) {
    MeasurementLocks locks = MeasurementLocks::In((base.path / refused).string());
    EXPECT_EQ(locks.Look(0, 50, "/net/a").state, LockLook::State::NoFolder) << refused;
  }
  {
    // Measured all the same, and the answer says it had no lock folder; with one, it says nothing.
    LinuxVolumes refused = Volumes(base.path / "open", [](const std::string&) { return NetworkFigures(); }, 2000ms);
    LinuxVolumes locked = Volumes(base.path / "made", [](const std::string&) { return NetworkFigures(); }, 2000ms);
    const std::uint8_t batch[] = {kD};
    refused.MeasureDrives(batch);
    locked.MeasureDrives(batch);
    EXPECT_EQ(refused.Answer(kD).state, VolumeState::Measured);
    EXPECT_TRUE(refused.Answer(kD).noLockFolder);
    EXPECT_EQ(locked.Answer(kD).state, VolumeState::Measured);
    EXPECT_FALSE(locked.Answer(kD).noLockFolder);
  }
  {
    // A umask that would take the owner's own bits does not make a folder that is refused ever after.
    const mode_t mask = ::umask(0277);
    MeasurementLocks locks = MeasurementLocks::In((base.path / "masked").string());
    const LockLook look = locks.Look(0, 50, "/net/a");
    ::umask(mask);
    EXPECT_EQ(look.state, LockLook::State::Taken);
    struct stat status {};
    ASSERT_EQ(::lstat((base.path / "masked").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
  }
  if (::geteuid() == 0) {
    std::filesystem::create_directory(base.path / "theirs");
    std::filesystem::permissions(base.path / "theirs", std::filesystem::perms(0700));
    ASSERT_EQ(::chown((base.path / "theirs").c_str(), 65534, 65534), 0);
    MeasurementLocks locks = MeasurementLocks::In((base.path / "theirs").string());
    EXPECT_EQ(locks.Look(0, 50, "/net/a").state, LockLook::State::NoFolder) << "another user's folder";
  }
}

// A lock held since longer than the answer time: the volume is not answering, said at once, no child asked.
TEST(MeasurementLocks, AnOldLockMeansNoAnswerAtOnce) {
  testing::TempFolder folder{"brim-locks"};
  OtherRun other(folder.path, MeasurementLocks::Now() - 5000);
  LinuxVolumes volumes = Volumes(folder.path, [](const std::string&) { return NetworkFigures(); }, 1000ms);
  const auto start = Clock::now();
  const std::uint8_t batch[] = {kD};
  volumes.MeasureDrives(batch);
  EXPECT_LT(Clock::now() - start, 500ms) << "no wait for a volume that is known not to answer";
  const VolumeAnswer d = volumes.Answer(kD);
  EXPECT_TRUE(d.drive.mounted);
  EXPECT_EQ(d.state, VolumeState::NoAnswer) << "a child asked would have had figures at once";
  EXPECT_EQ(d.figures.totalBlocks, 0u);
}

// A young lock (another run asking at this moment) is waited for: once it is given up the volume is asked here,
// within this run's own deadline; a holder that keeps it past the answer time means no answer.
TEST(MeasurementLocks, AYoungLockIsWaitedForWithinTheDeadline) {
  {
    testing::TempFolder folder{"brim-locks"};
    OtherRun other(folder.path, MeasurementLocks::Now());
    LinuxVolumes volumes = Volumes(folder.path, [](const std::string&) { return NetworkFigures(); }, 2000ms);
    std::thread release([&other] {
      std::this_thread::sleep_for(150ms);
      other.Release();
    });
    const auto start = Clock::now();
    const std::uint8_t batch[] = {kD};
    volumes.MeasureDrives(batch);
    const auto took = Clock::now() - start;
    release.join();
    EXPECT_GE(took, 150ms) << "asked only once the other run gave the lock up";
    EXPECT_LT(took, 1500ms);
    const VolumeAnswer d = volumes.Answer(kD);
    EXPECT_EQ(d.state, VolumeState::Measured);
    EXPECT_EQ(d.figures.totalBlocks, 90u);
    EXPECT_EQ(d.figures.totalInodes, 10u);
    EXPECT_EQ(d.figures.freeInodes, 5u);
  }
  {
    testing::TempFolder folder{"brim-locks"};
    OtherRun other(folder.path, MeasurementLocks::Now());
    LinuxVolumes volumes = Volumes(folder.path, [](const std::string&) { return NetworkFigures(); }, 300ms);
    const auto start = Clock::now();
    const std::uint8_t batch[] = {kD};
    volumes.MeasureDrives(batch);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 1500ms) << "never longer than the run's own deadline, and a little";
    EXPECT_EQ(volumes.Answer(kD).state, VolumeState::NoAnswer);
  }
}

// Two runs at once: the second puts no question while the first's child is asking (the child holds the lock),
// then asks for itself. The lock goes when the child does.
TEST(MeasurementLocks, TheMeasuringChildHoldsTheLockWhileItAsks) {
  testing::TempFolder folder{"brim-locks"};
  const std::filesystem::path log = folder.path / "asked";
  // Each question is logged with its start and end on the boot clock, from the child that puts it.
  const StatFunction stat = [log](const std::string&) -> std::optional<VolumeStat> {
    const std::int64_t from = MeasurementLocks::Now();
    ::usleep(200'000);
    const std::string line = std::to_string(from) + " " + std::to_string(MeasurementLocks::Now()) + "\n";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
    return NetworkFigures();
  };
  LinuxVolumes first = Volumes(folder.path / "locks", stat, 2000ms);
  LinuxVolumes second = Volumes(folder.path / "locks", stat, 2000ms);
  const std::uint8_t batch[] = {kD};
  std::thread firstRun([&first, &batch] { first.MeasureDrives(batch); });
  while (!LockHeld(folder.path / "locks")) std::this_thread::sleep_for(1ms);
  second.MeasureDrives(batch);
  firstRun.join();
  EXPECT_EQ(first.Answer(kD).state, VolumeState::Measured);
  EXPECT_EQ(second.Answer(kD).state, VolumeState::Measured);
  // The children have answered; the lock goes as soon as they have ended.
  const auto until = Clock::now() + 10s;
  while (LockHeld(folder.path / "locks") && Clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(LockHeld(folder.path / "locks")) << "the lock went with the children";

  std::ifstream file(log);
  std::vector<std::pair<std::int64_t, std::int64_t>> questions;
  for (std::int64_t from = 0, to = 0; file >> from >> to;) questions.emplace_back(from, to);
  ASSERT_EQ(questions.size(), 2u);
  std::sort(questions.begin(), questions.end());
  EXPECT_GE(questions[1].first, questions[0].second) << "the second question only after the first had its answer";
}

// At the process limit no child can be had: the volume is not measured (not the same as a volume that did not
// answer), and the run does not wait. Tried in a process of its own, as nobody where this test runs as root
// (the superuser passes the limit).
TEST(MeasurementLocks, ARefusedForkIsNotMeasured) {
  testing::TempFolder folder{"brim-locks"};
  std::filesystem::permissions(folder.path, std::filesystem::perms(0777));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(11);
    LinuxVolumes volumes = Volumes(folder.path / "locks", [](const std::string&) { return NetworkFigures(); }, 2000ms);
    const auto start = Clock::now();
    const std::uint8_t batch[] = {kD};
    volumes.MeasureDrives(batch);
    if (Clock::now() - start > 1000ms) ::_exit(12);
    const VolumeAnswer d = volumes.Answer(kD);
    if (!d.drive.mounted || d.state != VolumeState::NotMeasured || d.figures.totalBlocks != 0) ::_exit(13);
    ::_exit(LockHeld(folder.path / "locks") ? 14 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10, 11: no limit set; 12: waited; 13: wrong reply; 14: lock kept";
}

// Which lock folder a user gets from the environment: the runtime folder only when it is theirs and private, else
// the cache folder under their own home; a folder that is not theirs, or has other modes, is never used, and no
// other is tried in its place. Root's folder is its own, made where missing and refused when someone else made it.
TEST(MeasurementLocks, EachUserGetsAFolderNobodyElseCanOwn) {
  testing::TempFolder base{"brim-lockdir"};
  ASSERT_EQ(::chmod(base.path.c_str(), 0755), 0);
  const bool root = ::geteuid() == 0;
  const uid_t user = root ? 65534 : ::geteuid();
  const std::filesystem::path& b = base.path;
  MakeFolder(b / "run", 0700, user);
  MakeFolder(b / "run-open", 0755, user);
  MakeFolder(b / "home", 0755, user);
  MakeFolder(b / "cache", 0700, user);
  MakeFolder(b / "cache-group", 0775, user);
  MakeFolder(b / "cache-wide" / "brimwarn", 0755, user);
  ASSERT_EQ(::chown((b / "cache-wide").c_str(), user, user), 0);
  if (root) {
    MakeFolder(b / "run-root", 0700, 0);
    MakeFolder(b / "home-root", 0755, 0);
    MakeFolder(b / "cache-theirs" / "brimwarn", 0700, 0);
    ASSERT_EQ(::chown((b / "cache-theirs").c_str(), user, user), 0);
  }
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::string expected;  // the folder opened, "" for none
    bool needsRoot = false;
  };
  const std::string p = b.string();
  const std::vector<Case> cases = {
      {"the user's runtime folder", {{"XDG_RUNTIME_DIR", p + "/run"}, {"HOME", p + "/home"}}, p + "/run/brimwarn"},
      {"a runtime folder others may look into: the cache",
       {{"XDG_RUNTIME_DIR", p + "/run-open"}, {"XDG_CACHE_HOME", p + "/cache"}}, p + "/cache/brimwarn"},
      {"a runtime folder of root's (sudo): the home's cache",
       {{"XDG_RUNTIME_DIR", p + "/run-root"}, {"HOME", p + "/home"}}, p + "/home/.cache/brimwarn", true},
      {"no runtime folder: ~/.cache, made", {{"HOME", p + "/home"}}, p + "/home/.cache/brimwarn"},
      {"a relative runtime folder is none", {{"XDG_RUNTIME_DIR", "run"}, {"HOME", p + "/home"}},
       p + "/home/.cache/brimwarn"},
      {"a cache folder made in place", {{"XDG_CACHE_HOME", p + "/home/made-cache"}}, p + "/home/made-cache/brimwarn"},
      {"a cache folder others may write to", {{"XDG_CACHE_HOME", p + "/cache-group"}, {"HOME", p + "/home"}}, ""},
      {"a lock folder of other modes", {{"XDG_CACHE_HOME", p + "/cache-wide"}, {"HOME", p + "/home"}}, ""},
      {"a lock folder someone else made", {{"XDG_CACHE_HOME", p + "/cache-theirs"}, {"HOME", p + "/home"}}, "",
       true},
      {"a home that is not the user's", {{"HOME", p + "/home-root"}}, "", true},
      {"no home at all", {}, ""},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;
    const int status = RunAs(user, [&c] {
      const UniqueFd folder = MeasurementLocks::LockFolderOf(::geteuid(), testing::VariablesOf(c.environment));
      return testing::JudgeOwnFolder(folder.Get(), c.expected);
    });
    EXPECT_EQ(status, 0) << c.what << " (1: a folder where none may be used; 2: none; 3: another; 4: its modes)";
  }
  if (!root) return;
  // Root: its own folder in a folder closed to others, never one that another user made first.
  const auto rootFolder = [](const std::string& path) {
    return MeasurementLocks::LockFolderOf(0, [](const char*) { return nullptr; }, path).Valid();
  };
  EXPECT_TRUE(rootFolder(p + "/brimwarn"));
  EXPECT_EQ(RunAs(user, [&p] { return ::mkdir((p + "/run-root-made").c_str(), 0700) == 0 ? 0 : 1; }), 1)
      << "nobody cannot make a folder in root's";
  MakeFolder(b / "open-base", 01777, 0);
  ASSERT_EQ(RunAs(user, [&p] { return ::mkdir((p + "/open-base/brimwarn").c_str(), 0700); }), 0);
  EXPECT_FALSE(rootFolder(p + "/open-base/brimwarn")) << "made by nobody, in a folder anyone may write to";
}

// The lock file: whole before it has its name, gone once its question is answered, and a leftover (a holder gone)
// replaced by a fresh one; a file that another process put under the name is never removed by a holder.
TEST(MeasurementLocks, ALockFileLastsAsLongAsItsQuestion) {
  testing::TempFolder folder{"brim-locks"};
  const std::filesystem::path file = folder.path / MeasurementLocks::FileName(0, 50, "/net/a");
  {
    LinuxVolumes volumes = Volumes(folder.path, [](const std::string&) { return NetworkFigures(); }, 2000ms);
    const std::uint8_t batch[] = {kD};
    volumes.MeasureDrives(batch);
    EXPECT_EQ(volumes.Answer(kD).state, VolumeState::Measured);
    EXPECT_FALSE(std::filesystem::exists(file)) << "removed once the volume answered";
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
  }
  {
    // A leftover with an old time, as a question that hung and ended since leaves it.
    OtherRun leftover(folder.path, MeasurementLocks::Now() - 60000);
    const UniqueFd kept(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    leftover.Release();
    MeasurementLocks locks = MeasurementLocks::In(folder.path.string());
    LockLook look = locks.Look(0, 50, "/net/a");
    ASSERT_EQ(look.state, LockLook::State::Taken);
    struct stat left {};
    ASSERT_EQ(::fstat(kept.Get(), &left), 0);
    EXPECT_EQ(left.st_nlink, 0u) << "the leftover removed, not taken over";
    std::ifstream text(file);
    std::string time;
    std::getline(text, time);
    EXPECT_GT(std::stoll(time), MeasurementLocks::Now() - 1000) << "its time written before it had its name";
    EXPECT_TRUE(LockHeld(folder.path));
    // Another file put under the name since is not this lock's to remove.
    const std::filesystem::path other = folder.path / "other";
    std::ofstream(other) << "x";
    std::filesystem::rename(other, file);
    locks.Remove(std::move(look.lock));
    EXPECT_TRUE(std::filesystem::exists(file)) << "the name no longer held the lock's file";
    std::filesystem::remove(file);
  }
  {
    // A lock held since long is left alone, however old.
    OtherRun holder(folder.path, MeasurementLocks::Now() - 60000);
    MeasurementLocks locks = MeasurementLocks::In(folder.path.string());
    const LockLook look = locks.Look(0, 50, "/net/a");
    EXPECT_EQ(look.state, LockLook::State::Held);
    EXPECT_TRUE(LockHeld(folder.path));
  }
}

// How often the lock file is opened while a run measures D:, seen through inotify on the folder.
int OpensDuringMeasurement(const std::filesystem::path& folder, std::chrono::milliseconds answerTime,
                           std::chrono::milliseconds& took) {
  LinuxVolumes volumes = Volumes(folder, [](const std::string&) { return NetworkFigures(); }, answerTime);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Closes watched too: inotify folds an event into an unread one just like it, and opens alternate with closes.
  EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_OPEN | IN_CLOSE), 0);
  const auto start = Clock::now();
  const std::uint8_t batch[] = {kD};
  volumes.MeasureDrives(batch);
  took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_EQ(volumes.Answer(kD).state, VolumeState::NoAnswer);
  int opens = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & IN_OPEN) && event->len > 0 &&
          std::string(event->name) == MeasurementLocks::FileName(0, 50, "/net/a"))
        ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  return opens;
}

// A question older than twice the answer time is not answering at first sight: one look, no second one a moment
// later. One just past the answer time is looked at again before it counts as not answering.
TEST(MeasurementLocks, AHungQuestionIsKnownAtFirstSightOnlyWhenLongPastTheDeadline) {
  testing::TempFolder folder{"brim-locks"};
  std::chrono::milliseconds took{};
  {
    OtherRun hung(folder.path, MeasurementLocks::Now() - 2100);
    EXPECT_EQ(OpensDuringMeasurement(folder.path, 1000ms, took), 1) << "one look at a lock past twice the deadline";
  }
  {
    OtherRun late(folder.path, MeasurementLocks::Now() - 1500);
    EXPECT_GE(OpensDuringMeasurement(folder.path, 1000ms, took), 2) << "a second look at one near the deadline";
    EXPECT_GE(took, 10ms);
    EXPECT_LT(took, 500ms);
  }
}

// A lock is judged by the answer time it was taken under (--timeout of the run that holds it), not by this run's:
// a run of 1 s finds a question 2.1 s old; taken under 1 s (or by an older program, which does not say) it is
// not answering at first sight, under 5 s it is young and waited for; one 1.5 s old taken under 60 s too.
TEST(MeasurementLocks, ALockIsJudgedByTheAnswerTimeItWasTakenUnder) {
  struct Case {
    const char* what;
    std::int64_t age;
    std::int64_t answerTime;
    bool waitedFor;
  };
  const std::vector<Case> cases = {
      {"an older program's lock", 2100, -1, false},
      {"taken under 1 s", 2100, 1000, false},
      {"taken under 5 s", 2100, 5000, true},
      {"taken under 500 ms", 1100, 500, false},
      {"taken under 60 s", 1500, 60000, true},
  };
  for (const Case& c : cases) {
    testing::TempFolder folder{"brim-locks"};
    OtherRun other(folder.path, MeasurementLocks::Now() - c.age, c.answerTime);
    std::chrono::milliseconds took{};
    const int opens = OpensDuringMeasurement(folder.path, 1000ms, took);
    if (c.waitedFor) {
      EXPECT_GE(opens, 3) << c.what;
    } else {
      EXPECT_EQ(opens, 1) << c.what;
    }
  }
  // What the file says: the start on the first line, as older programs read it, the answer time on the second.
  EXPECT_EQ(MeasurementLocks::TimeText(42, 2000), "00000000000000000042\n2000\n");
  EXPECT_EQ(MeasurementLocks::TimeText(42), "00000000000000000042\n");
}

// The answer time the drive service was given is the one its questions are put under, and the one their locks
// keep: a hung volume's lock, left to its child, says 1000 after SetAnswerTime(1 s).
TEST(MeasurementLocks, ALockKeepsTheAnswerTimeTheDriveServiceWasGiven) {
  testing::TempFolder folder{"brim-locks"};
  LinuxVolumes volumes = Volumes(folder.path, [](const std::string&) -> std::optional<VolumeStat> {
    for (;;) ::pause();  // a server that never answers
  }, 5000ms);
  volumes.SetAnswerTime(std::chrono::seconds(1));
  const auto start = Clock::now();
  const std::uint8_t batch[] = {kD};
  volumes.MeasureDrives(batch);
  EXPECT_LT(Clock::now() - start, 4000ms) << "the deadline is the one set, not the one the service was made with";
  EXPECT_EQ(volumes.Answer(kD).state, VolumeState::NoAnswer);
  std::ifstream text(folder.path / MeasurementLocks::FileName(0, 50, "/net/a"));
  std::string started, answerTime;
  std::getline(text, started);
  std::getline(text, answerTime);
  EXPECT_EQ(answerTime, "1000");
}

}  // namespace
}  // namespace brim::linuxpc
