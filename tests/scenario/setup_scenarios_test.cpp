// Whole runs of the program in setup mode on the fake machine, driven by key scripts.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/FakeMachine.h"
#include "tests/support/WholeRun.h"

namespace brim {
namespace {

using testing::kEnter;
using testing::kEsc;
using testing::kUp;
using testing::kDown;
using testing::kLeft;
using testing::kRight;
using testing::kHome;
using testing::kEnd;
using testing::InstallExe;
using testing::OutsideRecordUnchanged;
using testing::QueueKeys;
using testing::StoredRecord;

const char* const kNoDrives = "-00-00-00-00-00-00-00-00-00-00";

// A start with BRIMWARN.EXE holding record, the drives 60 % used, and the cursor where the program
// finds it.
struct Scenario : testing::WholeRun {
  explicit Scenario(std::string_view record, std::string_view tail = "/U", std::string_view drives = "CDEF")
      : WholeRun(tail) {
    InstallExe(machine, record);
    for (char letter : drives) machine.drives.AddDrive(letter, 100'000'000, 40'000'000);
    machine.console.cursor = {4, 9};  // where the program finds the cursor
  }
  // Runs the program to its end; every queued key must have been read.
  void RunToTheEnd() {
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(machine.console.keys.empty());
    EXPECT_TRUE(machine.console.ended);
  }
  // Runs until the key queue runs out in the middle of the run; the program stays as it then was.
  void RunUntilKeysRunOut() { EXPECT_EQ(Run(), std::nullopt); }
  // Exit to DOS leaves every cell blank in Normal and the cursor where it was at start.
  void ExpectExitScreen() const {
    EXPECT_TRUE(machine.AllAttr(1, 1, 25, 80, 0x17));
    for (const auto& line : machine.TextLines()) EXPECT_EQ(line, std::string(80, ' '));
    EXPECT_EQ(machine.console.cursor.row, 4);
    EXPECT_EQ(machine.console.cursor.column, 9);
  }
  // The no-drives notice as the last run's stages last carried it: 1 while the menu bar shows it.
  int Notice() const { return NoticeAtLastMenu() ? 1 : 0; }
};

TEST(SetupScenario, AddChangeShowAndExit) {
  Scenario s(DefaultRecordText);
  QueueKeys(s.machine, {kEnter, "d", "y", "8", "0", "y", kEsc,            // Add a Disk Drive: D with 80
                        kRight, kEnter, "c", "y", "6", "0", "y", kEsc,    // Change a Value: C to 60
                        kDown, kEnter, " ",                              // Show all Values
                        kEnd, kEnter});                                  // Exit to DOS
  s.RunToTheEnd();
  EXPECT_EQ(StoredRecord(s.machine), "C60D80-00-00-00-00-00-00-00-00");
  EXPECT_TRUE(OutsideRecordUnchanged(s.machine));
  s.ExpectExitScreen();
}

TEST(SetupScenario, TenDrivesEnteredBackwardsAreStoredInLetterOrderUntilTheListIsFull) {
  Scenario s(kNoDrives, "/U", "ABCDEFGHIJ");
  QueueKeys(s.machine, {kEnter});
  for (char letter = 'J'; letter >= 'A'; --letter)
    QueueKeys(s.machine, {std::string(1, letter), "y", "5", std::string(1, letter - 'A' + '0'), "y"});
  QueueKeys(s.machine, {" ", kEnd, kEnter});  // the full-list notice, then Exit to DOS
  s.RunToTheEnd();
  EXPECT_EQ(StoredRecord(s.machine), "A50B51C52D53E54F55G56H57I58J59");
  EXPECT_TRUE(OutsideRecordUnchanged(s.machine));
}

TEST(SetupScenario, DeleteAllThenRunBrimwarnOpensTheMenuWithTheNotice) {
  Scenario s("C95D80-00-00-00-00-00-00-00-00");
  QueueKeys(s.machine, {kUp, kEnter, "Y",       // Delete all Drives, and yes
                        kRight, kRight, kEnter,  // Run BRIMWARN: the list is empty
                        kEnd, kEnter});
  s.RunToTheEnd();
  EXPECT_EQ(StoredRecord(s.machine), kNoDrives);
  EXPECT_EQ(s.machine.console.clears, 2);  // at the start of setup, and for the notice
  EXPECT_EQ(s.Notice(), 1);
  s.ExpectExitScreen();
}

// The DISK menu opens on Add; one Up wraps to Delete all Drives. That slip and Enter only ask.
TEST(SetupScenario, OneSlipToDeleteAllAndEnterOnlyAsks) {
  Scenario s("C95D80-00-00-00-00-00-00-00-00");
  QueueKeys(s.machine, {kUp, kEnter, kEsc, kEnter, "n",  // asked; Esc and Enter wait; N: nothing changes
                        kEnd, kEnter});
  s.RunToTheEnd();
  EXPECT_EQ(StoredRecord(s.machine), "C95D80-00-00-00-00-00-00-00-00");
  EXPECT_TRUE(OutsideRecordUnchanged(s.machine));
  s.ExpectExitScreen();
}

TEST(SetupScenario, TheNoticeComesBackOnEveryMenuUntilTheFirstAdd) {
  // Started without switches on an empty list: the check sends the run to the menu with the notice.
  const std::vector<std::string> untilShowAll = {kDown, kDown, kEnter, " "};
  const std::vector<std::string> untilDelete = {kDown, kEnter, kEsc};
  const std::vector<std::string> untilAdd = {kEnter, kEsc};

  {  // the menu after Show all Drives and after Delete a Drive still shows it
    Scenario s(kNoDrives, "");
    QueueKeys(s.machine, untilShowAll);
    QueueKeys(s.machine, untilDelete);
    s.RunUntilKeysRunOut();
    EXPECT_EQ(s.machine.Text(12, 25, 53), "No Drives have been selected.");
    EXPECT_EQ(s.machine.Text(14, 25, 53), "Please use  Add a Disk Drive.");
    EXPECT_EQ(s.machine.console.clears, 3);
    EXPECT_EQ(s.Notice(), 1);
  }
  {  // an Add left with Esc clears it for good
    Scenario s(kNoDrives, "");
    QueueKeys(s.machine, untilShowAll);
    QueueKeys(s.machine, untilAdd);
    QueueKeys(s.machine, {kDown, kDown, kEnter, " "});
    s.RunUntilKeysRunOut();
    EXPECT_NE(s.machine.Text(12, 25, 53), "No Drives have been selected.");
    EXPECT_EQ(s.machine.console.clears, 2);
    EXPECT_EQ(s.Notice(), 0);
  }
  {  // the whole run, out through Exit to DOS
    Scenario s(kNoDrives, "");
    QueueKeys(s.machine, untilShowAll);
    QueueKeys(s.machine, untilAdd);
    QueueKeys(s.machine, {kEnd, kEnter});
    s.RunToTheEnd();
    EXPECT_EQ(StoredRecord(s.machine), kNoDrives);
    s.ExpectExitScreen();
  }
}

TEST(SetupScenario, AFailedSaveIsShownAndTheMenuComesBack) {
  Scenario s(DefaultRecordText);
  s.machine.memoryFiles.entries["BRIMWARN.EXE"].readOnly = true;
  QueueKeys(s.machine, {kEnter, "d", "y", "5", "0", "y"});
  s.RunUntilKeysRunOut();  // waiting on the message
  EXPECT_EQ(s.machine.Text(12, 52, 69), "Settings NOT saved");
  EXPECT_EQ(s.machine.Text(14, 48, 73), "BRIMWARN.EXE is read-only:");
  EXPECT_EQ(s.machine.Text(15, 47, 75), "run setup as the file's owner");
  EXPECT_EQ(s.machine.Text(17, 48, 74), "[press any key to continue]");

  Scenario whole(DefaultRecordText);
  whole.machine.memoryFiles.entries["BRIMWARN.EXE"].readOnly = true;
  QueueKeys(whole.machine, {kEnter, "d", "y", "5", "0", "y", " ", kEnd, kEnter});
  whole.RunToTheEnd();
  EXPECT_EQ(StoredRecord(whole.machine), DefaultRecordText);
  EXPECT_TRUE(OutsideRecordUnchanged(whole.machine));
}

// ---- robustness ------------------------------------------------------------------------------

// Empty, or each slot a letter and a value 10 to 99, filled slots first, in strictly rising letter order.
std::string RecordFault(const std::string& record) {
  bool emptySeen = false;
  char last = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    const std::string slot = record.substr(i * 3, 3);
    if (slot == "-00") {
      emptySeen = true;
      continue;
    }
    if (emptySeen) return "a filled slot after an empty one";
    if (slot[0] < 'A' || slot[0] > 'Z') return "slot " + std::to_string(i + 1) + " has no letter";
    if (slot[1] < '1' || slot[1] > '9' || slot[2] < '0' || slot[2] > '9') return "slot " + std::to_string(i + 1) + " value";
    if (slot[0] <= last) return "letters out of order or twice";
    last = slot[0];
  }
  return "";
}

// One random key: mostly the keys that the menu and the dialogs act on, some of anything.
std::string RandomKey(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const std::vector<std::string> moves = {kUp, kDown, kLeft, kRight, kHome, kEnd,
                                                 ExtendedKey(ScanCode::PageUp), ExtendedKey(ScanCode::PageDown),
                                                 ExtendedKey(ScanCode::Delete), ExtendedKey(ScanCode::F1)};
  switch (pick(10)) {
    case 0:
    case 1: return kEnter;
    case 2: return kEsc;
    case 3:
    case 4: return moves[static_cast<std::size_t>(pick(static_cast<int>(moves.size())))];
    case 5: return std::string(1, static_cast<char>((pick(2) ? 'a' : 'A') + pick(26)));
    case 6: return std::string(1, static_cast<char>("CDEFGHcdefgh"[pick(12)]));  // mostly valid drives
    case 7: return std::string(1, static_cast<char>('0' + pick(10)));
    case 8: return std::string(1, "YNyn"[pick(4)]);
    default:
      return pick(2) ? std::string(1, static_cast<char>(pick(256))) : std::string(1, '\0') + static_cast<char>(pick(256));
  }
}

TEST(SetupRobustness, RandomKeysNeverBreakTheRecord) {
  const std::vector<const char*> startRecords = {
      "C95-00-00-00-00-00-00-00-00-00", kNoDrives, "C10D20E30F40G50H60I70J80K90L99", "D50F70-00-00-00-00-00-00-00-00"};
  constexpr int kKeysPerSeed = 5000;
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Scenario s(startRecords[seed % startRecords.size()], "/U", "CDEFGH");
    QueueKeys(s.machine, kKeysPerSeed, [&] { return RandomKey(rng); });

    int runs = 0;
    int changes = 0;
    std::string previous = StoredRecord(s.machine);
    while (!s.machine.console.keys.empty()) {
      const std::size_t before = s.machine.console.keys.size();
      s.Run();
      ++runs;
      const std::string record = StoredRecord(s.machine);
      ASSERT_EQ(RecordFault(record), "") << record << " after run " << runs;
      ASSERT_TRUE(OutsideRecordUnchanged(s.machine));
      if (record != previous) ++changes;
      previous = record;
      ASSERT_LT(s.machine.console.keys.size(), before) << "a run read no key";
    }
    // The keys reach the dialogs and their saves, not only the menu.
    EXPECT_GT(changes, 0);
    EXPECT_GT(runs, 1);
  }
}

}  // namespace
}  // namespace brim
