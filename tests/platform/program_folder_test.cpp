// Which folder's BRIMWARN.EXE a run works on: the current directory first, then the running program's own file
// when it carries the name.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/ProgramFolder.h"

namespace brim::linuxpc {
namespace {

TEST(ProgramFolder, CurrentDirectoryFirstThenTheProgramsOwnFileByName) {
  struct Case {
    const char* what;
    bool foundHere;
    const char* ownFile;
    const char* folder;
  };
  const std::vector<Case> cases = {
      {"one here wins over the own file", true, "/usr/bin/BRIMWARN.EXE", "."},
      {"one here, own file renamed", true, "/opt/bw/BW.EXE", "."},
      {"none here: the installed program's folder", false, "/usr/bin/BRIMWARN.EXE", "/usr/bin"},
      {"a folder with blanks", false, "/home/a b/brim warn/BRIMWARN.EXE", "/home/a b/brim warn"},
      {"at the root", false, "/BRIMWARN.EXE", "/"},
      {"renamed program", false, "/usr/bin/brimwarn-3.1", "."},
      {"the name in the wrong case", false, "/usr/bin/brimwarn.exe", "."},
      {"the name only as part of another", false, "/opt/XBRIMWARN.EXE", "."},
      {"a folder of that name", false, "/opt/BRIMWARN.EXE/brimwarn", "."},
      {"the file replaced since the start", false, "/usr/bin/BRIMWARN.EXE (deleted)", "."},
      {"no own file known", false, "", "."},
      {"a relative name", false, "BRIMWARN.EXE", "."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseProgramFolder("BRIMWARN.EXE", c.foundHere, c.ownFile), c.folder) << c.what;
}

}  // namespace
}  // namespace brim::linuxpc
