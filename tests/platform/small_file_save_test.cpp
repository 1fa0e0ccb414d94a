// The small-file save on real files: the whole file or nothing under its name, with the mode asked, no copy left
// behind by a failed step, a file size limit or an ending signal.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/UniqueFd.h"
#include "platform/linux/files/SmallFileSave.h"
#include "tests/support/TempFolder.h"

namespace brim {
namespace {

namespace fs = std::filesystem;

using testing::FileBytes;

void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::vector<int> HeldSignals() {
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  std::vector<int> held;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGXFSZ})
    if (sigismember(&mask, signal) == 1) held.push_back(signal);
  return held;
}

// A call that fails with error, as the system's calls do.
int Fail(int error) {
  errno = error;
  return -1;
}

class SmallFileSaveTest : public ::testing::Test {
 protected:
  FileStatus Save(std::string_view name, std::string_view bytes, mode_t mode,
                  const linuxpc::SaveCalls& calls = linuxpc::SaveCalls::System()) {
    return linuxpc::SaveSmallFile(folderFd.Get(), name, bytes, mode, calls);
  }

  testing::TempFolder temp{"brim-small-save"};
  const fs::path dir = temp.path;
  linuxpc::UniqueFd folderFd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
};

// Whatever stood under the name, the name then holds exactly the bytes, as a regular file of the mode asked (the
// umask has no say), and the folder holds nothing else; a link is replaced, never written through.
TEST_F(SmallFileSaveTest, TheNameHoldsExactlyTheBytesWithTheModeAsked) {
  struct Case {
    const char* what;
    std::string before;  // "": nothing; "link": a link to a file outside; else a file of these bytes, mode 0600
    std::string bytes;
    mode_t mode;
  };
  const std::vector<Case> cases = {
      {"a new file", "", "# TYPE brimwarn_up gauge\nbrimwarn_up 1\n", 0644},
      {"over a longer file of another mode", std::string(5000, 'x'), "short\n", 0644},
      {"over a file, private", "old\n", "new\n", 0600},
      {"an empty file", "old\n", "", 0640},
      {"over a link", "link", "through no link\n", 0644},
  };
  testing::TempFolder outside{"brim-small-save-outside"};
  const fs::path linked = outside.path / "target";
  const mode_t umask = ::umask(077);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir / "state";
    fs::remove(path);
    WriteBytes(linked, "target\n");
    if (c.before == "link") {
      fs::create_symlink(linked, path);
    } else if (!c.before.empty()) {
      WriteBytes(path, c.before);
      ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    }
    const FileStatus saved = Save("state", c.bytes, c.mode);
    EXPECT_EQ(saved.fault, FileFault::None) << saved.detail;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(FileBytes(path), c.bytes);
    EXPECT_EQ(FileBytes(linked), "target\n");
    EXPECT_EQ(Names(dir), std::set<std::string>{"state"});
    EXPECT_EQ(HeldSignals(), std::vector<int>{}) << "the caller's signal mask is back";
  }
  ::umask(umask);
}

// Each step whose fault decides the outcome, made to fail, and names that are no entry of the folder: the cause
// comes back and the old file stays whole; once the rename is made the save stands, and a folder sync that fails
// then makes it unconfirmed. No copy is left either way.
TEST_F(SmallFileSaveTest, AFailedStepSaysItsCauseAndLeavesTheOldFile) {
  enum class Step { None, SyncCopy, Rename, SyncFolder };
  struct Case {
    const char* what;
    std::string name;
    Step step;
    int error;
    FileFault fault;
  };
  const std::vector<Case> cases = {
      {"the disk fills at the copy's sync", "state", Step::SyncCopy, ENOSPC, FileFault::NoSpace},
      {"the copy cannot be written out", "state", Step::SyncCopy, EIO, FileFault::Failed},
      {"a sticky folder refuses the rename", "state", Step::Rename, EPERM, FileFault::ReadOnly},
      {"the folder's sync fails after the rename", "state", Step::SyncFolder, EIO, FileFault::Unconfirmed},
      {"a folder that cannot be synced at all", "state", Step::SyncFolder, EINVAL, FileFault::None},
      {"a folder stands under the name", "taken", Step::None, EISDIR, FileFault::Failed},
      {"a path, not a name", "sub/state", Step::None, EINVAL, FileFault::Failed},
      {"the folder itself", "..", Step::None, EINVAL, FileFault::Failed},
      {"no name", "", Step::None, EINVAL, FileFault::Failed},
  };
  fs::create_directory(dir / "taken");
  fs::create_directory(dir / "sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir / "state", "old\n");
    linuxpc::SaveCalls calls = linuxpc::SaveCalls::System();
    const int error = c.error;
    if (c.step == Step::SyncCopy) calls.syncCopy = [error](int) { return Fail(error); };
    if (c.step == Step::Rename) calls.rename = [error](int, const char*, const char*) { return Fail(error); };
    if (c.step == Step::SyncFolder) calls.syncFolder = [error](int) { return Fail(error); };

    const FileStatus saved = Save(c.name, "new\n", 0644, calls);
    EXPECT_EQ(saved.fault, c.fault);
    EXPECT_EQ(saved.detail, c.fault == FileFault::None ? "" : std::strerror(c.error));
    EXPECT_EQ(FileBytes(dir / "state"), saved.Done() ? "new\n" : "old\n");
    EXPECT_EQ(Names(dir), (std::set<std::string>{"state", "sub", "taken"})) << "no copy is left";
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
  }
}

// node_exporter reads every file of its folder that ends in .prom, so a copy that did would be read half-written:
// the copy stands beside the file hidden, with an ending of its own, already of the file's mode when it is synced.
TEST_F(SmallFileSaveTest, TheCopyIsHiddenAndEndsInNoEndingOfTheName) {
  std::set<std::string> during;
  mode_t copyMode = 0;
  linuxpc::SaveCalls calls = linuxpc::SaveCalls::System();
  calls.syncCopy = [&](int fd) {
    during = Names(dir);
    struct stat st {};
    ::fstat(fd, &st);
    copyMode = st.st_mode & 07777;
    return ::fsync(fd);
  };
  ASSERT_TRUE(Save("brimwarn.prom", "brimwarn_up 1\n", 0644, calls));
  ASSERT_EQ(during.size(), 1u);
  const std::string copy = *during.begin();
  EXPECT_EQ(copy.front(), '.');
  EXPECT_EQ(copy.find(".prom", copy.size() - 5), std::string::npos) << copy;
  EXPECT_EQ(copyMode, 0644u);
  EXPECT_EQ(Names(dir), std::set<std::string>{"brimwarn.prom"});
}

// In a child of its own, so that the limit and the signals stay there: the child's exit status says what it saw
// (0: all as expected), or the signal that ended it.
template <class Body>
int InChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// A file size limit that the copy passes is a failed save (NoSpace), not a program killed by SIGXFSZ, neither
// during the save nor when it lets the held signals through.
TEST_F(SmallFileSaveTest, AFileSizeLimitIsAFailedSaveNotAKilledProgram) {
  WriteBytes(dir / "state", "old\n");
  const int result = InChild([&] {
    const rlimit small{16, 16};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 10;
    const FileStatus saved = Save("state", std::string(1000, 'n'), 0644);
    return saved.fault == FileFault::NoSpace ? 0 : 11;
  });
  EXPECT_EQ(result, 0) << "11: another outcome; over 1000: killed by that signal";
  EXPECT_EQ(FileBytes(dir / "state"), "old\n");
  EXPECT_EQ(Names(dir), std::set<std::string>{"state"});
}

// A SIGTERM that comes while the copy exists ends the program only once the copy has been renamed (the new file
// stands) or removed (the old one does): never a copy left in the folder.
TEST_F(SmallFileSaveTest, AnEndingSignalWaitsUntilTheCopyIsRenamedOrRemoved) {
  for (const bool syncs : {true, false}) {
    SCOPED_TRACE(syncs ? "the save goes through" : "the copy's sync fails");
    WriteBytes(dir / "state", "old\n");
    const int result = InChild([&] {
      linuxpc::SaveCalls calls = linuxpc::SaveCalls::System();
      calls.syncCopy = [syncs](int fd) {
        ::kill(::getpid(), SIGTERM);
        return syncs ? ::fsync(fd) : Fail(ENOSPC);
      };
      (void)Save("state", "new\n", 0644, calls);
      return 0;
    });
    EXPECT_EQ(result, 1000 + SIGTERM);
    EXPECT_EQ(FileBytes(dir / "state"), syncs ? "new\n" : "old\n");
    EXPECT_EQ(Names(dir), std::set<std::string>{"state"});
  }
}

}  // namespace
}  // namespace brim
