// The file services on real files: the Linux file layer in a temporary directory.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dos/FileServices.h"
#include "platform/linux/LinuxFiles.h"

namespace brim {
namespace {

namespace fs = std::filesystem;

using ByteString = std::string;

ByteString Pattern(std::size_t size) {
  ByteString bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

void WriteBytes(const fs::path& path, const ByteString& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

ByteString ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteString(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Names(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

// Where two file images first differ, so that a failure names a position instead of printing megabytes.
std::string Difference(const ByteString& actual, const ByteString& expected) {
  if (actual == expected) return "";
  if (actual.size() != expected.size())
    return "size " + std::to_string(actual.size()) + " instead of " + std::to_string(expected.size());
  std::size_t at = 0;
  while (actual[at] == expected[at]) ++at;
  return "first difference at byte " + std::to_string(at);
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Sets the immutable flag on a file (root on a file system that has the flag) and clears it again at the end,
// so that the directory can be removed.
class ImmutableFlag {
 public:
  explicit ImmutableFlag(const fs::path& path) : path_(path) {}
  ImmutableFlag(const ImmutableFlag&) = delete;
  ImmutableFlag& operator=(const ImmutableFlag&) = delete;
  ~ImmutableFlag() { Clear(); }
  bool Set() { return set_ = Change(true); }
  void Clear() {
    if (set_) Change(false);
    set_ = false;
  }

 private:
  bool Change(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  fs::path path_;
  bool set_ = false;
};

// A fresh directory for each test, removed afterwards.
class LinuxFilesTest : public ::testing::Test {
 protected:
  static fs::path MakeDirectory() {
    std::string name = (fs::temp_directory_path() / "brim-files.XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return name;
  }
  ~LinuxFilesTest() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // Writes text at position through the file services and closes the file; the close's flag.
  ErrorFlag SaveAt(const std::string& name, std::int32_t position, const std::string& text) {
    const Handle handle = services.FileOpen(name);
    EXPECT_NE(handle, 0) << name;
    ErrorFlag error = -1;
    services.FileSeek(handle, position, error);
    EXPECT_EQ(error, 0);
    services.FileWrite(handle, text, error);
    EXPECT_EQ(error, 0);
    services.FileClose(handle, error);
    return error;
  }

  fs::path dir = MakeDirectory();
  linuxpc::LinuxFiles files{dir.string()};
  FileServices services{files};
};

TEST_F(LinuxFilesTest, FileExistsMatchesFilesButNotDirectories) {
  WriteBytes(dir / "BRIMWARN.EXE", "x");
  WriteBytes(dir / std::string(64, 'N'), "x");
  WriteBytes(dir / std::string(65, 'N'), "x");
  WriteBytes(dir / ".hidden", "x", 0400);
  fs::create_directory(dir / "SUBDIR");
  WriteBytes(dir / "SUBDIR" / "INNER.TXT", "x");
  fs::create_directory(dir / "ONLYDIR.D");
  fs::create_symlink("BRIMWARN.EXE", dir / "LINK.EXE");
  fs::create_symlink("MISSING", dir / "DANGLING");
  fs::create_directory_symlink("SUBDIR", dir / "DIRLINK");

  struct Case {
    std::string spec;
    std::int16_t expected;
  };
  const std::vector<Case> cases = {
      {"BRIMWARN.EXE", -1},
      {std::string(64, 'N'), -1},
      {std::string(65, 'N'), 0},  // exists, but longer than a name may be
      {"SUBDIR", 0},
      {"DIRLINK", 0},
      {".hidden", -1},  // hidden and read-only both match
      {"LINK.EXE", -1},
      {"DANGLING", 0},
      {"NOPE", 0},
      {"BRIM?ARN.EXE", -1},
      {"*.EXE", -1},
      {"*.D", 0},  // only a directory matches
      {"NOPE*", 0},
      {"brimwarn.exe", 0},
      {"SUBDIR/INNER.TXT", -1},
      {"SUBDIR/*.TXT", -1},
      {"SUBDIR/", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(services.FileExists(c.spec), c.expected) << c.spec;

  EXPECT_NE(services.FileOpen(std::string(64, 'N')), 0);
  EXPECT_EQ(services.FileOpen(std::string(65, 'N')), 0);
}

TEST_F(LinuxFilesTest, TheAttributeMaskDecidesOnDirectoriesAndHiddenFiles) {
  WriteBytes(dir / ".hidden", "x");
  fs::create_directory(dir / "SUBDIR");
  struct Case {
    std::string spec;
    std::uint16_t mask;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"SUBDIR", kAttrDirectory, true}, {"SUB*", kAttrDirectory, true}, {"SUBDIR", kAttrArchive, false},
      {".hidden", 0, false},           {".hidden", kAttrHidden, true}, {".h*", 0, false},
      {".h*", kAttrHidden, true},      {"*", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(files.FindFirst(c.spec, c.mask), c.expected) << c.spec << " " << c.mask;
}

TEST_F(LinuxFilesTest, OpenGivesHandlesFromFiveAndNeverForADirectoryOrAMissingFile) {
  WriteBytes(dir / "A.BIN", "a");
  fs::create_directory(dir / "SUBDIR");
  EXPECT_EQ(services.FileOpen("MISSING"), 0);
  EXPECT_EQ(services.FileOpen("SUBDIR"), 0);
  EXPECT_FALSE(fs::exists(dir / "MISSING"));  // nothing is created

  const Handle first = services.FileOpen("A.BIN");
  const Handle second = services.FileOpen("A.BIN");
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 6);
  ErrorFlag error = -1;
  services.FileClose(first, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(services.FileOpen("A.BIN"), 5);
  services.FileClose(first, error);
  services.FileClose(first, error);
  EXPECT_EQ(error, -1);  // already closed
}

TEST_F(LinuxFilesTest, AShortReadKeepsTheRestOfTheBufferAndASeekPastTheEndReadsNothing) {
  WriteBytes(dir / "DATA.BIN", "ABCDE");
  const Handle handle = services.FileOpen("DATA.BIN");
  ErrorFlag error = -1;
  services.FileSeek(handle, 3, error);
  EXPECT_EQ(error, 0);
  std::string buffer = "xyz";
  services.FileRead(handle, buffer, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(buffer, "DEz");

  services.FileSeek(handle, 1000, error);
  EXPECT_EQ(error, 0);
  buffer = "qq";
  error = -1;
  services.FileRead(handle, buffer, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(buffer, "qq");

  services.FileSeek(handle, -1, error);
  EXPECT_EQ(error, -1);
  services.FileClose(handle, error);
  EXPECT_EQ(error, 0);
}

TEST_F(LinuxFilesTest, ASaveReplacesExactlyTheWrittenBytesAtCloseAndKeepsLengthAndMode) {
  const ByteString original = Pattern(50000);
  WriteBytes(dir / "BRIMWARN.EXE", original, 0751);
  // Root can give the file to another owner, whom the new copy must keep; anyone else keeps their own.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((dir / "BRIMWARN.EXE").c_str(), 65534, 65534), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat((dir / "BRIMWARN.EXE").c_str(), &before), 0);

  const Handle handle = services.FileOpen("BRIMWARN.EXE");
  ErrorFlag error = -1;
  services.FileSeek(handle, 44486, error);
  services.FileWrite(handle, "A50", error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Difference(ReadBytes(dir / "BRIMWARN.EXE"), original), "") << "nothing is written before the close";
  std::string back = "   ";
  services.FileSeek(handle, 44485, error);
  services.FileRead(handle, back, error);
  EXPECT_EQ(back, original.substr(44485, 1) + "A5") << "the handle reads its own writes";
  services.FileClose(handle, error);
  EXPECT_EQ(error, 0);

  ByteString expected = original;
  expected.replace(44486, 3, "A50");
  EXPECT_EQ(Difference(ReadBytes(dir / "BRIMWARN.EXE"), expected), "");
  EXPECT_EQ(ModeOf(dir / "BRIMWARN.EXE"), 0751u);
  struct stat after {};
  ASSERT_EQ(::stat((dir / "BRIMWARN.EXE").c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(Names(dir), std::set<std::string>{"BRIMWARN.EXE"}) << "no temporary copy is left";
}

TEST_F(LinuxFilesTest, ACloseWithoutWritesLeavesTheFileItself) {
  WriteBytes(dir / "BRIMWARN.EXE", Pattern(100));
  struct stat before {};
  ::stat((dir / "BRIMWARN.EXE").c_str(), &before);
  const Handle handle = services.FileOpen("BRIMWARN.EXE");
  std::string buffer = "abc";
  ErrorFlag error = -1;
  services.FileRead(handle, buffer, error);
  services.FileClose(handle, error);
  EXPECT_EQ(error, 0);
  struct stat after {};
  ::stat((dir / "BRIMWARN.EXE").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// The file's own protection: its mode, or the immutable flag (which open refuses with EPERM, even to root).
// Either way the list is still read, and a save reports failure without going around the protection.
TEST_F(LinuxFilesTest, AProtectedFileIsReadButNeverReplaced) {
  struct Case {
    const char* protection;
    mode_t mode;
    bool immutable;
  };
  const std::vector<Case> cases = {{"mode 0444", 0444, false}, {"immutable", 0644, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protection);
    const fs::path path = dir / "BRIMWARN.EXE";
    const ByteString original = Pattern(50000);
    WriteBytes(path, original, c.mode);
    ImmutableFlag flag(path);
    if (c.immutable && !flag.Set()) {
      std::printf("[   NOTE   ] %s: cannot set the immutable flag here; case not run\n", c.protection);
      continue;
    }

    const Handle handle = services.FileOpen("BRIMWARN.EXE");
    ASSERT_NE(handle, 0);
    ErrorFlag error = -1;
    services.FileSeek(handle, 44486, error);
    std::string slot = "   ";
    services.FileRead(handle, slot, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(slot, original.substr(44486, 3));
    services.FileClose(handle, error);
    EXPECT_EQ(error, 0);

    EXPECT_EQ(SaveAt("BRIMWARN.EXE", 44486, "A50"), -1);
    EXPECT_EQ(Difference(ReadBytes(path), original), "");
    EXPECT_EQ(ModeOf(path), c.mode);
    EXPECT_EQ(Names(dir), std::set<std::string>{"BRIMWARN.EXE"});
    flag.Clear();
    fs::remove(path);
  }
}

TEST_F(LinuxFilesTest, ASaveThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
  fs::create_directory(dir / "store");
  const ByteString original = Pattern(50000);
  WriteBytes(dir / "store" / "real.exe", original, 0700);
  fs::create_symlink("store/real.exe", dir / "BRIMWARN.EXE");

  EXPECT_EQ(SaveAt("BRIMWARN.EXE", 10, "XYZ"), 0);

  ByteString expected = original;
  expected.replace(10, 3, "XYZ");
  EXPECT_EQ(Difference(ReadBytes(dir / "store" / "real.exe"), expected), "");
  ASSERT_TRUE(fs::is_symlink(dir / "BRIMWARN.EXE"));
  EXPECT_EQ(fs::read_symlink(dir / "BRIMWARN.EXE"), "store/real.exe");
  EXPECT_EQ(ModeOf(dir / "store" / "real.exe"), 0700u);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"BRIMWARN.EXE", "store"}));
  EXPECT_EQ(Names(dir / "store"), std::set<std::string>{"real.exe"});
}

// Linux refuses to open a running program's file for writing; the save goes around that refusal only.
TEST_F(LinuxFilesTest, ASaveWhileTheFileIsARunningProgramChangesOnlyTheWrittenBytes) {
  const fs::path program = dir / "BRIMWARN.EXE";
  fs::copy_file("/bin/sleep", program);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const ByteString original = ReadBytes(program);
  ASSERT_GT(original.size(), 2000u);

  // The pipe closes on a successful exec, so its end tells that the program runs from the file.
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  std::string arg0 = "sleep", arg1 = "5";
  char* const argv[] = {arg0.data(), arg1.data(), nullptr};
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    ::execv(program.c_str(), argv);
    const int why = errno;
    (void)!::write(ready[1], &why, sizeof why);
    ::_exit(127);
  }
  ::close(ready[1]);
  int execError = 0;
  const ssize_t got = ::read(ready[0], &execError, sizeof execError);
  ::close(ready[0]);
  auto reap = [pid] {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  };
  if (got != 0) {
    reap();
    GTEST_SKIP() << "cannot run a program from " << dir << " (errno " << execError << ")";
  }

  const int probe = ::open(program.c_str(), O_WRONLY);
  if (probe >= 0) {
    ::close(probe);
    reap();
    GTEST_SKIP() << "this kernel lets a running program's file be written";
  }
  EXPECT_EQ(errno, ETXTBSY);

  const ErrorFlag saved = SaveAt("BRIMWARN.EXE", 1000, "XYZ");
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the running program goes on";
  reap();

  EXPECT_EQ(saved, 0);
  ByteString expected = original;
  expected.replace(1000, 3, "XYZ");
  EXPECT_EQ(Difference(ReadBytes(program), expected), "");
  EXPECT_EQ(ModeOf(program), 0755u);
  EXPECT_EQ(Names(dir), std::set<std::string>{"BRIMWARN.EXE"});
}

// A save that took the lock reads the file that the name now holds, even when another save renamed a new one over
// the file it opened; a save without the lock never puts its copy over a file it did not read.
TEST_F(LinuxFilesTest, ALockedHandleWorksOnTheFileTheNameHoldsNow) {
  const fs::path path = dir / "BRIMWARN.EXE";
  WriteBytes(path, Pattern(50000));
  linuxpc::LinuxFiles otherFiles{dir.string()};
  FileServices other{otherFiles};

  const Handle locked = services.FileOpen("BRIMWARN.EXE");
  const Handle unlocked = services.FileOpen("BRIMWARN.EXE");
  const Handle meanwhile = other.FileOpen("BRIMWARN.EXE");
  ErrorFlag error = -1;
  other.FileSeek(meanwhile, 100, error);
  other.FileWrite(meanwhile, "NEW", error);
  other.FileClose(meanwhile, error);
  ASSERT_EQ(error, 0);

  services.FileLock(locked, error);
  ASSERT_EQ(error, 0);
  std::string seen = "   ";
  services.FileSeek(locked, 100, error);
  services.FileRead(locked, seen, error);
  EXPECT_EQ(seen, "NEW");
  services.FileSeek(locked, 200, error);
  services.FileWrite(locked, "TOO", error);
  services.FileClose(locked, error);
  EXPECT_EQ(error, 0);

  services.FileSeek(unlocked, 300, error);
  services.FileWrite(unlocked, "OLD", error);
  services.FileClose(unlocked, error);
  EXPECT_EQ(error, -1) << "its bytes come from a file that has been replaced";

  ByteString expected = Pattern(50000);
  expected.replace(100, 3, "NEW");
  expected.replace(200, 3, "TOO");
  EXPECT_EQ(Difference(ReadBytes(path), expected), "");
  EXPECT_EQ(Names(dir), std::set<std::string>{"BRIMWARN.EXE"});
}

TEST_F(LinuxFilesTest, TheLockKeepsASecondSaveWaitingUntilTheFirstHasReplacedTheFile) {
  const fs::path path = dir / "BRIMWARN.EXE";
  WriteBytes(path, Pattern(50000));
  const Handle first = services.FileOpen("BRIMWARN.EXE");
  ErrorFlag error = -1;
  services.FileLock(first, error);
  ASSERT_EQ(error, 0);

  std::atomic<bool> secondLocked = false;
  std::string secondSaw = "   ";
  std::thread second([&] {
    linuxpc::LinuxFiles otherFiles{dir.string()};
    FileServices other{otherFiles};
    const Handle handle = other.FileOpen("BRIMWARN.EXE");
    ErrorFlag otherError = -1;
    other.FileLock(handle, otherError);
    secondLocked = otherError == 0;
    other.FileSeek(handle, 100, otherError);
    other.FileRead(handle, secondSaw, otherError);
    other.FileClose(handle, otherError);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(secondLocked) << "two saves held the lock at once";
  services.FileSeek(first, 100, error);
  services.FileWrite(first, "ONE", error);
  services.FileClose(first, error);
  EXPECT_EQ(error, 0);
  second.join();
  EXPECT_TRUE(secondLocked);
  EXPECT_EQ(secondSaw, "ONE") << "the second save reads what the first one saved";
}

// Every save holds a lock on its own copy until the copy has its final name: the clean-up of leftovers takes
// only copies whose lock it can have.
TEST_F(LinuxFilesTest, ASaveRemovesLeftoverCopiesThatNobodyHolds) {
  WriteBytes(dir / "BRIMWARN.EXE", Pattern(1000));
  WriteBytes(dir / ".BRIMWARN.EXE.Abc123", "left by a killed save");
  WriteBytes(dir / ".BRIMWARN.EXE.Held99", "a save in flight");
  WriteBytes(dir / ".BRIMWARN.EXE.notours", "another name");
  const int held = ::open((dir / ".BRIMWARN.EXE.Held99").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_EQ(SaveAt("BRIMWARN.EXE", 10, "XYZ"), 0);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"BRIMWARN.EXE", ".BRIMWARN.EXE.Held99", ".BRIMWARN.EXE.notours"}));
  ::close(held);
  EXPECT_EQ(SaveAt("BRIMWARN.EXE", 10, "ABC"), 0);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"BRIMWARN.EXE", ".BRIMWARN.EXE.notours"}));
}

}  // namespace
}  // namespace brim
