// The pins in whole runs on the fake machine: handed to the drive service before any letter is used, a pinned
// letter that is away answered UNKNOWN under /N with its mount point, shown by /? and never flagged by a check;
// and a check run from setup on a file that is no longer a sound BRIMWARN program, which shows the
// missing-executable screen rather than invented rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/LetterPins.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/MapLine.h"
#include "tests/support/WholeRun.h"

namespace brim {
namespace {

using testing::HasColumns;
using testing::InstallExe;
using testing::kEnter;
using testing::kRight;
using testing::MapLine;
using testing::PinsText;
using testing::PutPinArea;
using testing::QueueKeys;
using testing::WholeRun;

// C 96 % used; D mounted at /fake/D; E pinned to mountPoint, which is not mounted now. The file pins E and G
// (which its list does not hold).
void PinnedMachine(WholeRun& run, std::string_view record, const std::string& mountPoint = "/mnt/e") {
  fake::FakeMachine& machine = run.machine;
  machine.drives.drives.clear();
  machine.drives.AddDrive('C', 1000, 40);
  machine.drives.AddDrive('D', 1000, 500);
  machine.drives.AddAwayDrive('E', mountPoint);
  InstallExe(machine, record);
  PutPinArea(machine, EncodePins(std::vector<LetterPin>{{.letter = 'E', .mountPoint = mountPoint},
                                                        {.letter = 'G', .mountPoint = "/mnt/g"}}));
}

TEST(PinsAtStart, ThePinsOfTheListReachTheDriveServiceInEveryModeThatUsesALetter) {
  for (const char* tail : {"", "/S", "/N", "/?", "--help", "/U"}) {
    WholeRun run(tail);
    PinnedMachine(run, "C97E50-00-00-00-00-00-00-00-00");
    QueueKeys(run.machine, {testing::kEnd, kEnter});  // /S: any key; /U: Exit to DOS
    run.Run();
    EXPECT_EQ(PinsText(run.machine.drives.pins), "E=/mnt/e") << tail;
  }
  WholeRun version("--version");
  PinnedMachine(version, "C97E50-00-00-00-00-00-00-00-00");
  version.machine.drives.pins = {{.letter = 'Q', .mountPoint = "/untouched"}};
  version.Run();
  EXPECT_EQ(PinsText(version.machine.drives.pins), "Q=/untouched") << "the version uses no letter";
}

TEST(PinsAtStart, AnAwayLetterIsUnknownUnderSlashNNamingItsMountPoint) {
  struct Case {
    const char* name;
    std::string record;
    std::string mountPoint;
    std::string text;  // the line up to its perfdata
  };
  const std::vector<Case> cases = {
      {"the only problem", "C97E50-00-00-00-00-00-00-00-00", "/mnt/e", "BRIMWARN UNKNOWN - E: (/mnt/e) is not mounted"},
      {"a bar in the mount point", "E50-00-00-00-00-00-00-00-00-00", "/mnt/a|b",
       "BRIMWARN UNKNOWN - E: (/mnt/a\\174b) is not mounted"},
      {"a control character in the mount point", "E50-00-00-00-00-00-00-00-00-00", "/mnt/a\nb",
       "BRIMWARN UNKNOWN - E: (/mnt/a\\012b) is not mounted"},
  };
  for (const Case& c : cases) {
    WholeRun run("/N");
    PinnedMachine(run, c.record, c.mountPoint);
    EXPECT_EQ(run.Run(), 3) << c.name;
    const std::string& line = run.machine.console.output;
    EXPECT_EQ(line.substr(0, std::min(line.find(" | "), line.find('\n'))), c.text) << c.name << ": " << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << c.name << ": one line";
  }
}

TEST(PinsAtStart, AnAwayLetterIsNeverFlagged) {
  WholeRun run("");
  PinnedMachine(run, "E10-00-00-00-00-00-00-00-00-00");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.machine.console.bells, 0);
  EXPECT_EQ(run.machine.console.polls, 0) << "nothing over its value: the silent run waits for nothing";
}

TEST(PinsAtStart, TheHelpMarksPinnedLettersAndListsAnAwayOneAsNotMounted) {
  WholeRun run("/?");
  PinnedMachine(run, "C97D50E50-00-00-00-00-00-00-00");
  run.machine.drives.drives['C'].drive = {.letter = 'C', .mountPoint = "/", .fileSystem = "ext4"};
  run.machine.drives.drives['D'].drive.pinned = true;
  EXPECT_EQ(run.Run(), 0);
  const std::string& out = run.machine.console.output;
  EXPECT_TRUE(HasColumns(MapLine(out, "  C:"), {"  C: * /                       ", " ext4      ", " total     1000 B",
                                                "  free       40 B", "  used  96 %", "  inodes   -"}));
  EXPECT_TRUE(HasColumns(MapLine(out, "  D:"), {"  D:   /fake/D                 ", " fakefs    ", " total     1000 B",
                                                "  free      500 B", "  used  50 %", "  inodes   -", "  pinned"}));
  EXPECT_TRUE(HasColumns(MapLine(out, "  E:"), {"  E:   /mnt/e                  ", " not mounted", "  pinned"}));
  EXPECT_NE(out.find("pinned letters keep their saved volume"), std::string::npos) << out;
}

// Run BRIMWARN from setup after another hand moved BRIMWARN.EXE away, or put a text file in its place (seen here
// at the save before it, which is refused): the missing-executable screen, no table, the end of the run.
TEST(PinsAtStart, RunFromSetupWithoutASoundFileShowsTheMissingExecutableScreenAndEnds) {
  const std::vector<std::pair<const char*, std::function<void(fake::FakeMachine&)>>> cases = {
      {"moved away", [](fake::FakeMachine& m) { m.memoryFiles.entries.erase(kExeName); }},
      {"replaced by a text file",
       [](fake::FakeMachine& m) { m.memoryFiles.entries[kExeName].bytes = std::vector<std::uint8_t>(60000, 'x'); }},
  };
  for (const auto& [name, change] : cases) {
    WholeRun run("/U");
    PinnedMachine(run, "C97D50-00-00-00-00-00-00-00-00");
    fake::FakeMachine& machine = run.machine;
    machine.memoryFiles.onLock = [&machine, change = change] { change(machine); };
    machine.drives.AddDrive('F', 1000, 500);
    QueueKeys(machine, {kEnter, "f", "y", "3", "0", "y",  // Add a Disk Drive: F, whose save is refused
                        " ",                                    // the failed save's key
                        kRight, kRight, kEnter});               // Run BRIMWARN
    EXPECT_EQ(run.Run(), 1) << name;  // the missing-executable screen reports the failure
    EXPECT_TRUE(machine.console.keys.empty()) << name;
    EXPECT_TRUE(machine.console.ended) << name;
    EXPECT_EQ(machine.Text(10, 20, 58), "BRIMWARN  has  detected a  major error.") << name;
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(machine.Text(row, 1, 80).find(" :"), std::string::npos) << name << " row " << row;
      EXPECT_EQ(machine.Text(row, 1, 80).find("-"), std::string::npos) << name << " row " << row;
    }
    // Only the save's pins asked D: and F: for their volumes' identities; the check measured nothing.
    EXPECT_EQ(machine.drives.measuredBatches, (std::vector<std::vector<std::uint8_t>>{{4, 6}})) << name;
  }
}

}  // namespace
}  // namespace brim
