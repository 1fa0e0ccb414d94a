// The measurement locks that keep the runs of one user from asking a hung volume twice: the folder made safely,
// the lock held by the measuring child for as long as it asks, a young lock waited for and an old one taken for
// no answer at once, and a refused fork told apart from a volume that did not answer.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/LinuxVolumes.h"
#include "platform/linux/MeasurementLocks.h"
#include "tests/support/TempFolder.h"

namespace brim::linuxpc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One network volume, D:, mounted at /net/a from device 0:50.
constexpr std::string_view kTable =
    "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
    "2 1 0:50 / /net/a rw - nfs4 a:/x rw\n";
constexpr std::uint8_t kD = 4;

VolumeStat NetworkFigures() { return VolumeStat{4096, 100, 40, 30, 0, 50, -1, 10, 5}; }

LinuxVolumes Volumes(const std::filesystem::path& locks, StatFunction stat, std::chrono::milliseconds answerTime) {
  const std::string table(kTable);
  return LinuxVolumes([table] { return table; }, "/", [](const std::string&) { return std::nullopt; },
                      std::move(stat), answerTime, MeasurementLocks::In(locks.string()));
}

// Holds the lock of D:'s volume as another run would, with start written into the file.
struct OtherRun {
  int fd = -1;
  OtherRun(const std::filesystem::path& folder, std::int64_t start) {
    const std::filesystem::path file = folder / MeasurementLocks::FileName(0, 50, "/net/a");
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0);
    const std::string time = MeasurementLocks::TimeText(start);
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
  for (const char* refused : {"open", "link"}) {
    MeasurementLocks locks = MeasurementLocks::In((base.path / refused).string());
    EXPECT_EQ(locks.Look(0, 50, "/net/a").state, LockLook::State::Unavailable) << refused;
  }
  if (::geteuid() == 0) {
    std::filesystem::create_directory(base.path / "theirs");
    std::filesystem::permissions(base.path / "theirs", std::filesystem::perms(0700));
    ASSERT_EQ(::chown((base.path / "theirs").c_str(), 65534, 65534), 0);
    MeasurementLocks locks = MeasurementLocks::In((base.path / "theirs").string());
    EXPECT_EQ(locks.Look(0, 50, "/net/a").state, LockLook::State::Unavailable) << "another user's folder";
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

}  // namespace
}  // namespace brim::linuxpc
