// Whole check runs and the missing-executable path on the fake machine, from the command tail to the end.
#include <array>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/FakeMachine.h"
#include "tests/support/ScreenPicture.h"
#include "tests/support/WholeRun.h"

namespace brim {
namespace {

using testing::AttrHex;
using testing::Cp437;
using testing::InstallExe;
using testing::QueueKeys;
using testing::StoredRecord;

// Runs the program from a command tail on a simulated PC, then compares the 25 by 80 text page,
// the console's counters and the file store with fixed expectations. ReportRun prepares the cursor
// and the page; a test then adds the executable, the drives and the keys, all before Run, because
// Run carries the program through in one go. Run gives the exit status, or nothing when the
// program still waits for a key that was not queued, which lets a test inspect the screen in
// mid-wait. The report tests install a sound record and vary the drives and switches; the
// missing-executable tests leave the file out or damage it and expect the error screen with status
// 1.
constexpr std::int64_t GiB = 1LL << 30;

// The typical start: no switch, C at 97 % against 95 on a colour VGA, the screen as it stands while the key is awaited.
const std::array<const char*, 25> kTypicalText = {
    "                                                                                ",  // 1
    "╔══════════════════════════════════════════════════════════════════════════════╗",  // 2
    "║ BRIMWARN   Version 3.1   Copyright (c) 2026 the BRIMWARN project             ║",  // 3
    "╚══════════════════════════════════════════════════════════════════════════════╝",  // 4
    "  Drive    Space Total   Space Free   Space Used        % Used      Flag Value  ",  // 5
    "  ----------------------------------------------------------------------------  ",  // 6
    "    C:     120,000,000    3,000,000  117,000,000         97 %          95 %     ",  // 7
    "                                                                                ",  // 8
    "                                                                                ",  // 9
    "                                                                                ",  // 10
    "                                                                                ",  // 11
    "                                                                                ",  // 12
    "                                                                                ",  // 13
    "                                                                                ",  // 14
    "                                                                                ",  // 15
    "                                                                                ",  // 16
    "╔══════════════════════════════════════════════════════════════════════════════╗",  // 17
    "║                          W   A   R   N   I   N   G                           ║",  // 18
    "║                                                                              ║",  // 19
    "║                    Disk Space Used  EXCEEDS  Flag Value!                     ║",  // 20
    "║                         (Highlighted line(s) above)                          ║",  // 21
    "║                                                                              ║",  // 22
    "║        Please backup unused files and remove them from the disk now.         ║",  // 23
    "╚══════════════════════════════════════════════════════════════════════════════╝",  // 24
    "                          [press any key to continue]                           ",  // 25
};
// One letter for each cell of the text above: AttrHex is given 0x17 for N and 0x1F for H. Blank
// cells count too. In row 7 the highlight covers whole fields, so the blank before 120,000,000 in
// columns 11 to 22 is H, while the separating columns 23 and 36 stay N.
const std::array<const char*, 25> kTypicalAttributes = {
    "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
    "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH",
    "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHNNNNNNNNNNNNNH",
    "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH",
    "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
    "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
    "NNNNHHNNNNHHHHHHHHHHHHNHHHHHHHHHHHHNHHHHHHHHHHHHNNNNNNNNHHHHHNNNNNNNNNHHHHHNNNNN",
    "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
    "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
    "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
    "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
    "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
    "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
    "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
    "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
    "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
    "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH",
    "HNNNNNNNNNNNNNNNNNNNNNNNNNNHHHHHHHHHHHHHHHHHHHHHHHHHNNNNNNNNNNNNNNNNNNNNNNNNNNNH",
    "HNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNH",
    "HNNNNNNNNNNNNNNNNNNNNHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHNNNNNNNNNNNNNNNNNNNNNH",
    "HNNNNNNNNNNNNNNNNNNNNNNNNNHHHHHHHHHHHHHHHHHHHHHHHHHHHNNNNNNNNNNNNNNNNNNNNNNNNNNH",
    "HNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNH",
    "HNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNH",
    "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH",
    "NNNNNNNNNNNNNNNNNNNNNNNNNNHHHHHHHHHHHHHHHHHHHHHHHHHHHNNNNNNNNNNNNNNNNNNNNNNNNNNN",
};

// rfind with position 0 can match at the start alone, so this tests for a prefix, not for a
// substring. The recorded calls begin with the operation, as in "open BRIMWARN.EXE", so "write"
// finds a write to any file. An empty list gives false.
bool Has(const std::vector<std::string>& calls, std::string_view prefix) {
  return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
}

// A start from the command tail, with the cursor where the shell left it and page 0 holding the pattern.
struct ReportRun : testing::WholeRun {
  // The adapter defaults to a colour VGA; the missing-executable cases pass their own to set it
  // against /C and /M.
  explicit ReportRun(std::string_view tail, fake::FakeAdapter adapter = fake::FakeAdapter::ColourVga())
      : WholeRun(tail, adapter) {
    machine.console.cursor = {4, 9};  // where the program finds the cursor
    // With the pattern in place, a cell the program failed to blank differs from a space, and a
    // run that draws nothing can be told from one that clears the page.
    machine.FillPattern();
  }
};

TEST(ReportScenario, TypicalStartWholeScreenDuringTheWait) {
  ReportRun run("");
  InstallExe(run.machine);  // C with 95
  // 117,000,000 of 120,000,000 is 97.5 %, and the table shows 97: the percentage is cut, not
  // rounded.
  run.machine.drives.AddDrive('C', 120'000'000, 3'000'000);
  ASSERT_EQ(run.Run(), std::nullopt);  // waiting for the key

  const auto text = run.machine.TextLines();
  const auto attributes = run.machine.AttributeLines();
  // r counts from 0 and the screen rows from 1, hence r + 1 in the trace. All 25 rows are
  // compared, so the blank rows 8 to 16 must have replaced the pattern.
  for (std::size_t r = 0; r < 25; ++r) {
    SCOPED_TRACE("row " + std::to_string(r + 1));
    EXPECT_EQ(text[r], Cp437(kTypicalText[r]));
    EXPECT_EQ(attributes[r], AttrHex(kTypicalAttributes[r], 0x17, 0x1F));
  }
  EXPECT_EQ(run.machine.console.bells, 1);
  // The page was blanked over the pattern without the console counting a clear.
  EXPECT_EQ(run.machine.console.clears, 0);
  EXPECT_FALSE(run.machine.console.cursorVisible);
}

TEST(ReportScenario, TypicalStartEndsBlankWithTheCursorBack) {
  ReportRun run("");
  InstallExe(run.machine);
  run.machine.drives.AddDrive('C', 120'000'000, 3'000'000);
  // One key is enough to end the wait, so the same start as in the test above now runs to its exit
  // status.
  QueueKeys(run.machine, {"x"});
  ASSERT_EQ(run.Run(), 0);

  EXPECT_TRUE(run.machine.AllAttr(1, 1, 25, 80, 0x17));
  for (const auto& line : run.machine.TextLines()) EXPECT_EQ(line, std::string(80, ' '));
  EXPECT_EQ(run.machine.console.cursor.row, 4);
  EXPECT_EQ(run.machine.console.cursor.column, 9);
  // The exact list fixes the order as well as the number: the bell sounds before the key is read,
  // and nothing is recorded between the key and the end.
  EXPECT_EQ(run.machine.console.events, (std::vector<std::string>{"bell", "key", "end"}));
  // A report must leave the program file alone; the stored record is compared as well.
  EXPECT_FALSE(Has(run.machine.memoryFiles.calls, "write"));
  EXPECT_EQ(StoredRecord(run.machine), DefaultRecordText);
}

TEST(ReportScenario, NothingFlaggedWithoutSwitchLeavesTheScreenAndAwaitsNoKey) {
  ReportRun run("");
  InstallExe(run.machine, "C95D95-00-00-00-00-00-00-00-00");
  // 950 of 1000 used equals the flag value, and a drive is flagged only above it.
  run.machine.drives.AddDrive('C', 1000, 50);   // exactly 95 %: not over
  run.machine.drives.AddDrive('D', 1000, 900);
  // A second machine with the same pattern serves as the reference for an untouched page.
  fake::FakeMachine pristine;
  pristine.FillPattern();
  // No key is queued, so a status of 0 instead of nothing already shows that the program did not
  // wait.
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(run.machine.TextLines(), pristine.TextLines());
  EXPECT_EQ(run.machine.AttributeLines(), pristine.AttributeLines());
  EXPECT_EQ(run.machine.console.bells, 0);
  EXPECT_EQ(run.machine.console.polls, 0);
  EXPECT_TRUE(run.machine.console.ended);
}

TEST(ReportScenario, ShowSwitchLeavesRowOneInTheConsoleAttribute) {
  ReportRun run("/s");
  InstallExe(run.machine);
  // 50 % is under the flag value of 95, so it is the switch that brings up the table and the wait,
  // and no bell sounds.
  run.machine.drives.AddDrive('C', 1000, 500);
  ASSERT_EQ(run.Run(), std::nullopt);  // waiting for the key
  EXPECT_EQ(run.machine.Text(1, 1, 80), std::string(80, ' '));
  // 0x07 is light grey on black. The typical start without a switch expects 0x17, grey on blue, in
  // this same row.
  EXPECT_TRUE(run.machine.AllAttr(1, 1, 1, 80, 0x07));
  // Rows 2 to 25 in Normal, apart from the title box, the row of C and the prompt in Highlight.
  EXPECT_TRUE(run.machine.AllAttr(2, 1, 2, 80, 0x1F));
  EXPECT_TRUE(run.machine.AllAttr(5, 1, 7, 80, 0x17));
  // Normal throughout rows 8 to 24 also shows that no warning box was drawn, since its frame would
  // be in Highlight.
  EXPECT_TRUE(run.machine.AllAttr(8, 1, 24, 80, 0x17));
  // The check stops at column 26 because the highlighted prompt begins in column 27.
  EXPECT_TRUE(run.machine.AllAttr(25, 1, 25, 26, 0x17));
  EXPECT_EQ(run.machine.Text(7, 57, 61), " 50 %");
  EXPECT_EQ(run.machine.console.bells, 0);
}

// A 4 TiB volume and ten-digit counts either side of 2^31, through the whole run.
TEST(ReportScenario, LargeCountsInTheirColumns) {
  ReportRun run("/S");
  InstallExe(run.machine, "C90D90E90-00-00-00-00-00-00-00");
  // 4096 GiB is 4,194,304 MB and 252 GiB is 258,048 MB, which leaves 3,936,256 MB used. That is 93
  // %, over the flag of 90.
  run.machine.drives.AddDrive('C', 4096 * GiB, 252 * GiB);
  // Written out with commas this count takes 13 characters, one more than its field, so it is
  // shown in KB. 2,147,483,647 / 1024 is just under 2,097,152 and rounds up to it, giving the same
  // text as the exact 2^31 of E. E's used space, 2,146,483,648 bytes, is 2,096,175.44 KB and
  // rounds down, so the rounding is to the nearest unit.
  run.machine.drives.AddDrive('D', 2'147'483'647, 1'000'000);
  run.machine.drives.AddDrive('E', 2'147'483'648, 1'000'000);
  ASSERT_EQ(run.Run(), std::nullopt);  // waiting for the key
  EXPECT_EQ(run.machine.Text(7, 10, 48), " 4,194,304 MB   258,048 MB 3,936,256 MB");
  EXPECT_EQ(run.machine.Text(8, 10, 22), " 2,097,152 KB");
  EXPECT_EQ(run.machine.Text(9, 10, 22), " 2,097,152 KB");
  // Every field keeps its twelve cells, with the blank column between them.
  EXPECT_EQ(run.machine.Text(9, 23, 48), "    1,000,000 2,096,175 KB");
  // All three rows are over 90 %, so every cell of their count fields, units included, is highlighted.
  for (int row = 7; row <= 9; ++row)
    for (int col : {11, 24, 37}) EXPECT_TRUE(run.machine.AllAttr(row, col, row, col + 11, 0x1F)) << row << "," << col;
}

// One start without the program file, with the attribute bytes its error screen must use for plain
// and for highlighted cells.
struct MissingCase {
  const char* name;
  const char* tail;
  fake::FakeAdapter adapter;
  std::uint8_t normal;
  std::uint8_t highlight;
};

TEST(MissingExeScenario, NoExecutableUnderEverySwitch) {
  // The switch outweighs the adapter: /C gives the colour bytes even on a monochrome adapter, and
  // /M gives 0x07 and 0x0F on a VGA. With both in the tail, the /M bytes are expected.
  const std::vector<MissingCase> cases = {
      {"/U does not open setup", "/U", fake::FakeAdapter::ColourVga(), 0x17, 0x1F},
      {"/C on a monochrome adapter", "/C", fake::FakeAdapter::Mda(), 0x17, 0x1F},
      {"/M on a colour VGA", "/M", fake::FakeAdapter::ColourVga(), 0x07, 0x0F},
      {"/S/U/C/M", "/S/U/C/M", fake::FakeAdapter::ColourVga(), 0x07, 0x0F},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReportRun run(c.tail, c.adapter);
    // The drive is 99 % used, yet without a record there is no flag value to hold it against; the
    // single bell expected below belongs to the error screen.
    run.machine.drives.AddDrive('C', 1000, 10);
    ASSERT_EQ(run.Run(), 1);  // a failure, reported as one
    fake::FakeMachine& m = run.machine;
    EXPECT_EQ(m.Text(10, 20, 58), "BRIMWARN  has  detected a  major error.");
    // The whole row is compared, 19 + 24 + 37 = 80 cells, so no pattern may remain beside the
    // message.
    EXPECT_EQ(m.Text(19, 1, 80), std::string(19, ' ') + "program file is corrupt." + std::string(37, ' '));
    EXPECT_EQ(m.Text(3, 2, 10), " BRIMWARN");
    EXPECT_TRUE(m.AllAttr(2, 1, 2, 80, c.highlight));
    EXPECT_TRUE(m.AllAttr(5, 1, 25, 80, c.normal));
    // Row 1 is drawn in Normal here, unlike the report under /s, which leaves it at 0x07.
    EXPECT_TRUE(m.AllAttr(1, 1, 1, 80, c.normal));
    EXPECT_EQ(m.console.bells, 1);
    EXPECT_EQ(m.console.polls, 0);
    EXPECT_EQ(m.console.clears, 0);
    // The cursor stays by the message and does not go back to the starting 4, 9 as it does after a
    // report.
    EXPECT_EQ(m.console.cursor.row, 18);
    EXPECT_EQ(m.console.cursor.column, 19);
    EXPECT_TRUE(m.console.drawingStays) << "it ends without a key: it stays to be read";
    EXPECT_TRUE(m.console.ended);
    // A single attempt to open is the whole file traffic: no second try, and no new file even
    // under /U.
    EXPECT_EQ(m.memoryFiles.calls, (std::vector<std::string>{"open BRIMWARN.EXE"}));
  }
}

// A file by the right name that cannot hold our record is treated as a corrupted program file: the same screen,
// and the file is never written.
TEST(MissingExeScenario, UnsoundRecordShowsTheScreenAndNeverWrites) {
  struct Corrupt {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Corrupt> cases;
  cases.push_back({"too short for the record", std::vector<std::uint8_t>(100, 'x')});
  cases.push_back({"ends inside the record", testing::FakeExeBytes()});
  // Cuts the file 12 bytes into the 30-byte record, so four whole slots of three characters remain
  // and the other six are missing.
  cases.back().bytes.resize(static_cast<std::size_t>(SettingsOffset) + 12);
  cases.push_back({"bad slot C9X", testing::FakeExeBytes("C9X-00-00-00-00-00-00-00-00-00")});
  cases.push_back({"lower-case letter", testing::FakeExeBytes("c95-00-00-00-00-00-00-00-00-00")});
  for (const Corrupt& c : cases) {
    // The empty tail takes the check path and /U asks for setup; both must stop at the same screen
    // before any use of the record.
    for (const char* tail : {"", "/U"}) {
      SCOPED_TRACE(std::string(c.name) + " with tail '" + tail + "'");
      ReportRun run(tail);
      // The bytes go straight into the file store in place of InstallExe, since the file itself
      // has to be unsound.
      run.machine.memoryFiles.entries["BRIMWARN.EXE"].bytes = c.bytes;
      ASSERT_EQ(run.Run(), 1);
      fake::FakeMachine& m = run.machine;
      EXPECT_EQ(m.Text(10, 20, 58), "BRIMWARN  has  detected a  major error.");
      EXPECT_EQ(m.console.bells, 1);
      EXPECT_EQ(m.console.polls, 0);
      EXPECT_EQ(m.console.cursor.row, 18);
      EXPECT_EQ(m.console.cursor.column, 19);
      EXPECT_FALSE(Has(m.memoryFiles.calls, "write"));
      // Comparing the entire file also catches a change of length or a change outside the record.
      EXPECT_EQ(m.memoryFiles.entries.at("BRIMWARN.EXE").bytes, c.bytes);
    }
  }
}

}  // namespace
}  // namespace brim
