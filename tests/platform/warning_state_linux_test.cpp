// The warning state on Linux: which folder a user's state lives in, and the state file read and replaced there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/OwnFolders.h"
#include "platform/linux/files/LinuxWarningState.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempFolder.h"

namespace brim::linuxpc {
namespace {

namespace fs = std::filesystem;
using testing::MakeFolder;
using testing::RunAs;

// Which state folder a user gets from the environment, and that a read never makes one: $XDG_STATE_HOME/brimwarn,
// else ~/.local/state/brimwarn, each folder on the way the user's and closed to others, the last one exactly 0700;
// a folder that fails is never used, and no other is tried in its place.
TEST(WarningStateFolder, EachUserGetsAFolderNobodyElseCanOwnOrPlant) {
  testing::TempFolder base{"brim-statedir"};
  ASSERT_EQ(::chmod(base.path.c_str(), 0755), 0);
  const bool root = ::geteuid() == 0;
  const uid_t user = root ? testing::kNobody : ::geteuid();
  const fs::path& b = base.path;
  MakeFolder(b / "state", 0700, user);
  MakeFolder(b / "home", 0755, user);
  MakeFolder(b / "state-group", 0775, user);
  MakeFolder(b / "state-wide" / "brimwarn", 0755, user);
  ASSERT_EQ(::chown((b / "state-wide").c_str(), user, user), 0);
  MakeFolder(b / "state-link", 0700, user);
  MakeFolder(b / "elsewhere", 0700, user);
  fs::create_directory_symlink(b / "elsewhere", b / "state-link" / "brimwarn");
  MakeFolder(b / "home-loose" / ".local", 0777, user);
  ASSERT_EQ(::chown((b / "home-loose").c_str(), user, user), 0);
  if (root) {
    MakeFolder(b / "state-theirs" / "brimwarn", 0700, 0);
    ASSERT_EQ(::chown((b / "state-theirs").c_str(), user, user), 0);
    MakeFolder(b / "home-root", 0755, 0);
  }
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    bool make;
    std::string expected;  // the folder opened, "" for none
    bool needsRoot = false;
  };
  const std::string p = b.string();
  const std::vector<Case> cases = {
      {"a read before the folder is there makes none", {{"XDG_STATE_HOME", p + "/state"}}, false, ""},
      {"$XDG_STATE_HOME/brimwarn, made",
       {{"XDG_STATE_HOME", p + "/state"}, {"HOME", p + "/home"}},
       true,
       p + "/state/brimwarn"},
      {"then read", {{"XDG_STATE_HOME", p + "/state"}}, false, p + "/state/brimwarn"},
      {"~/.local/state/brimwarn, made with the folders on the way",
       {{"HOME", p + "/home"}},
       true,
       p + "/home/.local/state/brimwarn"},
      {"a relative $XDG_STATE_HOME is none: the home's",
       {{"XDG_STATE_HOME", "state"}, {"HOME", p + "/home"}},
       false,
       p + "/home/.local/state/brimwarn"},
      {"a state home others may write to", {{"XDG_STATE_HOME", p + "/state-group"}, {"HOME", p + "/home"}}, true, ""},
      {"a state folder of other modes", {{"XDG_STATE_HOME", p + "/state-wide"}}, true, ""},
      {"a state folder that is a link", {{"XDG_STATE_HOME", p + "/state-link"}}, true, ""},
      {"a .local others may write to", {{"HOME", p + "/home-loose"}}, true, ""},
      {"a state folder someone else made", {{"XDG_STATE_HOME", p + "/state-theirs"}}, true, "", true},
      {"a home that is not the user's (sudo)", {{"HOME", p + "/home-root"}}, true, "", true},
      {"no home at all", {}, true, ""},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;
    const int status = RunAs(user, [&c] {
      const UniqueFd folder = StateFolderOf(::geteuid(), testing::VariablesOf(c.environment), c.make);
      return testing::JudgeOwnFolder(folder.Get(), c.expected);
    });
    EXPECT_EQ(status, 0) << c.what << " (1: a folder where none may be used; 2: none; 3: another; 4: its modes)";
  }
  EXPECT_FALSE(fs::exists(b / "state-group" / "brimwarn"));
  EXPECT_FALSE(fs::exists(b / "elsewhere" / LinuxWarningState::kFileName));
  struct stat made {};
  ASSERT_EQ(::stat((b / "home" / ".local" / "state").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0700u);
}

// The state file: only a regular file of this user's, found without following a link and of a size a state has, is
// read; anything else reads as none and is replaced by the next write, a link without its target being touched.
TEST(WarningStateFile, OnlyTheUsersOwnRegularFileIsReadAndAnyOtherIsReplaced) {
  testing::TempFolder base{"brim-state"};
  const fs::path folder = base.path / "brimwarn";
  const fs::path file = folder / LinuxWarningState::kFileName;
  LinuxWarningState state([&folder](bool make) { return OpenOwnFolder(AT_FDCWD, folder.c_str(), ::geteuid(), make); });
  EXPECT_EQ(state.Read(), std::nullopt) << "no folder yet";
  EXPECT_FALSE(fs::exists(folder)) << "a read makes none";
  ASSERT_TRUE(state.Write("BRIMWARN warned 1\n"));
  EXPECT_EQ(state.Read(), "BRIMWARN warned 1\n");
  struct stat written {};
  ASSERT_EQ(::lstat(file.c_str(), &written), 0);
  EXPECT_EQ(written.st_mode & 07777, 0600u);

  const fs::path target = base.path / "target";
  struct Case {
    const char* what;
    std::function<void()> put;
    bool needsRoot = false;
  };
  const std::vector<Case> cases = {
      {"a link to a file of the user's",
       [&] {
         std::ofstream(target) << "BRIMWARN warned 1\n";
         fs::create_symlink(target, file);
       }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"larger than any state", [&] { std::ofstream(file) << std::string(LinuxWarningState::kLargestFile + 1, 'x'); }},
      {"another user's file",
       [&] {
         std::ofstream(file) << "BRIMWARN warned 1\n";
         ASSERT_EQ(::chown(file.c_str(), testing::kNobody, testing::kNobody), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && ::geteuid() != 0) continue;
    SCOPED_TRACE(c.what);
    fs::remove(file);
    c.put();
    EXPECT_EQ(state.Read(), std::nullopt);
    ASSERT_TRUE(state.Write("BRIMWARN warned 1\nD 91 1800000000 /srv\n"));
    EXPECT_EQ(state.Read(), "BRIMWARN warned 1\nD 91 1800000000 /srv\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
  }
  std::ifstream kept(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "BRIMWARN warned 1\n") << "the link's target";

  fs::remove(file);
  fs::create_directory(file);
  EXPECT_EQ(state.Read(), std::nullopt);
  EXPECT_FALSE(state.Write("BRIMWARN warned 1\n")) << "a folder under the name";
}

}  // namespace
}  // namespace brim::linuxpc
