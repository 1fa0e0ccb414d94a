/*
 * Runs setup actions against a simulated machine and checks the panel they draw, the drive list
 * they store and the stage they return. The tests start a rig from a record of ten three-character
 * slots, queue the keys, then run one menu action, which reads those keys as it goes.
 * ExpectedPanel builds a whole screen for a cell-by-cell comparison, with Lines filling up its
 * list, while Listed reads back only the ten list rows. An action that wants a key when none is
 * left throws KeysExhausted, and two tests use this to stop at a prompt and look at the screen
 * there.
 */
#include <gtest/gtest.h>

#include "core/ProgramTexts.h"
#include "setup/SetupDialog.h"
#include "tests/support/SetupRig.h"

namespace brim {
namespace {

using testing::kEsc;
using testing::ExpectedScreen;
using testing::kHighlight;
using testing::kNormal;
using testing::QueueKeys;
using testing::SetupRig;
using testing::StoredRecord;


// A list line as shown: letter and value of one slot.
struct Line {
  char letter;
  const char* value;
};

// The setup screen below the menu bar, over the pattern that row 1 and the inside of the title box keep.
ExpectedScreen ExpectedPanel(const std::vector<Line>& lines, std::uint8_t driveAttr, std::uint8_t valueAttr) {
  ExpectedScreen s;
  const std::string doubles(78, '\xCD');
  s.Put(2, 1, "\xC9" + doubles + "\xBB", kHighlight);
  s.Put(3, 1, "\xBA", kHighlight);
  s.Put(3, 80, "\xBA", kHighlight);
  s.Put(3, 2, kTitleLine, kHighlight);
  // The blanks go down before the frame and texts of rows 4 to 24, which are drawn over them; row
  // 25 gets nothing more and must stay blank.
  s.Fill(4, 1, 25, 80, ' ', kNormal);
  // One corner, 38 doubles, the junction, 39 doubles and one corner make 80 cells. This puts the
  // junction in column 40, right above the divider drawn there on rows 5 to 17; row 18 is split
  // the same way.
  s.Put(4, 1, "\xCC" + std::string(38, '\xCD') + "\xD1" + std::string(39, '\xCD') + "\xB9", kHighlight);
  for (int row = 5; row <= 17; ++row) {
    s.Put(row, 1, "\xBA", kHighlight);
    s.Put(row, 40, "\xB3", kHighlight);
    s.Put(row, 80, "\xBA", kHighlight);
  }
  s.Put(18, 1, "\xCC" + std::string(38, '\xCD') + "\xCF" + std::string(39, '\xCD') + "\xB9", kHighlight);
  for (int row = 19; row <= 23; ++row) {
    s.Put(row, 1, "\xBA", kHighlight);
    s.Put(row, 80, "\xBA", kHighlight);
  }
  s.Put(24, 1, "\xC8" + doubles + "\xBC", kHighlight);
  s.Put(5, 8, "No.      Drive       Value", kHighlight);
  // Slot i stands on row i + 6, so slot 1 is on row 7 and slot 10 on row 16. The index into lines
  // is not checked, so callers must pass at least ten entries, which Lines provides.
  for (int i = 1; i <= 10; ++i) {
    // Each number is padded to four cells, so the closing bracket stays in column 9 for 10 as well
    // as for 1 to 9.
    s.Put(i + 6, 6, i == 10 ? " 10)" : "  " + std::to_string(i) + ")", kNormal);
    s.Put(i + 6, 19, std::string(1, lines[static_cast<std::size_t>(i - 1)].letter), driveAttr);
    s.Put(i + 6, 31, lines[static_cast<std::size_t>(i - 1)].value, valueAttr);
  }
  s.Put(19, 10, "The Flag Value is a control percentage that is used to compare", kNormal);
  s.Put(20, 10, "with the percentage of used disk space.  ie: if the Flag Value", kNormal);
  s.Put(21, 10, "is 50, then when your disk is  MORE  than  50%  full, you will", kNormal);
  s.Put(22, 10, "activate the BRIMWARN warning screen.  You may change the Disk", kNormal);
  s.Put(23, 10, "Value anytime by running BRIMWARN with the  /U  parm. :  BW /U", kNormal);
  return s;
}

// Pads the list to ten slots with the dash and 00 that an empty slot has in the record, so a test
// names only the drives it filled.
std::vector<Line> Lines(std::vector<Line> filled) {
  while (filled.size() < 10) filled.push_back({'-', "00"});
  return filled;
}

// The two actions differ only in the heading and in which list column is highlighted: letters for
// drives, values for values.
TEST(SetupPanel, ShowAllDrawsThePanelCellByCellWithItsColumnHighlighted) {
  struct Case {
    MenuChoice choice;
    const char* heading;
    std::uint8_t driveAttr, valueAttr;
  };
  for (const Case& c : {Case{MenuChoice::ShowAllDrives, "Show all Drives", kHighlight, kNormal},
                        Case{MenuChoice::ShowAllValues, "Show all Values", kNormal, kHighlight}}) {
    // Stored out of order: listed by letter, and the record stays as it was.
    SetupRig rig("D50A10C95-00-00-00-00-00-00-00");
    // The one key answers the closing prompt; the check for an empty queue below shows that the
    // action read it.
    QueueKeys(rig.machine, {" "});
    rig.RunAction(c.choice);

    ExpectedScreen expected = ExpectedPanel(Lines({{'A', "10"}, {'C', "95"}, {'D', "50"}}), c.driveAttr, c.valueAttr);
    expected.Put(5, 53, c.heading, kHighlight);
    expected.Put(10, 48, "[press any key to continue]", kHighlight);
    EXPECT_EQ(expected.Differences(rig.machine), "") << c.heading;
    EXPECT_EQ(StoredRecord(rig.machine), "D50A10C95-00-00-00-00-00-00-00") << c.heading;
    // As the report hides it: the block cursor does not sit on the prompt's "[".
    EXPECT_FALSE(rig.machine.console.cursorVisible) << c.heading;
    EXPECT_TRUE(rig.machine.console.keys.empty()) << c.heading;
  }
}

// The ten list lines as shown: letter and value of each.
std::vector<std::string> Listed(const fake::FakeMachine& m) {
  std::vector<std::string> listed;
  // Joins column 19 with columns 31 and 32, giving the record's own form for a slot, such as C95
  // or -00.
  for (int row = 7; row <= 16; ++row) listed.push_back(m.Text(row, 19, 19) + m.Text(row, 31, 32));
  return listed;
}

// In the first case E20 and C95 change places, but B10 stays in slot 4 because slot 3 is empty. In
// the second only three drives are listed, yet Add refuses because slot 10 holds A30.
TEST(SetupPanel, SortsOnlyTheSlotsBeforeTheFirstEmptyOneAndAddIsFullOnlyWithSlotTen) {
  struct Case {
    const char* name;
    const char* record;
    std::vector<std::string> listed;
    bool full;
  };
  const std::vector<Case> cases = {
      {"a gap ends the sort", "E20C95-00B10-00-00-00-00-00-00",
       {"C95", "E20", "-00", "B10", "-00", "-00", "-00", "-00", "-00", "-00"}, false},
      {"slot 10 filled after a gap", "D20C95-00-00-00-00-00-00-00A30",
       {"C95", "D20", "-00", "-00", "-00", "-00", "-00", "-00", "-00", "A30"}, true},
      {"ten drives", "J10I20H30G40F50E60D70C80B90A99",
       {"A99", "B90", "C80", "D70", "E60", "F50", "G40", "H30", "I20", "J10"}, true},
  };
  for (const auto& c : cases) {
    SetupRig rig(c.record);
    // A full list needs one key for the notice's prompt; otherwise Esc leaves the Add dialog
    // without a change.
    QueueKeys(rig.machine, {c.full ? " " : kEsc});
    rig.RunAction(MenuChoice::AddDrive);
    EXPECT_EQ(Listed(rig.machine), c.listed) << c.name;
    if (c.full) {
      EXPECT_EQ(rig.machine.Text(6, 53, 68), "You already have") << c.name;
      EXPECT_EQ(rig.machine.Text(8, 53, 69), "10 Drives listed.") << c.name;
      EXPECT_EQ(rig.machine.Text(10, 48, 74), "[press any key to continue]") << c.name;
      EXPECT_TRUE(rig.machine.AllAttr(6, 53, 6, 68, kNormal) && rig.machine.AllAttr(8, 53, 8, 69, kNormal)) << c.name;
      EXPECT_TRUE(rig.machine.AllAttr(10, 48, 10, 74, kHighlight)) << c.name;
      EXPECT_EQ(rig.machine.Text(5, 52, 65), std::string(14, ' ')) << c.name;  // no dialog ran
    } else {
      EXPECT_EQ(rig.machine.Text(5, 52, 65), "   Add a Drive") << c.name;
    }
    // Sorting affects only what is shown: the record must keep its old order in both outcomes.
    EXPECT_EQ(StoredRecord(rig.machine), c.record) << c.name;
    EXPECT_TRUE(rig.machine.console.keys.empty()) << c.name;
  }
}

// Delete all asks Delete a Drive's question at its place before it touches the list: Y empties it, N leaves it,
// every other key (Esc included) waits.
TEST(SetupPanel, DeleteAllAsksFirst) {
  constexpr const char* kStored = "C95D80-00-00-00-00-00-00-00-00";
  {
    // Waiting at the question: the list as stored, the cursor hidden, nothing written yet.
    SetupRig rig(kStored);
    // No key is queued, so the action stops at its first read and leaves the question on the
    // screen for the checks below.
    EXPECT_THROW(rig.RunAction(MenuChoice::DeleteAllDrives), fake::KeysExhausted);
    ExpectedScreen expected = ExpectedPanel(Lines({{'C', "95"}, {'D', "80"}}), kNormal, kNormal);
    expected.Put(10, 52, "ARE YOU SURE?  Y/N", kHighlight);
    EXPECT_EQ(expected.Differences(rig.machine), "");
    EXPECT_FALSE(rig.machine.console.cursorVisible);
    EXPECT_EQ(StoredRecord(rig.machine), kStored);
  }
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    // Also selects the list expected on the panel: if it equals kStored, C and D are still shown,
    // otherwise ten empty slots.
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"N leaves the list", {"N"}, kStored},
      {"Esc and other keys wait, then n", {kEsc, "x", "\r", "n"}, kStored},
      {"Y empties it", {"Y"}, "-00-00-00-00-00-00-00-00-00-00"},
      {"y after a stray key", {"q", "y"}, "-00-00-00-00-00-00-00-00-00-00"},
  };
  for (const Case& c : cases) {
    SetupRig rig(kStored);
    QueueKeys(rig.machine, c.keys);
    EXPECT_EQ(rig.RunAction(MenuChoice::DeleteAllDrives), Stage(MenuStage{MenuNumberOf(MenuChoice::DeleteAllDrives), false}))
        << c.name;
    EXPECT_EQ(StoredRecord(rig.machine), c.stored) << c.name;
    EXPECT_TRUE(testing::OutsideRecordUnchanged(rig.machine)) << c.name;
    // The list as it now stands, and the question gone.
    ExpectedScreen expected = ExpectedPanel(
        std::string(c.stored) == kStored ? Lines({{'C', "95"}, {'D', "80"}}) : Lines({}), kNormal, kNormal);
    EXPECT_EQ(expected.Differences(rig.machine), "") << c.name;
    EXPECT_TRUE(rig.machine.console.keys.empty()) << c.name;
  }
}

TEST(SetupPanel, DeleteAllSaysWhenTheRecordWasNotSaved) {
  SetupRig rig("C95D80-00-00-00-00-00-00-00-00");
  // Makes the save fail after the question has been answered with Y.
  rig.machine.memoryFiles.entries["BRIMWARN.EXE"].readOnly = true;
  QueueKeys(rig.machine, {"Y"});
  // Y is the only key, so the throw comes at the prompt under the message, while the message is
  // still on the screen.
  EXPECT_THROW(rig.RunAction(MenuChoice::DeleteAllDrives), fake::KeysExhausted);
  EXPECT_EQ(StoredRecord(rig.machine), "C95D80-00-00-00-00-00-00-00-00");
  // The panel shows the record as it still is.
  EXPECT_EQ(Listed(rig.machine)[1], "D80");
  EXPECT_EQ(rig.machine.Text(12, 52, 69), "Settings NOT saved");
  EXPECT_EQ(rig.machine.Text(14, 48, 73), "BRIMWARN.EXE is read-only:");
  EXPECT_EQ(rig.machine.Text(15, 47, 75), "run setup as the file's owner");
  // Covers the inside of the right half, between the divider in column 40 and the border in column
  // 80, and ends above the prompt on row 17.
  EXPECT_TRUE(rig.machine.AllAttr(12, 41, 16, 79, kNormal));
  EXPECT_EQ(rig.machine.Text(17, 48, 74), "[press any key to continue]");
}

TEST(SetupPanel, OnlyAddClearsTheNoDrivesNotice) {
  struct Case {
    MenuChoice choice;
    // What each action needs to finish: Esc for the dialogs, any key for the lists, Y for the
    // question, which is asked even when the list is empty.
    std::vector<std::string> keys;
    bool noticeAfter;
  };
  const std::vector<Case> cases = {
      {MenuChoice::AddDrive, {kEsc}, false},    {MenuChoice::DeleteDrive, {kEsc}, true},
      {MenuChoice::ChangeValue, {kEsc}, true},  {MenuChoice::ShowAllDrives, {" "}, true},
      {MenuChoice::ShowAllValues, {" "}, true}, {MenuChoice::DeleteAllDrives, {"Y"}, true},
  };
  for (const auto& c : cases) {
    SetupRig rig("-00-00-00-00-00-00-00-00-00-00");
    QueueKeys(rig.machine, c.keys);
    // Back to the menu bar of the action, with the notice as the action left it.
    const Stage next = rig.RunAction(c.choice, true);
    // On failure the number printed is ten times the menu plus the item, so 12 means DeleteDrive.
    EXPECT_EQ(next, Stage(MenuStage{MenuNumberOf(c.choice), c.noticeAfter})) << static_cast<int>(c.choice);
    EXPECT_TRUE(rig.machine.console.keys.empty()) << static_cast<int>(c.choice);
  }
}

}  // namespace
}  // namespace brim
