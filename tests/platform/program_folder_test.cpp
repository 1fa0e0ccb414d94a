// Which folder's BRIMWARN.EXE a run works on: the current directory first when its file is the user's or root's,
// then the build's settings folder when it holds the file, then the running program's own file when it carries
// the name.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/files/ProgramFolder.h"

namespace brim::linuxpc {
namespace {

TEST(ProgramFolder, CurrentDirectoryThenTheSettingsFolderThenTheProgramsOwnFileByName) {
  using enum FileHere;
  struct Case {
    const char* what;
    FileHere here;
    const char* settingsFolder;  // as found holding the file; "" where it does not
    const char* ownFile;
    const char* folder;
  };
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
  for (const Case c : {Case{1000, 1000, true}, Case{0, 1000, true}, Case{0, 0, true}, Case{65534, 1000, false},
                       Case{1000, 0, false}, Case{65534, 0, false}})
    EXPECT_EQ(OwnerCounts(c.owner, c.user), c.counts) << "owner " << c.owner << ", user " << c.user;
}

}  // namespace
}  // namespace brim::linuxpc
