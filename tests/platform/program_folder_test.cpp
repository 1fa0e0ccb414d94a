// Which folder's BRIMWARN.EXE a run works on: the current directory first when its file is the user's or root's,
// then the build's settings folder when it holds the file, then the running program's own file when it carries
// the name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/files/ProgramFolder.h"
#include "tests/support/TempFolder.h"

namespace brim::linuxpc {
namespace {

// The rows go from a file here, through the settings folder, down to the program's own file. An
// own file serves only when its last path component equals the name byte for byte, so
// brimwarn.exe, XBRIMWARN.EXE and a folder called BRIMWARN.EXE all fall through to ".".
TEST(ProgramFolder, CurrentDirectoryThenTheSettingsFolderThenTheProgramsOwnFileByName) {
  using enum FileHere;
  struct Case {
    const char* what;
    FileHere here;
    const char* settingsFolder;  // as found holding the file; "" where it does not
    // Empty when the path is not known. Linux adds " (deleted)" to a running program's path once
    // its file is gone, and the name then no longer matches.
    const char* ownFile;
    // The folder is the own file's path without its last component, except that "/BRIMWARN.EXE"
    // must give "/" and not an empty string.
    const char* folder;
  };
  // None and PassedOver differ only when no other folder serves: None ends at ".", PassedOver at
  // /dev/null, under which no file can be opened, so another user's file is never picked up by way
  // of ".".
  const std::vector<Case> cases = {
      {"one here wins over the own file", Counts, "", "/usr/bin/BRIMWARN.EXE", "."},
      {"one here wins over the settings folder", Counts, "/var/lib/brimwarn", "/usr/bin/BRIMWARN.EXE", "."},
      {"one here, own file renamed", Counts, "", "/opt/bw/BW.EXE", "."},
      {"none here: the settings folder", None, "/var/lib/brimwarn", "/usr/bin/BRIMWARN.EXE", "/var/lib/brimwarn"},
      {"another user's here: the settings folder", PassedOver, "/var/lib/brimwarn", "/usr/bin/BRIMWARN.EXE",
       "/var/lib/brimwarn"},
      {"the settings folder also for a renamed program", None, "/var/lib/brimwarn", "/usr/bin/bw", "/var/lib/brimwarn"},
      {"none here: the installed program's folder", None, "", "/usr/bin/BRIMWARN.EXE", "/usr/bin"},
      {"another user's here: the own file", PassedOver, "", "/usr/bin/BRIMWARN.EXE", "/usr/bin"},
      {"a folder with blanks", None, "", "/home/a b/brim warn/BRIMWARN.EXE", "/home/a b/brim warn"},
      {"at the root", None, "", "/BRIMWARN.EXE", "/"},
      {"renamed program", None, "", "/usr/bin/brimwarn-3.1", "."},
      {"renamed program, another user's here: nowhere", PassedOver, "", "/usr/bin/brimwarn-3.1", "/dev/null"},
      {"the name in the wrong case", None, "", "/usr/bin/brimwarn.exe", "."},
      {"the name only as part of another", None, "", "/opt/XBRIMWARN.EXE", "."},
      {"a folder of that name", None, "", "/opt/BRIMWARN.EXE/brimwarn", "."},
      {"the file replaced since the start", None, "", "/usr/bin/BRIMWARN.EXE (deleted)", "."},
      {"no own file known", None, "", "", "."},
      {"no own file known, another user's here", PassedOver, "", "", "/dev/null"},
      {"a relative name", None, "", "BRIMWARN.EXE", "."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseProgramFolder("BRIMWARN.EXE", c.here, c.settingsFolder, c.ownFile), c.folder) << c.what;
}

// The number is the owner id of the program file, 0 being root. An empty result is what
// ChooseProgramFolder takes as no settings folder, so it goes on to the own file.
TEST(ProgramFolder, TheSettingsFolderServesOnlyAProgramFileThatIsRoots) {
  EXPECT_EQ(SettingsFolderFor("/var/lib/brimwarn", 0), "/var/lib/brimwarn") << "the installed program";
  EXPECT_EQ(SettingsFolderFor("/var/lib/brimwarn", 1000), "") << "a user's own copy keeps its list in itself";
  EXPECT_EQ(SettingsFolderFor("", 0), "") << "a plain build names none";
}

TEST(ProgramFolder, AFileCountsOnlyWhenItIsTheUsersOwnOrRoots) {
  struct Case {
    std::uint32_t owner;
    std::uint32_t user;
    bool counts;
  };
  // The rule is not symmetric: root's file counts for user 1000, but a file of user 1000 does not
  // count for root.
  for (const Case c : {Case{1000, 1000, true}, Case{0, 1000, true}, Case{0, 0, true}, Case{65534, 1000, false},
                       Case{1000, 0, false}, Case{65534, 0, false}})
    EXPECT_EQ(OwnerCounts(c.owner, c.user), c.counts) << "owner " << c.owner << ", user " << c.user;
}

namespace fs = std::filesystem;

constexpr std::uint32_t kUser = 65534;   // a user who runs the program
constexpr std::uint32_t kOther = 4242;   // another user, who may have planted a name

// Each kind of thing a name can lead to, through a link of its owner, for root and for a user: another user's link
// is never followed, and only a regular file is taken. Links are given their owner, so the test needs root.
TEST(ProgramFolder, ANameIsJudgedBeforeItIsFollowedAndOnlyARegularFileIsTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root";
  testing::TempFolder folder{"brim-judge"};
  const fs::path dir = folder.path;
  std::ofstream(dir / "file") << "x";
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  struct Target {
    const char* what;
    fs::path path;
    NameVerdict followed;  // what the name is, where its link may be followed
  };
  const std::vector<Target> targets = {
      {"a device", "/dev/null", NameVerdict::Device},
      {"a FIFO", dir / "fifo", NameVerdict::Fifo},
      {"a folder", dir / "folder", NameVerdict::Folder},
      {"nothing", dir / "gone", NameVerdict::DanglingLink},
      {"a regular file", dir / "file", NameVerdict::Taken},
  };
  const UniqueFd at(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(at.Valid());
  for (const std::uint32_t user : {0u, kUser}) {
    for (const bool own : {true, false}) {
      for (const Target& t : targets) {
        SCOPED_TRACE(std::string(t.what) + (own ? ", own link" : ", another user's link") +
                     (user == 0 ? ", run by root" : ", run by a user"));
        fs::remove(dir / "BRIMWARN.EXE");
        fs::create_symlink(t.path, dir / "BRIMWARN.EXE");
        ASSERT_EQ(::lchown((dir / "BRIMWARN.EXE").c_str(), own ? user : kOther, 0), 0);
        const JudgedName judged = JudgeName(at.Get(), "BRIMWARN.EXE", user);
        EXPECT_EQ(judged.verdict, own ? t.followed : NameVerdict::OthersLink);
        EXPECT_EQ(judged.file.Valid(), judged.verdict == NameVerdict::Taken);
        EXPECT_EQ(ReasonOf(judged.verdict).empty(), judged.verdict == NameVerdict::Taken);
      }
    }
  }
  // The names themselves, not through a link: a file of another user is passed over as well, and nothing at all is
  // missing; where owners are not judged (a folder the program found by itself), any regular file is taken.
  fs::remove(dir / "BRIMWARN.EXE");
  EXPECT_EQ(JudgeName(at.Get(), "BRIMWARN.EXE", kUser).verdict, NameVerdict::Missing);
  std::ofstream(dir / "BRIMWARN.EXE") << "x";
  ASSERT_EQ(::chown((dir / "BRIMWARN.EXE").c_str(), kOther, 0), 0);
  EXPECT_EQ(JudgeName(at.Get(), "BRIMWARN.EXE", kUser).verdict, NameVerdict::OthersFile);
  EXPECT_EQ(JudgeName(at.Get(), "BRIMWARN.EXE", 0).verdict, NameVerdict::OthersFile);
  EXPECT_EQ(JudgeName(at.Get(), "BRIMWARN.EXE", std::nullopt).verdict, NameVerdict::Taken);
  EXPECT_EQ(JudgeName(at.Get(), "fifo", std::nullopt).verdict, NameVerdict::Fifo) << "and never waited on";
}

// The file taken is read through its own descriptor, and its name for the messages is the kernel's, links resolved.
TEST(ProgramFolder, AJudgedFileIsReadThroughItsDescriptorAndNamedByTheKernel) {
  testing::TempFolder folder{"brim-judge"};
  const fs::path dir = fs::canonical(folder.path);
  fs::create_directory(dir / "store");
  std::ofstream(dir / "store" / "real.exe") << "bytes";
  fs::create_symlink("store/real.exe", dir / "BRIMWARN.EXE");
  const UniqueFd at(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const JudgedName judged = JudgeName(at.Get(), "BRIMWARN.EXE", ::geteuid());
  ASSERT_EQ(judged.verdict, NameVerdict::Taken);
  EXPECT_EQ(NameOfDescriptor(judged.file.Get()), (dir / "store" / "real.exe").string());
  struct stat seen {};
  const UniqueFd reading = ReopenForReading(judged.file.Get(), judged.seen, seen);
  ASSERT_TRUE(reading.Valid());
  char bytes[5] = {};
  EXPECT_EQ(::read(reading.Get(), bytes, sizeof bytes), 5);
  EXPECT_EQ(std::string(bytes, 5), "bytes");
  EXPECT_EQ(seen.st_size, 5);
}

// The installed program in the current folder (cd /usr/bin) is no private copy: the lookup goes on. Any other copy
// there, the user's own, still counts.
TEST(ProgramFolder, TheInstalledProgramInTheCurrentFolderIsPassedOver) {
  testing::TempFolder folder{"brim-installed"};
  const fs::path dir = fs::canonical(folder.path);
  std::ofstream(dir / "BRIMWARN.EXE") << "x";
  fs::create_hard_link(dir / "BRIMWARN.EXE", dir / "same-file");
  std::ofstream(dir / "other") << "x";
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  struct Case {
    const char* what;
    std::string installed;
    bool passedOver;
  };
  const std::vector<Case> cases = {
      {"the installed program itself", (dir / "BRIMWARN.EXE").string(), true},
      {"the same file under another name", (dir / "same-file").string(), true},
      {"another file is installed", (dir / "other").string(), false},
      {"nothing is installed", (dir / "nothing").string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string_view installed[] = {"/nowhere/bin/BRIMWARN.EXE", c.installed};
    const ProgramPlace place = FindProgramFolder("BRIMWARN.EXE", "", installed, ::geteuid());
    EXPECT_EQ(place.passedOver, c.passedOver ? NameVerdict::InstalledProgram : NameVerdict::Missing);
    // This test's program is no BRIMWARN.EXE, so a file passed over leaves the run with none.
    EXPECT_EQ(place.handle.Valid(), !c.passedOver);
    EXPECT_EQ(place.folder, ".");
  }
  fs::current_path(before);
}

}  // namespace
}  // namespace brim::linuxpc
