// The program file's load and save on real files: the Linux file layer in a temporary directory.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/ProgramFile.h"
#include "platform/linux/files/LinuxFiles.h"
#include "tests/support/FakeExe.h"
#include "tests/support/TempFolder.h"

namespace brim {
namespace {

namespace fs = std::filesystem;

// Puts a made-up program file into a temporary folder, lets ProgramFile load and save it through
// LinuxFiles, then checks both the fault returned and the record bytes left on disk. Each test
// starts with Install, loads, and saves a changed copy together with the state it was loaded from,
// which is how a save in between is noticed. Record reads the disk directly, so a refused save
// must show the old bytes. The members build on one another in declaration order: folder, path,
// file layer, program file.
class ProgramFileOnLinux : public ::testing::Test {
 protected:
  void Install(std::string_view record, mode_t mode = 0755) {
    const std::vector<std::uint8_t> bytes = testing::FakeExeBytes(record);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  static_cast<std::streamsize>(bytes.size()));
    // Set after the stream has closed: creation alone would leave the mode to the umask, and 0555
    // set earlier would stop an ordinary user's write.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  std::string Record() const {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    return bytes.substr(static_cast<std::size_t>(SettingsOffset), kRecordBytes);
  }

  testing::TempFolder folder_{"brim-program-file"};
  const fs::path dir = folder_.path;
  fs::path path = dir / kExeName;
  linuxpc::LinuxFiles files{dir.string()};
  ProgramFile file{files};
};

TEST_F(ProgramFileOnLinux, ASoundFileIsSaved) {
  Install("C95D80-00-00-00-00-00-00-00-00");
  const LoadedSettings loaded = file.Load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(file.Save(loaded->With(SlotsOf("C95D70-00-00-00-00-00-00-00-00"), {}), *loaded).fault, FileFault::None);
  EXPECT_EQ(Record(), "C95D70-00-00-00-00-00-00-00-00");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask, static_cast<fs::perms>(0755));
}

// Also for root, who would pass any permission check: a file without a write bit is never replaced.
TEST_F(ProgramFileOnLinux, AFileWithoutAWriteBitIsNotWritable) {
  Install("C95D80-00-00-00-00-00-00-00-00", 0555);
  const LoadedSettings loaded = file.Load();
  ASSERT_TRUE(loaded.has_value()) << "a read-only file reads";
  EXPECT_EQ(file.Save(loaded->With(SlotsOf("C95D70-00-00-00-00-00-00-00-00"), {}), *loaded).fault, FileFault::ReadOnly);
  EXPECT_EQ(Record(), "C95D80-00-00-00-00-00-00-00-00");
}

TEST_F(ProgramFileOnLinux, ASaveOverAnotherSessionsSaveIsStale) {
  Install("C95D80-00-00-00-00-00-00-00-00");
  const LoadedSettings loaded = file.Load();
  ASSERT_TRUE(loaded.has_value());
  // Another session, through a file layer of its own, saves first.
  linuxpc::LinuxFiles otherFiles{dir.string()};
  ProgramFile other{otherFiles};
  // Both saves start from the same loaded state; this one must land, or the next would have
  // nothing to be stale against.
  ASSERT_EQ(other.Save(loaded->With(SlotsOf("C50-00-00-00-00-00-00-00-00-00"), {}), *loaded).fault, FileFault::None);
  EXPECT_EQ(file.Save(loaded->With(SlotsOf("C95D70-00-00-00-00-00-00-00-00"), {}), *loaded).fault, FileFault::Changed);
  EXPECT_EQ(Record(), "C50-00-00-00-00-00-00-00-00-00");
}

// The folder bound read-only over itself, in a mount namespace of a child's own, so that nothing outside sees it.
TEST_F(ProgramFileOnLinux, AFileOnAReadOnlyMountIsNotWritable) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
  Install("C95D80-00-00-00-00-00-00-00-00");
  // The child reports through its exit status: 100 for no namespace, 101 for a failed load,
  // otherwise the save's fault, so fault values must stay below 100.
  constexpr int kNoNamespace = 100;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order matters: propagation is made private before any mount, the folder is bound to
    // become a mount point, and only the remount makes it read-only, since a first bind ignores
    // that flag. The child leaves by _exit, so the fixture's destructors run only in the parent.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      ::_exit(kNoNamespace);
    linuxpc::LinuxFiles onMount{dir.string()};
    ProgramFile mounted{onMount};
    const LoadedSettings loaded = mounted.Load();
    if (!loaded) ::_exit(kNoNamespace + 1);
    ::_exit(static_cast<int>(mounted.Save(loaded->With(SlotsOf("C95D70-00-00-00-00-00-00-00-00"), {}), *loaded).fault));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no private mount namespace to be had here";
  EXPECT_NE(WEXITSTATUS(status), kNoNamespace + 1) << "a file on a read-only mount reads";
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(FileFault::ReadOnlyVolume));
  // The bind showed the same files, so a write by the child would be visible here.
  EXPECT_EQ(Record(), "C95D80-00-00-00-00-00-00-00-00");
}

}  // namespace
}  // namespace brim
