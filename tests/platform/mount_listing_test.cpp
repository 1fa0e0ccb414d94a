// The mount table through listmount and statmount is the table of /proc/self/mountinfo: the same mounts in the
// same order with every field the letters read, so the same letters, on this machine's own table and on a
// private one of 2,000 mounts with every kind of name the kernel escapes.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/volumes/MountListing.h"
#include "platform/linux/volumes/MountTable.h"

namespace brim::linuxpc {
namespace {

// Where the two tables differ, said line by line; empty when they agree.
std::string Differences(const std::string& listed, const std::string& written) {
  const std::vector<Mount> a = ParseMountInfo(listed);
  const std::vector<Mount> b = ParseMountInfo(written);
  std::ostringstream said;
  if (a.size() != b.size()) said << "listed " << a.size() << " mounts, mountinfo " << b.size() << "\n";
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const Mount& x = a[i];
    const Mount& y = b[i];
    if (x.mountId != y.mountId || x.parentId != y.parentId || x.major != y.major || x.minor != y.minor ||
        x.root != y.root || x.mountPoint != y.mountPoint || x.fileSystem != y.fileSystem || x.source != y.source) {
      said << "mount " << i << ": listed " << x.mountId << " " << x.parentId << " " << x.major << ":" << x.minor
           << " " << x.root << " " << x.mountPoint << " " << x.fileSystem << " [" << x.source << "], mountinfo "
           << y.mountId << " " << y.parentId << " " << y.major << ":" << y.minor << " " << y.root << " "
           << y.mountPoint << " " << y.fileSystem << " [" << y.source << "]\n";
      if (said.str().size() > 4000) break;
    }
  }
  const std::vector<Volume> lettersA = AssignLetters(a);
  const std::vector<Volume> lettersB = AssignLetters(b);
  if (lettersA.size() != lettersB.size()) said << "letters: " << lettersA.size() << " and " << lettersB.size() << "\n";
  for (std::size_t i = 0; i < std::min(lettersA.size(), lettersB.size()); ++i)
    if (lettersA[i].drive.letter != lettersB[i].drive.letter || lettersA[i].drive.mountPoint != lettersB[i].drive.mountPoint ||
        lettersA[i].drive.fileSystem != lettersB[i].drive.fileSystem || lettersA[i].drive.source != lettersB[i].drive.source)
      said << "letter " << lettersA[i].drive.letter << ": " << lettersA[i].drive.mountPoint << " and " << lettersB[i].drive.mountPoint
           << "\n";
  return said.str();
}

TEST(MountListing, TheSameTableAsMountinfoOnThisMachine) {
  const std::optional<std::string> listed = ListMounts();
  if (!listed) GTEST_SKIP() << "this kernel gives no listmount and statmount with subtype and source";
  EXPECT_EQ(Differences(*listed, ReadMountInfo()), "");
  EXPECT_GT(ParseMountInfo(*listed).size(), 1u);
}

// In a private mount namespace: 2,000 tmpfs mounts, some with a blank, a tab, a newline or a backslash in their
// mount point or source, one with an empty source, one mounted over another, one bound, and a FUSE volume with a
// subtype where hangfs is built. Exit status 0 when both ways agree; else what differs, on standard error.
[[noreturn]] void CompareInAPrivateTable(const std::string& base) {
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) std::_Exit(77);
  if (mount("brim base", base.c_str(), "tmpfs", 0, "size=1m") != 0) std::_Exit(3);
  const char* oddities[] = {" blank", "\ttab", "\nnewline", "back\\slash", ""};
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "m" + std::to_string(i) + (i < 5 ? oddities[i] : "");
    const std::string point = base + "/" + name;
    const std::string source = i < 5 ? std::string("src") + oddities[i] : i == 5 ? "" : "tmp" + std::to_string(i);
    if (mkdir(point.c_str(), 0700) != 0 || mount(source.c_str(), point.c_str(), "tmpfs", 0, "size=64k") != 0)
      std::_Exit(4);
  }
  mount("over", (base + "/m7").c_str(), "tmpfs", 0, "size=64k");
  mount((base + "/m8").c_str(), (base + "/m9").c_str(), nullptr, MS_BIND, nullptr);
  pid_t fuse = -1;
  const std::string hangfs = std::string(BRIM_BINARY_DIR) + "/hangfs";
  const std::string fusePoint = base + "/fuse";
  if (access(hangfs.c_str(), X_OK) == 0 && access("/dev/fuse", R_OK | W_OK) == 0) {
    mkdir(fusePoint.c_str(), 0700);
    fuse = fork();
    if (fuse == 0) {
      execl(hangfs.c_str(), "hangfs", "answer", fusePoint.c_str(), "-o", "fsname=brim fuse\\src,subtype=brimtest",
            static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    for (int tries = 0; tries < 200 && ReadMountInfo().find("fuse.brimtest") == std::string::npos; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::optional<std::string> listed = ListMounts();
  const std::string written = ReadMountInfo();
  std::string said = listed ? Differences(*listed, written) : "no listing";
  if (ParseMountInfo(written).size() < 2000) said += "the private table holds fewer than 2,000 mounts\n";
  if (fuse > 0) {
    if (written.find("fuse.brimtest") == std::string::npos) said += "the FUSE volume never came\n";
    kill(fuse, SIGTERM);
    waitpid(fuse, nullptr, 0);
  }
  std::fputs(said.c_str(), stderr);
  std::_Exit(said.empty() ? 0 : 1);
}

TEST(MountListing, TheSameTableAsMountinfoWithTwoThousandMountsInAPrivateNamespace) {
  if (!ListMounts()) GTEST_SKIP() << "this kernel gives no listmount and statmount with subtype and source";
  if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
  // The folder is made out here, where it is removed again: the namespace's mounts go with it, the folder does not.
  char base[] = "/tmp/brim-listing-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  EXPECT_EXIT(CompareInAPrivateTable(base), ::testing::ExitedWithCode(0), "");
  rmdir(base);
}

}  // namespace
}  // namespace brim::linuxpc
