// The file services on real files: the Linux file layer in a temporary directory.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <pthread.h>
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dos/FileServices.h"
#include "platform/linux/files/LinuxFiles.h"
#include "tests/support/TempFolder.h"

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

  testing::TempFolder folder_{"brim-files"};
  const fs::path dir = folder_.path;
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
    EXPECT_EQ(services.ExtendedError().fault, FileFault::ReadOnly);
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

// The sweep takes only what a save of this user can have left: a regular file of the copy's name, with one link,
// owned by the saver, or by the saved file's owner when root saves (root gives its copies to that owner). Anybody's
// file of that name in a shared folder stays.
TEST_F(LinuxFilesTest, TheSweepRemovesOnlyTheSaversOwnLeftovers) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    uid_t owner;      // of the leftover; the saver's own uid when root is not running the test
    uid_t fileOwner;  // of BRIMWARN.EXE
    bool linked;      // a second name points at the leftover
    bool removed;
  };
  const uid_t me = ::geteuid();
  std::vector<Case> cases = {
      {".BRIMWARN.EXE.Own123", me, me, false, true},
      {".BRIMWARN.EXE.Link12", me, me, true, false},
  };
  if (root) {
    cases.push_back({".BRIMWARN.EXE.abcdef", 65534, 0, false, false});
    cases.push_back({".BRIMWARN.EXE.Given1", 65534, 65534, false, true});
    cases.push_back({".BRIMWARN.EXE.Other1", 65533, 65534, false, false});
  } else {
    std::printf("[   NOTE   ] not root: the cases of other owners are not run\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "BRIMWARN.EXE", Pattern(1000));
    ASSERT_EQ(::chown((dir / "BRIMWARN.EXE").c_str(), c.fileOwner, static_cast<gid_t>(-1)), 0);
    WriteBytes(dir / c.name, "a leftover");
    ASSERT_EQ(::chown((dir / c.name).c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    if (c.linked) fs::create_hard_link(dir / c.name, dir / "elsewhere");

    EXPECT_EQ(SaveAt("BRIMWARN.EXE", 10, "XYZ"), 0);
    EXPECT_EQ(fs::exists(dir / c.name), !c.removed);
    fs::remove(dir / c.name);
    fs::remove(dir / "elsewhere");
  }
}

// The system calls whose faults decide a save's outcome, each made to fail: the cause and the system's words come
// back. Before the rename the file keeps its bytes; once the rename is made the save stands, and a folder sync that
// fails then is a warning, not a failure. No copy is left either way.
TEST_F(LinuxFilesTest, EachFailedStepOfASaveSaysItsCause) {
  enum class Step { SyncCopy, Rename, SyncFolder };
  struct Case {
    const char* what;
    Step step;
    int error;
    FileFault fault;
  };
  const std::vector<Case> cases = {
      {"the disk fills at the copy's sync", Step::SyncCopy, ENOSPC, FileFault::NoSpace},
      {"the quota is used up at the copy's sync", Step::SyncCopy, EDQUOT, FileFault::NoSpace},
      {"the copy cannot be read back", Step::SyncCopy, EIO, FileFault::Failed},
      {"a sticky folder refuses the rename", Step::Rename, EPERM, FileFault::ReadOnly},
      {"the mount became read-only", Step::Rename, EROFS, FileFault::ReadOnlyVolume},
      {"the folder's sync fails after the rename", Step::SyncFolder, EIO, FileFault::Unconfirmed},
      {"a folder that cannot be synced at all", Step::SyncFolder, EINVAL, FileFault::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir / "BRIMWARN.EXE";
    const ByteString original = Pattern(5000);
    WriteBytes(path, original);
    linuxpc::SaveCalls calls = linuxpc::SaveCalls::System();
    const int error = c.error;
    const auto fail = [error] {
      errno = error;
      return -1;
    };
    if (c.step == Step::SyncCopy) calls.syncCopy = [fail](int) { return fail(); };
    if (c.step == Step::Rename) calls.rename = [fail](int, const char*, const char*) { return fail(); };
    if (c.step == Step::SyncFolder) calls.syncFolder = [fail](int) { return fail(); };
    linuxpc::LinuxFiles faulty{dir.string(), calls};

    const Handle handle = faulty.Open("BRIMWARN.EXE");
    ASSERT_NE(handle, 0);
    ASSERT_TRUE(faulty.Lock(handle));
    ASSERT_TRUE(faulty.Seek(handle, 100));
    const ByteString text = "NEW";
    ASSERT_TRUE(faulty.Write(handle, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    const FileStatus closed = faulty.Close(handle);
    EXPECT_EQ(closed.fault, c.fault);
    EXPECT_EQ(closed.detail, c.fault == FileFault::None ? "" : std::strerror(c.error));

    ByteString written = original;
    written.replace(100, 3, text);
    EXPECT_EQ(Difference(ReadBytes(path), closed.Done() ? written : original), "");
    EXPECT_EQ(Names(dir), std::set<std::string>{"BRIMWARN.EXE"}) << "no copy is left";
  }
}

// A save lock that another save keeps far longer than a save takes is given up, and said as such.
TEST_F(LinuxFilesTest, ALockKeptLongerThanASaveTakesIsLockBusy) {
  WriteBytes(dir / "BRIMWARN.EXE", Pattern(1000));
  const int other = ::open((dir / "BRIMWARN.EXE").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  const Handle handle = files.Open("BRIMWARN.EXE");
  ASSERT_NE(handle, 0);
  EXPECT_EQ(files.Lock(handle).fault, FileFault::LockBusy);
  EXPECT_TRUE(files.Close(handle));
  ::close(other);
}

// The save's conditions are checked on the copy itself: the bytes that the writes are based on as the copy has them,
// and the finished copy as it will be renamed.
TEST_F(LinuxFilesTest, TheConditionsOfASaveAreCheckedOnTheCopy) {
  const fs::path path = dir / "BRIMWARN.EXE";
  const ByteString original = Pattern(50000);
  struct Case {
    const char* what;
    ByteString expected;       // what the save expects at 100
    std::uint64_t largest;
    bool checkPasses;
    FileFault outcome;
  };
  const std::vector<Case> cases = {
      {"all hold", original.substr(100, 3), 50000, true, FileFault::None},
      {"another save came between", "zzz", 50000, true, FileFault::Changed},
      {"the check refuses the copy", original.substr(100, 3), 50000, false, FileFault::Refused},
      {"the file is larger than a save copies", original.substr(100, 3), 49999, true, FileFault::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path, original);
    bool checked = false;
    ByteString seenByCheck;
    const Handle handle = files.Open("BRIMWARN.EXE");
    ASSERT_NE(handle, 0);
    ASSERT_TRUE(files.Lock(handle));
    ASSERT_TRUE(files.Seek(handle, 100));
    ASSERT_TRUE(files.Expect(handle, std::span(reinterpret_cast<const std::uint8_t*>(c.expected.data()), c.expected.size())));
    ASSERT_TRUE(files.Require(handle, c.largest, [&](const CopyReader& copy) {
      checked = true;
      std::vector<std::uint8_t> all(60000);
      const std::size_t n = copy(0, all);
      seenByCheck.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
      std::uint8_t past = 0;
      EXPECT_EQ(copy(n, std::span(&past, 1)), 0u) << "the copy ends where its reader says";
      return c.checkPasses;
    }));
    const ByteString text = "NEW";
    ASSERT_TRUE(files.Write(handle, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    EXPECT_EQ(files.Close(handle).fault, c.outcome);

    ByteString written = original;
    written.replace(100, 3, "NEW");
    EXPECT_EQ(Difference(ReadBytes(path), c.outcome == FileFault::None ? written : original), "");
    EXPECT_EQ(Names(dir), std::set<std::string>{"BRIMWARN.EXE"}) << "no copy is left";
    if (c.largest >= original.size() && c.expected == original.substr(100, 3)) {
      EXPECT_TRUE(checked);
      EXPECT_EQ(Difference(seenByCheck, written), "") << "the check reads the finished copy";
    } else {
      EXPECT_FALSE(checked) << "a save refused before its copy was finished checks nothing";
    }
  }
}

// The bytes checked are the bytes renamed: a file changed after the lock was taken (cut short, grown, or written,
// which gives it a new modification time) is not saved, even where the changed file would pass every check.
TEST_F(LinuxFilesTest, AFileChangedAfterTheLockIsNotSaved) {
  const fs::path path = dir / "BRIMWARN.EXE";
  const ByteString original = Pattern(50000);
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
  const std::vector<Case> cases = {
      {"cut short", [&] { fs::resize_file(path, 40000); }},
      {"grown", [&] { fs::resize_file(path, 60000); }},
      {"only its time changed", [&] { ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path, original);
    const Handle handle = services.FileOpen("BRIMWARN.EXE");
    ErrorFlag error = -1;
    services.FileLock(handle, error);
    ASSERT_EQ(error, 0);
    c.change();
    const ByteString changed = ReadBytes(path);
    services.FileSeek(handle, 100, error);
    services.FileWrite(handle, "NEW", error);
    services.FileClose(handle, error);
    EXPECT_EQ(error, -1);
    EXPECT_EQ(Difference(ReadBytes(path), changed), "");
    EXPECT_EQ(Names(dir), std::set<std::string>{"BRIMWARN.EXE"});
  }
}

// Every step of a save goes through the folder handle taken with the lock: a folder swapped for a link to another
// one afterwards does not send the copy, the rename or the clean-up there.
TEST_F(LinuxFilesTest, ASwappedFolderNeverReceivesTheSave) {
  const fs::path work = dir / "work";
  const fs::path victim = dir / "victim";
  fs::create_directory(work);
  fs::create_directory(victim);
  const ByteString ours = Pattern(50000);
  const ByteString theirs = Pattern(40000);
  WriteBytes(work / "BRIMWARN.EXE", ours);
  WriteBytes(victim / "BRIMWARN.EXE", theirs);
  WriteBytes(victim / ".BRIMWARN.EXE.Abc123", "a leftover that is not ours to remove");

  struct Case {
    const char* what;
    bool nameSwapped;  // the name, rather than the folder, now leads to the victim's file
  };
  for (const Case c : {Case{"folder", false}, Case{"name", true}}) {
    SCOPED_TRACE(c.what);
    linuxpc::LinuxFiles workFiles{work.string()};
    FileServices workServices{workFiles};
    const Handle handle = workServices.FileOpen("BRIMWARN.EXE");
    ErrorFlag error = -1;
    workServices.FileLock(handle, error);
    ASSERT_EQ(error, 0);
    fs::path real = work;
    if (c.nameSwapped) {
      fs::rename(work / "BRIMWARN.EXE", work / "KEPT.EXE");
      fs::create_symlink(victim / "BRIMWARN.EXE", work / "BRIMWARN.EXE");
    } else {
      real = dir / "work.real";
      fs::rename(work, real);
      fs::create_directory_symlink(victim, work);
    }
    workServices.FileSeek(handle, 100, error);
    workServices.FileWrite(handle, "NEW", error);
    workServices.FileClose(handle, error);

    EXPECT_EQ(Difference(ReadBytes(victim / "BRIMWARN.EXE"), theirs), "");
    EXPECT_EQ(Names(victim), (std::set<std::string>{"BRIMWARN.EXE", ".BRIMWARN.EXE.Abc123"}));
    if (c.nameSwapped) {
      EXPECT_EQ(error, -1) << "the name no longer holds the locked file";
      EXPECT_EQ(Difference(ReadBytes(work / "KEPT.EXE"), ours), "");
      fs::remove(work / "BRIMWARN.EXE");
      fs::rename(work / "KEPT.EXE", work / "BRIMWARN.EXE");
    } else {
      // The locked file is still under its name in the folder the handle holds: that is where the save goes.
      EXPECT_EQ(error, 0);
      ByteString expected = ours;
      expected.replace(100, 3, "NEW");
      EXPECT_EQ(Difference(ReadBytes(real / "BRIMWARN.EXE"), expected), "");
      EXPECT_EQ(Names(real), std::set<std::string>{"BRIMWARN.EXE"});
      fs::remove(work);
      fs::rename(real, work);
      WriteBytes(work / "BRIMWARN.EXE", ours);
    }
  }
}

// While a save's copy exists, the signals that end the program wait: a SIGTERM then ends it only after the copy has
// been renamed or removed. Before and after, they are as the caller had them.
TEST_F(LinuxFilesTest, EndingSignalsWaitWhileTheCopyExists) {
  WriteBytes(dir / "BRIMWARN.EXE", Pattern(50000));
  const auto blocked = [] {
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    std::vector<int> held;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ})
      if (sigismember(&mask, signal) == 1) held.push_back(signal);
    return held;
  };
  const std::vector<int> all = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
  ASSERT_EQ(blocked(), std::vector<int>{});
  for (const bool passes : {true, false}) {
    std::vector<int> duringCheck;
    const Handle handle = files.Open("BRIMWARN.EXE");
    ASSERT_TRUE(files.Lock(handle));
    ASSERT_TRUE(files.Require(handle, 1 << 20, [&](const CopyReader&) {
      duringCheck = blocked();
      return passes;
    }));
    const std::uint8_t byte = 'x';
    ASSERT_TRUE(files.Write(handle, std::span(&byte, 1)));
    EXPECT_EQ(files.Close(handle).Done(), passes);
    EXPECT_EQ(duringCheck, all);
    EXPECT_EQ(blocked(), std::vector<int>{}) << "the caller's mask is back";
    EXPECT_EQ(Names(dir), std::set<std::string>{"BRIMWARN.EXE"});
  }
}

// Writes are collected, not the file: a handle reads its own writes over the file, a write past the end extends it
// with zeros, and the later of two overlapping writes wins.
TEST_F(LinuxFilesTest, AHandleReadsItsWritesOverTheFile) {
  WriteBytes(dir / "DATA.BIN", "ABCDEFGH");
  const Handle handle = services.FileOpen("DATA.BIN");
  ErrorFlag error = -1;
  services.FileSeek(handle, 2, error);
  services.FileWrite(handle, "xyz", error);
  services.FileSeek(handle, 3, error);
  services.FileWrite(handle, "Q", error);
  services.FileSeek(handle, 10, error);
  services.FileWrite(handle, "end", error);
  std::string back(16, '.');
  services.FileSeek(handle, 0, error);
  std::size_t count = 0;
  services.FileRead(handle, std::span(reinterpret_cast<std::uint8_t*>(back.data()), back.size()), count, error);
  EXPECT_EQ(count, 13u);
  EXPECT_EQ(back, ByteString("ABxQzFGH\0\0end...", 16));
  services.FileClose(handle, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ReadBytes(dir / "DATA.BIN"), ByteString("ABxQzFGH\0\0end", 13));
}

}  // namespace
}  // namespace brim

namespace brim {
namespace {

// Whose list a user may not write, and why, as the save says it: root's shared list is RootOnly (only root may change
// it), another user's file and a file without a write bit are ReadOnly. Saved by a user in a child of its own.
TEST(LinuxFilesCauses, AListTheUserMayNotWriteSaysWhoseItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root";
  constexpr uid_t kUser = 65534;
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    FileFault fault;
  };
  const std::vector<Case> cases = {
      {"root's list", 0, 0644, FileFault::RootOnly},
      {"another user's list", 4242, 0644, FileFault::ReadOnly},
      {"the user's own list without a write bit", kUser, 0444, FileFault::ReadOnly},
      {"the user's own list", kUser, 0644, FileFault::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder folder{"brim-causes"};
    const fs::path dir = folder.path;
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const fs::path path = dir / "BRIMWARN.EXE";
    WriteBytes(path, Pattern(5000), c.mode);
    ASSERT_EQ(::chown(path.c_str(), c.owner, 0), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0) ::_exit(100);
      linuxpc::LinuxFiles files{dir.string()};
      const Handle handle = files.Open("BRIMWARN.EXE");
      if (handle == 0) ::_exit(101);
      const std::uint8_t byte = 'X';
      if (!files.Write(handle, std::span(&byte, 1))) ::_exit(102);
      ::_exit(static_cast<int>(files.Close(handle).fault));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(c.fault));
    EXPECT_EQ(ReadBytes(path)[0] == 'X', c.fault == FileFault::None);
  }
}

}  // namespace
}  // namespace brim

namespace brim {
namespace {

// The folder is the program's from the start, by its descriptor: moved to another path meanwhile (as a folder above
// it may be renamed, or hang), its file is still read, saved and named, by the kernel's name for it now.
TEST(LinuxFilesFolder, EveryNameIsLookedUpFromTheFolderHeldAtStart) {
  testing::TempFolder folder{"brim-held"};
  const fs::path base = fs::canonical(folder.path);
  fs::create_directory(base / "was");
  WriteBytes(base / "was" / "BRIMWARN.EXE", Pattern(5000));
  linuxpc::LinuxFiles files{(base / "was").string()};
  fs::rename(base / "was", base / "now");
  EXPECT_EQ(files.TrueName("BRIMWARN.EXE"), (base / "now" / "BRIMWARN.EXE").string());
  EXPECT_EQ(files.PathOf("BRIMWARN.EXE"), (base / "was" / "BRIMWARN.EXE").string()) << "as the messages name it";
  const Handle handle = files.Open("BRIMWARN.EXE");
  ASSERT_NE(handle, 0);
  ASSERT_TRUE(files.Lock(handle));
  ASSERT_TRUE(files.Seek(handle, 10));
  const std::uint8_t byte = 'Z';
  ASSERT_TRUE(files.Write(handle, std::span(&byte, 1)));
  EXPECT_TRUE(files.Close(handle));
  EXPECT_EQ(ReadBytes(base / "now" / "BRIMWARN.EXE")[10], 'Z');
  EXPECT_EQ(files.TrueName("MISSING.EXE"), "");
}

}  // namespace
}  // namespace brim
