/*
 * Runs the setup dialog's Add, Delete and Change actions on a fake machine and compares the stored
 * drive list, the screen cells and the cursor with what is expected. A case builds a SetupRig from
 * a record, sets any file fault, queues its keys and only then calls RunAction. A script that ends
 * the action lets the call return, and the record can be compared; a script that stops short makes
 * the fake throw KeysExhausted, which leaves the screen as it stood at that wait. The later tests
 * make saves fail or go unconfirmed and check both the message and the list shown beside it.
 */
#include <cctype>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "setup/SetupDialog.h"
#include "tests/support/SetupRig.h"

namespace brim {
namespace {

using testing::kEsc;
using testing::Extended;
using testing::kLeft;
using testing::kUp;
using testing::kHighlight;
using testing::kNormal;
using testing::OutsideRecordUnchanged;
using testing::QueueKeys;
using testing::SetupRig;
using testing::StoredRecord;

constexpr MenuChoice kAdd = MenuChoice::AddDrive, kDelete = MenuChoice::DeleteDrive, kChange = MenuChoice::ChangeValue;
// A record is ten slots of three characters, a drive letter and a two-digit flag value, 30 in all.
// "-00" is an empty slot, so this is a list with no drives, and the next one has no slot free.
const char* const kNoDrives = "-00-00-00-00-00-00-00-00-00-00";
const char* const kTenDrives = "A10B20C30D40E50F60G70H80I90J99";

// One key script with the record before and after it. The valid letters are given apart from the
// record, so a listed drive can be one that is not valid now, such as G50 with "CDEF".
struct ScriptCase {
  const char* name;
  const char* record;
  const char* drives;  // the valid drive letters
  MenuChoice choice;
  std::vector<std::string> keys;
  const char* saved;  // the record afterwards
};

// The usual script for Add and Change is letter, Y, two digits, Y; for Delete it is letter, Y.
// After a save the action asks for the next entry, which is why most scripts end in Esc.
TEST(EntryDialog, KeyScriptsLeaveTheRecordSortedAndWhole) {
  // Two cases turn on a gap. Adding D44 to E20 C95 -00 B10 fills slot 3, which joins B10 to the
  // list, and the sort gives B10 C95 D44 E20. Deleting C from C95 D50 -00 B10 moves each later
  // slot up by one and puts the empty one last, so the gap stays in front of B10. When Add fills
  // slot 10, the closing key is a space instead of Esc, as no further entry can follow.
  const std::vector<ScriptCase> cases = {
      {"Add d, stored as D after C", "C95-00-00-00-00-00-00-00-00-00", "CDEF", kAdd, {"d", "y", "5", "0", "y", kEsc},
       "C95D50-00-00-00-00-00-00-00-00"},
      {"Add c, stored as C before D", "D50-00-00-00-00-00-00-00-00-00", "CDEF", kAdd, {"c", "y", "7", "5", "y", kEsc},
       "C75D50-00-00-00-00-00-00-00-00"},
      {"Add to an empty list", kNoDrives, "CDEF", kAdd, {"E", "Y", "1", "0", "Y", kEsc}, "E10-00-00-00-00-00-00-00-00-00"},
      {"Add of a listed letter asks again", "C95-00-00-00-00-00-00-00-00-00", "CDEF", kAdd,
       {"C", "D", "y", "2", "0", "y", kEsc}, "C95D20-00-00-00-00-00-00-00-00"},
      {"Add of an invalid letter asks again", "C95-00-00-00-00-00-00-00-00-00", "CDEF", kAdd,
       {"Q", "e", "y", "3", "0", "y", kEsc}, "C95E30-00-00-00-00-00-00-00-00"},
      {"0 and non-digits are ignored as a first digit", "C95-00-00-00-00-00-00-00-00-00", "CDEF", kAdd,
       {"E", "y", "0", "x", kUp, "3", "a", "0", "y", kEsc}, "C95E30-00-00-00-00-00-00-00-00"},
      {"a non-letter restarts the dialog", "C95-00-00-00-00-00-00-00-00-00", "CDEF", kAdd,
       {"1", Extended(30), "-", "D", "y", "6", "6", "y", kEsc}, "C95D66-00-00-00-00-00-00-00-00"},
      {"N at the letter asks for the letter again", "C95-00-00-00-00-00-00-00-00-00", "CDEF", kAdd,
       {"D", "n", "E", "y", "4", "0", "y", kEsc}, "C95E40-00-00-00-00-00-00-00-00"},
      {"N at the value keeps the letter", "C95-00-00-00-00-00-00-00-00-00", "CDEF", kAdd,
       {"D", "y", "3", "3", "N", "4", "4", "y", kEsc}, "C95D44-00-00-00-00-00-00-00-00"},
      {"Esc at either confirmation is ignored", "C95-00-00-00-00-00-00-00-00-00", "CDEF", kAdd,
       {"D", kEsc, "x", "y", "5", "5", kEsc, Extended(28), "Y", kEsc}, "C95D55-00-00-00-00-00-00-00-00"},
      {"Esc after a confirmed letter saves nothing", "C95-00-00-00-00-00-00-00-00-00", "CDEF", kAdd,
       {"D", "y", "5", kEsc}, "C95-00-00-00-00-00-00-00-00-00"},
      {"two entries in one Add, each sorted", "D50-00-00-00-00-00-00-00-00-00", "CDEF", kAdd,
       {"F", "y", "1", "0", "y", "C", "y", "9", "9", "y", kEsc}, "C99D50F10-00-00-00-00-00-00-00"},
      {"Add fills slot 10, then the list is full", "A10B20C30D40E50F60G70H80I90-00", "ABCDEFGHIJ", kAdd,
       {"J", "y", "9", "9", "y", " "}, "A10B20C30D40E50F60G70H80I90J99"},
      {"Add sorts an unsorted stored list", "E20C95-00-00-00-00-00-00-00-00", "CDEF", kAdd,
       {"D", "y", "4", "4", "y", kEsc}, "C95D44E20-00-00-00-00-00-00-00"},
      {"Add after a gap goes into the first free slot, and the sort reaches the next gap", "E20C95-00B10-00-00-00-00-00-00",
       "CDEF", kAdd, {"D", "y", "4", "4", "y", kEsc}, "B10C95D44E20-00-00-00-00-00-00"},
      {"Delete before a gap rotates all ten slots", "C95D50-00B10-00-00-00-00-00-00", "CDEF", kDelete,
       {"C", "y", kEsc}, "D50-00B10-00-00-00-00-00-00-00"},
      {"Delete the middle drive", "C95D50E40-00-00-00-00-00-00-00", "CDEF", kDelete, {"D", "y", kEsc},
       "C95E40-00-00-00-00-00-00-00-00"},
      {"Delete of an unlisted letter asks again", "C95D50E40-00-00-00-00-00-00-00", "CDEF", kDelete,
       {"F", "q", "c", "y", kEsc}, "D50E40-00-00-00-00-00-00-00-00"},
      {"N at Delete, then another letter", "C95D50E40-00-00-00-00-00-00-00", "CDEF", kDelete,
       {"C", "n", "E", "y", kEsc}, "C95D50-00-00-00-00-00-00-00-00"},
      {"two Deletes in a row", "C95D50E40-00-00-00-00-00-00-00", "CDEF", kDelete, {"C", "y", "E", "y", kEsc},
       "D50-00-00-00-00-00-00-00-00-00"},
      {"Delete of slot 10", kTenDrives, "ABCDEFGHIJ", kDelete, {"J", "y", kEsc}, "A10B20C30D40E50F60G70H80I90-00"},
      {"Delete of slot 1 of ten", kTenDrives, "ABCDEFGHIJ", kDelete, {"a", "y", kEsc}, "B20C30D40E50F60G70H80I90J99-00"},
      {"Delete of the last drive", "C95-00-00-00-00-00-00-00-00-00", "CDEF", kDelete, {"C", "y", kEsc}, kNoDrives},
      {"Change a value", "C95D50-00-00-00-00-00-00-00-00", "CDEF", kChange, {"c", "y", "6", "0", "y", kEsc},
       "C60D50-00-00-00-00-00-00-00-00"},
      {"Change refuses a listed drive that is not valid now", "C95G50-00-00-00-00-00-00-00-00", "CDEF", kChange,
       {"G", "C", "y", "1", "1", "y", kEsc}, "C11G50-00-00-00-00-00-00-00-00"},
      {"Change of an unlisted letter asks again", "C95-00-00-00-00-00-00-00-00-00", "CDEF", kChange,
       {"D", "C", "y", "8", "8", "y", kEsc}, "C88-00-00-00-00-00-00-00-00-00"},
      {"Esc in the value field of Change saves nothing", "C95-00-00-00-00-00-00-00-00-00", "CDEF", kChange,
       {"C", "y", "1", kEsc}, "C95-00-00-00-00-00-00-00-00-00"},
  };
  for (const auto& c : cases) {
    SetupRig rig(c.record, c.drives);
    QueueKeys(rig.machine, c.keys);
    rig.RunAction(c.choice);
    EXPECT_EQ(StoredRecord(rig.machine), c.saved) << c.name;
    // The record is only a part of the program file, so a save must also leave the bytes around it
    // as they were.
    EXPECT_TRUE(OutsideRecordUnchanged(rig.machine)) << c.name;
    // An empty queue after a normal return pins the number of keys read: one too many would have
    // thrown KeysExhausted, one too few would be left here.
    EXPECT_TRUE(rig.machine.console.keys.empty()) << c.name;
  }
}

TEST(EntryDialog, RecordAfterEachSavedEntry) {
  // One call per entry on the same file, so that every save is looked at.
  SetupRig rig(kNoDrives);
  // One action on the shared file: its keys, and the record that must be on file when it returns.
  struct Step {
    MenuChoice choice;
    std::vector<std::string> keys;
    const char* saved;
  };
  // The order matters, as each step starts from the record the one before it saved. E30, for
  // example, must land between D20 and F40, and the later Change to E99 must find it there.
  const std::vector<Step> steps = {
      {kAdd, {"f", "y", "4", "0", "y", kEsc}, "F40-00-00-00-00-00-00-00-00-00"},
      {kAdd, {"d", "y", "2", "0", "y", kEsc}, "D20F40-00-00-00-00-00-00-00-00"},
      {kAdd, {"E", "y", "3", "0", "y", kEsc}, "D20E30F40-00-00-00-00-00-00-00"},
      {kAdd, {"C", "y", "9", "0", "y", kEsc}, "C90D20E30F40-00-00-00-00-00-00"},
      {kChange, {"E", "y", "9", "9", "y", kEsc}, "C90D20E99F40-00-00-00-00-00-00"},
      {kDelete, {"D", "y", kEsc}, "C90E99F40-00-00-00-00-00-00-00"},
      {kAdd, {"D", "y", "1", "5", "y", kEsc}, "C90D15E99F40-00-00-00-00-00-00"},
  };
  for (const auto& step : steps) {
    QueueKeys(rig.machine, step.keys);
    // Each call is a whole action that ends with its Esc, so the next one has to take the list
    // from what was saved.
    rig.RunAction(step.choice);
    EXPECT_EQ(StoredRecord(rig.machine), step.saved);
    EXPECT_TRUE(OutsideRecordUnchanged(rig.machine));
    // A key left over here would be read as the first key of the next step.
    EXPECT_TRUE(rig.machine.console.keys.empty());
  }
}

TEST(EntryDialog, RejectedLettersAreAnsweredOnRowsTwelveAndFourteen) {
  // The heading fills the 14 cells from column 52 to 65; the two lines of the answer fill the 18
  // cells from column 52 to 69 on rows 12 and 14.
  struct Case {
    const char* name;
    const char* record;
    MenuChoice choice;
    std::string letter;
    const char* heading;
    const char* first;
    const char* second;
  };
  // Validity and listing are separate reasons. Add refuses a letter that is no drive or is already
  // listed, Delete and Change refuse one that is not listed, and in the last case the letter is
  // neither, where the answer is about the drive.
  const std::vector<Case> cases = {
      {"Add, no such drive", "C95-00-00-00-00-00-00-00-00-00", kAdd, "q", "   Add a Drive", "Not a valid drive,",
       "Please try another"},
      {"Add, listed", "C95-00-00-00-00-00-00-00-00-00", kAdd, "c", "   Add a Drive", "You  have  already",
       "selected  Drive  C"},
      {"Delete, not listed", "C95-00-00-00-00-00-00-00-00-00", kDelete, "D", "Delete a Drive", "Drive you selected",
       "is  NOT  an option"},
      {"Change, not listed", "C95-00-00-00-00-00-00-00-00-00", kChange, "E", "Change a Value", "Drive you selected",
       "is  NOT  an option"},
      // A listed letter that names no drive now can be deleted (see DeletesAListedLetterThatNamesNoVolumeNow).
      {"Delete, neither listed nor a drive", "C95G50-00-00-00-00-00-00-00-00", kDelete, "q", "Delete a Drive",
       "Not a valid drive,", "Please try another"},
  };
  for (const auto& c : cases) {
    SetupRig rig(c.record);
    // Esc directly after the refused letter ends the action without drawing over the answer, so
    // the message can still be read after RunAction returns.
    QueueKeys(rig.machine, {c.letter, kEsc});
    rig.RunAction(c.choice);
    const fake::FakeMachine& m = rig.machine;
    // The field shows the letter in upper case whichever way it was typed. The cast to unsigned
    // char is needed because toupper is undefined for negative values other than EOF.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c.letter[0])));
    EXPECT_EQ(m.Text(5, 52, 65), c.heading) << c.name;
    EXPECT_TRUE(m.AllAttr(5, 52, 5, 65, kHighlight)) << c.name;
    EXPECT_EQ(m.Text(8, 56, 73), "Drive: " + std::string(1, upper) + std::string(10, ' ')) << c.name;
    // Row 10 is the place of the Y/N question; a refused letter must not get as far as being
    // confirmed.
    EXPECT_EQ(m.Text(10, 52, 69), std::string(18, ' ')) << c.name;
    EXPECT_EQ(m.Text(12, 52, 69), c.first) << c.name;
    EXPECT_EQ(m.Text(14, 52, 69), c.second) << c.name;
    EXPECT_TRUE(m.AllAttr(8, 56, 14, 73, kNormal)) << c.name;
    EXPECT_TRUE(m.console.cursorVisible) << c.name;
    // Counted from 0, so this is row 8, column 63, the cell after "Drive: ". The cursor stays on
    // the letter because another one may be typed at once.
    EXPECT_EQ(m.console.cursor.row, 7) << c.name;
    EXPECT_EQ(m.console.cursor.column, 62) << c.name;
    EXPECT_EQ(StoredRecord(m), c.record) << c.name;
  }
}

// The dialog stopped while it waits for a key: the queue runs out and the fake ends the run there.
TEST(EntryDialog, ScreenAtEachWait) {
  // Here the keys lead up to a wait and stop there; check then looks at the screen of that moment.
  struct Case {
    const char* name;
    const char* record;
    MenuChoice choice;
    std::vector<std::string> keys;
    std::function<void(const fake::FakeMachine&)> check;
  };
  auto listed = [](const fake::FakeMachine& m, int line) { return m.Text(line + 6, 19, 19) + m.Text(line + 6, 31, 32); };
  const std::vector<Case> cases = {
      {"the letter field", "C95-00-00-00-00-00-00-00-00-00", kAdd, {},
       [](const fake::FakeMachine& m) {
         EXPECT_EQ(m.Text(5, 52, 65), "   Add a Drive");
         EXPECT_EQ(m.Text(8, 56, 73), "Drive:            ");
         EXPECT_EQ(m.Text(10, 52, 69), std::string(18, ' '));
         EXPECT_EQ(m.Text(12, 52, 69), "Enter Drive LETTER");
         EXPECT_EQ(m.Text(14, 52, 69), "Press  Esc  to end");
         EXPECT_TRUE(m.AllAttr(8, 52, 14, 73, kNormal));
         EXPECT_TRUE(m.console.cursorVisible);
         // Row and column in one number, 762 for row 7 and column 62 counted from 0. Columns stay
         // below 100, so two different places cannot give the same number.
         EXPECT_EQ(m.console.cursor.row * 100 + m.console.cursor.column, 7 * 100 + 62);
       }},
      {"a non-letter after a message starts the dialog again", "C95-00-00-00-00-00-00-00-00-00", kAdd, {"q", "1"},
       [](const fake::FakeMachine& m) {
         // The "q" brought up the refusal and the "1" must remove it: the letter is gone from the
         // field and both prompts are back on rows 12 and 14.
         EXPECT_EQ(m.Text(5, 52, 65), "   Add a Drive");
         EXPECT_EQ(m.Text(8, 56, 73), "Drive:            ");
         EXPECT_EQ(m.Text(12, 52, 69), "Enter Drive LETTER");
         EXPECT_EQ(m.Text(14, 52, 69), "Press  Esc  to end");
         EXPECT_TRUE(m.console.cursorVisible);
         EXPECT_EQ(m.console.cursor.row * 100 + m.console.cursor.column, 7 * 100 + 62);
       }},
      {"an extended key after a message starts the dialog again", "C95-00-00-00-00-00-00-00-00-00", kAdd,
       {"q", kLeft},
       [](const fake::FakeMachine& m) {
         EXPECT_EQ(m.Text(8, 56, 73), "Drive:            ");
         EXPECT_EQ(m.Text(12, 52, 69), "Enter Drive LETTER");
         EXPECT_EQ(m.Text(14, 52, 69), "Press  Esc  to end");
       }},
      {"N at the letter's confirmation asks again with the cursor shown", "C95-00-00-00-00-00-00-00-00-00", kAdd,
       {"d", "n"},
       [](const fake::FakeMachine& m) {
         // After N nothing of the first try may remain: the D, the question on row 10 and the
         // hidden cursor are all undone.
         EXPECT_EQ(m.Text(8, 56, 73), "Drive:            ");
         EXPECT_EQ(m.Text(10, 52, 69), std::string(18, ' '));
         EXPECT_EQ(m.Text(12, 52, 69), "Enter Drive LETTER");
         EXPECT_EQ(m.Text(14, 52, 69), "Press  Esc  to end");
         EXPECT_TRUE(m.console.cursorVisible);
         EXPECT_EQ(m.console.cursor.row * 100 + m.console.cursor.column, 7 * 100 + 62);
       }},
      {"the letter's confirmation", "C95-00-00-00-00-00-00-00-00-00", kAdd, {"d"},
       [](const fake::FakeMachine& m) {
         EXPECT_EQ(m.Text(8, 56, 73), "Drive: D          ");
         EXPECT_EQ(m.Text(10, 52, 69), "ARE YOU SURE?  Y/N");
         EXPECT_TRUE(m.AllAttr(10, 52, 10, 69, kHighlight));
         // The prompts are blanked while the question stands, as Esc does not end the dialog at a
         // confirmation.
         EXPECT_EQ(m.Text(12, 52, 69), std::string(18, ' '));
         EXPECT_EQ(m.Text(14, 52, 69), std::string(18, ' '));
         EXPECT_FALSE(m.console.cursorVisible);
         // The hidden cursor rests at row 10, column 52, the first cell of the question.
         EXPECT_EQ(m.console.cursor.row * 100 + m.console.cursor.column, 9 * 100 + 51);
       }},
      {"the value field after a new letter, sorted at once", "E20-00-00-00-00-00-00-00-00-00", kAdd, {"d", "y"},
       [&](const fake::FakeMachine& m) {
         EXPECT_EQ(m.Text(8, 56, 73), "Value:            ");
         EXPECT_EQ(m.Text(10, 52, 69), std::string(18, ' '));
         EXPECT_EQ(m.Text(12, 52, 69), "Enter  Flag  Value");
         EXPECT_EQ(m.Text(14, 52, 69), "Press  Esc  to end");
         // The new drive is in the list with value 00 and already sorted before E, though no value
         // has been typed. This is the panel only: Esc at this point leaves the file as it was, as
         // the key scripts above show.
         EXPECT_EQ(listed(m, 1), "D00");
         EXPECT_EQ(listed(m, 2), "E20");
         EXPECT_EQ(listed(m, 3), "-00");
         EXPECT_TRUE(m.AllAttr(7, 19, 16, 19, kNormal) && m.AllAttr(7, 31, 16, 32, kNormal));
         EXPECT_TRUE(m.console.cursorVisible);
         // One column further right than in the letter field, because "Value:" is followed by two
         // blanks: the first digit goes in column 64.
         EXPECT_EQ(m.console.cursor.row * 100 + m.console.cursor.column, 7 * 100 + 63);
       }},
      {"the second digit", "C95-00-00-00-00-00-00-00-00-00", kAdd, {"d", "y", "0", "4"},
       [](const fake::FakeMachine& m) {
         // The 0 was ignored as a first digit, so the 4 stands in the first place and the cursor
         // waits one cell after it. Values thus run from 10 to 99.
         EXPECT_EQ(m.Text(8, 56, 73), "Value:  4         ");
         EXPECT_EQ(m.console.cursor.row * 100 + m.console.cursor.column, 7 * 100 + 64);
       }},
      {"the value's confirmation", "C95-00-00-00-00-00-00-00-00-00", kChange, {"c", "y", "4", "2"},
       [](const fake::FakeMachine& m) {
         EXPECT_EQ(m.Text(5, 52, 65), "Change a Value");
         EXPECT_EQ(m.Text(8, 56, 73), "Value:  42        ");
         EXPECT_EQ(m.Text(10, 52, 69), "ARE YOU SURE?  Y/N");
         EXPECT_FALSE(m.console.cursorVisible);
       }},
      {"the next entry, with the list re-read", "C95-00-00-00-00-00-00-00-00-00", kDelete, {"c", "y"},
       [&](const fake::FakeMachine& m) {
         EXPECT_EQ(m.Text(5, 52, 65), "Delete a Drive");
         EXPECT_EQ(m.Text(8, 56, 73), "Drive:            ");
         EXPECT_EQ(m.Text(12, 52, 69), "Enter Drive LETTER");
         // The only drive was deleted and saved before this wait, so the first line must already
         // show an empty slot.
         EXPECT_EQ(listed(m, 1), "-00");
       }},
  };
  for (const auto& c : cases) {
    SetupRig rig(c.record);
    QueueKeys(rig.machine, c.keys);
    // The exception passes out of RunAction, but the rig was built outside it and still holds the
    // screen and cursor for the check.
    EXPECT_THROW(rig.RunAction(c.choice), fake::KeysExhausted) << c.name;
    // The checks run inside a lambda that does not know its case, so the trace is what puts the
    // name into their failure messages.
    SCOPED_TRACE(c.name);
    c.check(rig.machine);
  }
}

// A line of the message beside the list: row, first column, text.
struct MessageLine {
  // Row and column count from 1, like the arguments of Text and Cell.
  int row;
  int column;
  std::string text;
};

// The action area (rows 12 to 17, columns 41 to 79) as these lines in Normal and blanks, cell by cell; and, while
// the key is awaited, the prompt on row 17.
std::string ActionAreaDifferences(const fake::FakeMachine& m, const std::vector<MessageLine>& lines, bool waiting) {
  testing::ExpectedScreen want;
  // The whole area is expected blank first and the lines are put on top, so a leftover from an
  // earlier prompt shows up as a difference as well.
  want.Fill(12, 41, 17, 79, ' ', kNormal);
  for (const MessageLine& line : lines) want.Put(line.row, line.column, line.text, kNormal);
  // 27 characters from column 48 to 74, and in Highlight, unlike the message lines.
  if (waiting) want.Put(17, 48, "[press any key to continue]", kHighlight);
  std::string out;
  for (int row = 12; row <= 17; ++row)
    for (int column = 41; column <= 79; ++column)
      if (m.Cell(row, column) != want.cells[row - 1][column - 1])
        out += "(" + std::to_string(row) + "," + std::to_string(column) + ") got '" + m.Char(row, column) + "' ";
  // Empty when the area matches. Otherwise every differing cell is listed with its place and the
  // character found, so one failure shows the whole damage instead of the first cell.
  return out;
}

// The general message, expected both for a failed write and for a close that fails with an
// input/output error.
const std::vector<MessageLine> kNotSavedCheck = {{12, 52, "Settings NOT saved"}, {14, 52, "Check BRIMWARN.EXE"}};
const std::vector<MessageLine> kNotSavedReadOnly = {
    {12, 52, "Settings NOT saved"}, {14, 48, "BRIMWARN.EXE is read-only:"}, {15, 47, "run setup as the file's owner"}};
// Expected when the record on file is no longer the one the panel was read from; the save is then
// refused so that the other change is not overwritten.
const std::vector<MessageLine> kNotSavedStale = {
    {12, 52, "Settings NOT saved"}, {14, 46, "Another setup changed the list;"}, {15, 49, "this is the list on file"}};

// A record with a slot that is no drive after its first empty one: sound, as long as no save fills the gap.
constexpr std::string_view kUnsoundAfterGap = "C95-00D8X-00-00-00-00-00-00-00";

// Each cause of a failed save is said beside the list, with what to do, and the record stays as it was.
TEST(EntryDialog, AFailedSaveSaysWhyAndTheRecordStaysAsItWas) {
  // One fault: spoil prepares the rig's files, and the keys end with the one that dismisses the
  // message.
  struct Case {
    const char* name;
    std::function<void(fake::FakeFiles&)> spoil;
    MenuChoice choice;
    std::vector<std::string> keys;
    std::vector<MessageLine> message;
    std::string_view record = DefaultRecordText;  // the record on file afterwards
  };
  // Faults set directly are there from the start, while those in onLock strike when the save takes
  // its lock, after the panel was read. In the unsound case the record is C95 -00 D8X: the new E50
  // takes slot 2, which would make D8X the third drive of the list, and its value is not a number.
  const std::vector<Case> cases = {
      {"read-only file, Add", [](fake::FakeFiles& f) { f.entries["BRIMWARN.EXE"].readOnly = true; }, kAdd,
       {"d", "y", "5", "0", "y", " "}, kNotSavedReadOnly},
      {"a write fails, Change", [](fake::FakeFiles& f) { f.failWriteNumber = 4; }, kChange,
       {"c", "y", "5", "0", "y", "x"}, kNotSavedCheck},
      {"the close fails, Delete", [](fake::FakeFiles& f) { f.closeFault = {FileFault::Failed, "Input/output error"}; },
       kDelete, {"c", "y", kEsc}, kNotSavedCheck},
      {"the disk is full, Add", [](fake::FakeFiles& f) { f.closeFault = {FileFault::NoSpace, ""}; }, kAdd,
       {"d", "y", "5", "0", "y", " "}, {{12, 52, "Settings NOT saved"}, {14, 53, "The disk is full"}}},
      {"another setup saved since, Change",
       [](fake::FakeFiles& f) {
         // f refers to the rig's own files, which outlive this call, so the hook may still use it
         // when the save runs. C50 in place of the C95 read by the panel is what makes the save
         // stale.
         f.onLock = [&f] { f.entries["BRIMWARN.EXE"].bytes = testing::FakeExeBytes("C50-00-00-00-00-00-00-00-00-00"); };
       },
       kChange, {"c", "y", "6", "0", "y", " "}, kNotSavedStale, "C50-00-00-00-00-00-00-00-00-00"},
      {"the file is no longer a program, Add",
       [](fake::FakeFiles& f) { f.onLock = [&f] { f.entries["BRIMWARN.EXE"].bytes[0] = '#'; }; }, kAdd,
       {"d", "y", "5", "0", "y", " "},
       {{12, 52, "Settings NOT saved"}, {14, 55, "BRIMWARN.EXE"}, {15, 43, "is no longer a sound BRIMWARN program"}}},
      {"a read-only file system, Add",
       [](fake::FakeFiles& f) { f.entries["BRIMWARN.EXE"].writeFault = FileFault::ReadOnlyVolume; }, kAdd,
       {"d", "y", "5", "0", "y", " "},
       {{12, 52, "Settings NOT saved"}, {14, 48, "The disk of BRIMWARN.EXE is"}, {15, 47, "mounted read-only: remount it"},
        {16, 48, "read-write, then save again"}}},
      {"a list only root may change, Change",
       [](fake::FakeFiles& f) { f.entries["BRIMWARN.EXE"].writeFault = FileFault::RootOnly; }, kChange,
       {"c", "y", "6", "0", "y", " "},
       {{12, 52, "Settings NOT saved"}, {14, 46, "Only root can change this list:"}, {15, 53, "sudo brimwarn /U"}}},
      // Beyond the first empty slot the file holds a slot that is no drive; the new drive's slot brings it into
      // the list, which would then be unsound. The file is sound and stays as it was.
      {"a change that would leave the list unsound, Add",
       [](fake::FakeFiles& f) { f.entries["BRIMWARN.EXE"].bytes = testing::FakeExeBytes(kUnsoundAfterGap); }, kAdd,
       {"e", "y", "5", "0", "y", " "},
       {{12, 52, "Settings NOT saved"}, {13, 46, "The change would leave the list"}, {14, 48, "unsound; nothing was saved."},
        {15, 48, "Delete all Drives or --set"}, {16, 52, "gives a clean list"}},
       kUnsoundAfterGap},
      {"another save holds the lock, Delete", [](fake::FakeFiles& f) { f.lockFault = {FileFault::LockBusy, ""}; },
       kDelete, {"c", "y", " "},
       {{12, 52, "Settings NOT saved"}, {14, 49, "Another setup is saving;"}, {15, 51, "try again in a moment"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRig rig;
    // The fault must be in place before RunAction. It is applied to each rig separately, since the
    // two runs share no files.
    c.spoil(rig.machine.memoryFiles);
    // While the key is awaited: the message and the prompt.
    {
      // A second rig for the same case, because a run that ended in KeysExhausted cannot be
      // continued to its last key.
      SetupRig waiting;
      c.spoil(waiting.machine.memoryFiles);
      // Leaves out the last key, the one that dismisses the message, so the run stops while the
      // message is on the screen.
      QueueKeys(waiting.machine, std::vector<std::string>(c.keys.begin(), c.keys.end() - 1));
      EXPECT_THROW(waiting.RunAction(c.choice), fake::KeysExhausted);
      EXPECT_EQ(ActionAreaDifferences(waiting.machine, c.message, true), "");
    }
    QueueKeys(rig.machine, c.keys);
    rig.RunAction(c.choice);  // returns after the key, without a next entry
    const fake::FakeMachine& m = rig.machine;
    // The key that dismisses the message blanks every row it used, so nothing of it stays under the menu bar.
    EXPECT_EQ(ActionAreaDifferences(m, {}, false), "");
    // The last Y blanked the field and the question; the message stands alone.
    EXPECT_EQ(m.Text(8, 56, 73), std::string(18, ' '));
    EXPECT_EQ(m.Text(10, 52, 69), std::string(18, ' '));
    // For most cases this is the default record. The stale case expects the other session's record
    // and the unsound case the one it was given, so neither may be replaced by the refused change.
    EXPECT_EQ(StoredRecord(m), c.record);
    // The dismissing key must be the last one read. Had the action gone on to another entry, it
    // would have waited for a letter and thrown.
    EXPECT_TRUE(m.console.keys.empty());
  }
}

// A save whose rename was made but not confirmed by the disk is a save: said as a warning, after which the action
// goes on to its next entry on a clean area.
TEST(EntryDialog, AnUnconfirmedSaveIsSaidAsAWarningAndTheActionGoesOn) {
  SetupRig rig;
  // The fault stays set on these files, so a further save on them would bring the same warning.
  rig.machine.memoryFiles.closeFault = {FileFault::Unconfirmed, "Input/output error"};
  const std::vector<MessageLine> warning = {{12, 54, "Settings saved;"}, {14, 48, "the disk did not confirm it"}};
  // The keys end with the Y that saves, so the run stops at the warning.
  QueueKeys(rig.machine, {"d", "y", "5", "0", "y"});
  EXPECT_THROW(rig.RunAction(kAdd), fake::KeysExhausted);
  EXPECT_EQ(ActionAreaDifferences(rig.machine, warning, true), "");
  // The new drive is on file while the warning still waits for its key; the save does not depend
  // on the answer.
  EXPECT_EQ(StoredRecord(rig.machine), "C95D50-00-00-00-00-00-00-00-00");

  SetupRig goesOn;
  goesOn.machine.memoryFiles.closeFault = {FileFault::Unconfirmed, ""};
  // Two whole entries, each with a space to dismiss its warning, then Esc. After a failed save the
  // action would have returned at the first space and left the other keys unread.
  QueueKeys(goesOn.machine, {"d", "y", "5", "0", "y", " ", "e", "y", "4", "0", "y", " ", kEsc});
  goesOn.RunAction(kAdd);
  EXPECT_EQ(StoredRecord(goesOn.machine), "C95D50E40-00-00-00-00-00-00-00");
  // Esc came in the third entry's letter field: its prompts alone stand in the area.
  EXPECT_EQ(ActionAreaDifferences(goesOn.machine, {{12, 52, "Enter Drive LETTER"}, {14, 52, "Press  Esc  to end"}}, false),
            "");
}

// The list beside "Settings NOT saved" is the record on file, never the change that did not reach it: cell by cell
// over the list lines and the message, after a refused save and after a stale one.
TEST(EntryDialog, AfterAFailedSaveTheListShowsTheRecordOnFile) {
  // A fault with the record that the list must show afterwards, written slot by slot as it is on
  // file.
  struct Case {
    const char* name;
    std::function<void(fake::FakeMachine&)> spoil;
    const char* onFile;  // the record the file holds when the save is tried
    std::vector<MessageLine> message;
  };
  // Differs from the default record in its letter as well as its value, so a list still showing
  // the old panel cannot pass.
  const char* const kOtherSession = "E40-00-00-00-00-00-00-00-00-00";
  const std::vector<Case> cases = {
      {"read-only file", [](fake::FakeMachine& m) { m.memoryFiles.entries["BRIMWARN.EXE"].readOnly = true; },
       "C95-00-00-00-00-00-00-00-00-00", kNotSavedReadOnly},
      {"another session saved since the panel was read",
       [kOtherSession](fake::FakeMachine& m) {
         // The hook runs after this lambda has returned, so it takes the record's pointer by
         // value; m is the rig's machine, which is still alive then.
         m.memoryFiles.onLock = [&m, kOtherSession] {
           m.memoryFiles.entries["BRIMWARN.EXE"].bytes = testing::FakeExeBytes(kOtherSession);
         };
       },
       kOtherSession, kNotSavedStale},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRig rig;
    c.spoil(rig.machine);
    // No dismissing key, so the list and the message are compared while both are on the screen.
    QueueKeys(rig.machine, {"d", "y", "5", "0", "y"});
    EXPECT_THROW(rig.RunAction(kAdd), fake::KeysExhausted);  // while the message waits for its key
    EXPECT_EQ(StoredRecord(rig.machine), c.onFile);

    testing::ExpectedScreen want;
    for (int i = 1; i <= 10; ++i) {
      // Slot i starts at offset (i - 1) * 3: slot 2 is characters 3 to 5, the first being the
      // letter and the other two the value.
      const std::string slot = std::string(c.onFile).substr(static_cast<std::size_t>(i - 1) * 3, 3);
      // " 10)" is one character longer than " 1)", so it starts in column 6 and the brackets of
      // all ten lines meet in column 9.
      want.Put(i + 6, i == 10 ? 6 : 7, " " + std::to_string(i) + ")", kNormal);
      want.Put(i + 6, 19, slot.substr(0, 1), kNormal);
      want.Put(i + 6, 31, slot.substr(1, 2), kNormal);
    }
    const fake::FakeMachine& m = rig.machine;
    // Each entry is a row with the first and last column of its number label. Those two cells are
    // compared together with the letter in column 19 and the digits in columns 31 and 32.
    for (const auto& [row, from, to] : {std::tuple{7, 7, 9}, {8, 7, 9}, {9, 7, 9}, {10, 7, 9}, {11, 7, 9}, {12, 7, 9},
                                        {13, 7, 9}, {14, 7, 9}, {15, 7, 9}, {16, 6, 9}})
      for (int column : {from, to, 19, 31, 32})
        EXPECT_EQ(m.Cell(row, column), want.cells[row - 1][column - 1]) << "(" << row << "," << column << ")";
    // The message must stand beside the list at the same moment, as its text speaks of the list
    // that is shown.
    EXPECT_EQ(ActionAreaDifferences(m, c.message, true), "");
  }
}

}  // namespace
}  // namespace brim
