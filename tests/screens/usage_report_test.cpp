// The usage report routine on the fake machine: rows, highlighting, byte counts, and the outcomes by run mode.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Program.h"
#include "core/UsageCheck.h"
#include "platform/fake/FakeMachine.h"
#include "screens/UsageReport.h"
#include "tests/support/CommandLineOf.h"
#include "tests/support/KeyQueue.h"

namespace brim {
namespace {

// The fake drives' mount points are plain: the report may write them as they stand.


constexpr std::uint8_t kNormal = 0x17;
constexpr std::uint8_t kHighlight = 0x1F;
constexpr std::int64_t GiB = 1LL << 30;

// Attributes of a row drawn with two-digit percent and flag values: N normal, H highlight.
constexpr const char* kFlaggedRow = "NNNNHHNNNNHHHHHHHHHHHHNHHHHHHHHHHHHNHHHHHHHHHHHHNNNNNNNNHHHHHNNNNNNNNNHHHHHNNNNN";
const std::string kNormalRow(80, 'N');

class UsageReportTest : public ::testing::Test {
 protected:
  UsageReportTest() : view(machine.View()), program(view) {
    program.state.palette = Palette{kNormal, kHighlight, 0x30, 8};
    machine.FillPattern();
    machine.console.cursor = {11, 33};
  }

  void List(char letter, std::int16_t flagValue) { list.Entries[static_cast<std::size_t>(list.Count++)] = {letter, flagValue}; }

  // Measures the listed drives and shows the report. True when the report waited for a key that the queue did not
  // hold: the screen is then as it stood during the wait.
  bool Show() {
    usage = CheckDiskUsage(program.machine.drives, list);
    try {
      ShowUsageReport(program.ui, mode, usage);
      return false;
    } catch (const fake::KeysExhausted&) {
      return true;
    }
  }

  // A row's attributes as letters: N normal, H highlight, d the console's 07h, ? anything else.
  std::string Letters(int row) const {
    std::string letters;
    for (int c = 1; c <= 80; ++c) {
      const std::uint8_t a = machine.Attr(row, c);
      letters += a == kNormal ? 'N' : a == kHighlight ? 'H' : a == 0x07 ? 'd' : '?';
    }
    return letters;
  }

  fake::FakeMachine machine;
  Machine view;
  Program program;
  ReportMode mode = ReportMode::Login;
  DriveList list;
  DriveUsage usage;
};

TEST_F(UsageReportTest, TenDrivesFillRowsSevenToSixteenAndOnlyFlaggedRowsAreHighlighted) {
  const std::string flagged = "DGL";
  for (char letter = 'C'; letter <= 'L'; ++letter) {
    const bool over = flagged.find(letter) != std::string::npos;
    machine.drives.AddDrive(letter, 100'000'000, over ? 2'500'000 : 50'000'000);  // 97.5 % or 50 %
    List(letter, 95);
  }
  ASSERT_TRUE(Show());

  for (int d = 0; d < 10; ++d) {
    const int row = 7 + d;
    const char letter = static_cast<char>('C' + d);
    SCOPED_TRACE(std::string("row of ") + letter);
    EXPECT_EQ(machine.Text(row, 5, 6), std::string(1, letter) + ":");
    EXPECT_EQ(machine.Text(row, 57, 61), flagged.find(letter) != std::string::npos ? " 97 %" : " 50 %");
    EXPECT_EQ(machine.Text(row, 71, 75), " 95 %");
    EXPECT_EQ(Letters(row), flagged.find(letter) != std::string::npos ? kFlaggedRow : kNormalRow);
  }
  // The warning frame starts directly below the tenth row.
  EXPECT_EQ(static_cast<std::uint8_t>(machine.Char(17, 1)), 0xC9);
  EXPECT_EQ(static_cast<std::uint8_t>(machine.Char(24, 80)), 0xBC);
  EXPECT_EQ(Letters(5), kNormalRow);
  EXPECT_EQ(Letters(6), kNormalRow);
}

TEST_F(UsageReportTest, FullDriveShowsHundredAndMissingDriveShowsZeros) {
  machine.drives.AddDrive('C', 500'000, 0);
  List('C', 95);
  List('Q', 50);  // no drive behind it
  ASSERT_TRUE(Show());

  EXPECT_EQ(machine.Text(7, 1, 80), "    C:         500,000            0      500,000         100 %         95 %     ");
  EXPECT_EQ(Letters(7), "NNNNHHNNNNHHHHHHHHHHHHNHHHHHHHHHHHHNHHHHHHHHHHHHNNNNNNNNHHHHHHNNNNNNNNHHHHHNNNNN");
  EXPECT_EQ(machine.Text(8, 1, 80), "    Q:               0            0            0         0 %           50 %     ");
  EXPECT_EQ(Letters(8), kNormalRow);
}

// Past 32 bits a count goes out in units inside its twelve cells, the unit in the row's colour;
// the percentage still comes from the exact counts.
TEST_F(UsageReportTest, LargeCountsKeepTheirTwelveCells) {
  machine.drives.AddDrive('C', 4096 * GiB, 252 * GiB);            // 3844 of 4096 GiB used: 93 %
  machine.drives.AddDrive('D', 2'147'483'648, 2'147'483'647);      // one byte used
  List('C', 90);
  List('D', 90);
  ASSERT_TRUE(Show());

  EXPECT_EQ(machine.Text(7, 1, 80), "    C:    4,194,304 MB   258,048 MB 3,936,256 MB         93 %          90 %     ");
  EXPECT_EQ(Letters(7), kFlaggedRow);
  // Ten-digit counts go out in KB too, so that no field runs into the one in front of it.
  EXPECT_EQ(machine.Text(8, 1, 80), "    D:    2,097,152 KB 2,097,152 KB            1         0 %           90 %     ");
  EXPECT_EQ(Letters(8), kNormalRow);
}

// Without a person at a terminal the report goes out as plain text: a flagged row is marked with '>' in its first
// column, the warning points at the marks, and no prompt asks for a key that nothing waits for. On a terminal the
// rows are highlighted and the warning says so.
TEST_F(UsageReportTest, PlainTextMarksTheFlaggedRowsAndAsksForNoKey) {
  for (const bool person : {false, true}) {
    machine.FillPattern();
    machine.console.person = person;
    mode = ReportMode::ShowAlways;
    machine.drives.AddDrive('C', 1000, 10);   // 99 %: flagged
    machine.drives.AddDrive('D', 1000, 900);  // 10 %
    list = DriveList{};
    List('C', 90);
    List('D', 90);
    ASSERT_TRUE(Show());
    EXPECT_EQ(machine.Text(7, 1, 6), person ? "    C:" : ">   C:") << person;
    EXPECT_EQ(machine.Text(8, 1, 6), "    D:") << person;
    EXPECT_EQ(machine.Text(21, 2, 79), person ? std::string(25, ' ') + "(Highlighted line(s) above)" + std::string(26, ' ')
                                              : std::string(31, ' ') + "(marked > above)" + std::string(31, ' '))
        << person;
    EXPECT_EQ(machine.Text(25, 1, 80), person ? std::string(26, ' ') + "[press any key to continue]" + std::string(27, ' ')
                                              : std::string(80, ' '))
        << person;
  }
}

// The prompt hides the cursor at row 25, column 27; the warning's texts, placed after it, leave it hidden at the last.
TEST_F(UsageReportTest, PromptAtRow25WithTheCursorHidden) {
  mode = ReportModeOf(testing::CommandLineOf("/S").Switches, false);
  machine.drives.AddDrive('C', 1000, 500);
  List('C', 95);
  ASSERT_TRUE(Show());
  EXPECT_EQ(machine.Text(25, 27, 53), "[press any key to continue]");
  EXPECT_TRUE(machine.AllAttr(25, 27, 25, 53, kHighlight));
  EXPECT_EQ(machine.console.cursor.row, 24);
  EXPECT_EQ(machine.console.cursor.column, 26);
  EXPECT_FALSE(machine.console.cursorVisible);

  machine.drives.AddDrive('C', 1000, 10);
  machine.console.cursorVisible = true;
  ASSERT_TRUE(Show());
  EXPECT_EQ(machine.Text(25, 27, 53), "[press any key to continue]");
  EXPECT_EQ(machine.console.cursor.row, 22);
  EXPECT_EQ(machine.console.cursor.column, 9);
  EXPECT_FALSE(machine.console.cursorVisible);
}

// What the screen holds in a place: the pattern the test put there, blanks in Normal, or blanks in the console's 07h.
enum class Left { Untouched, NormalBlank, ConsoleBlank };
// The screen after the key: untouched, blank in Normal, or the table and warning as they stood during the wait.
enum class After { Untouched, Blank, TableKept };

struct OutcomeCase {
  const char* run;
  const char* tail;
  bool listWasEmpty;  // the check found the list empty and the run went into setup; this is a later check
  bool flagged;
  bool keyAwaited;
  Left rowOne;      // row 1 during the wait
  int consoleClears;
  After after;
};

// Every row of the outcomes by run mode, with nothing flagged and with a drive flagged.
const std::vector<OutcomeCase> kOutcomes = {
    {"no switch", "", false, false, false, Left::Untouched, 0, After::Untouched},
    {"no switch", "", false, true, true, Left::NormalBlank, 0, After::Blank},
    {"/S", "/S", false, false, true, Left::ConsoleBlank, 1, After::Blank},
    {"/S", "/S", false, true, true, Left::NormalBlank, 0, After::Blank},
    {"/S/U", "/S/U", false, false, true, Left::ConsoleBlank, 1, After::Blank},
    {"/S/U", "/S/U", false, true, true, Left::NormalBlank, 0, After::Blank},
    {"/U, Run BRIMWARN", "/U", false, false, true, Left::Untouched, 0, After::TableKept},
    {"/U, Run BRIMWARN", "/U", false, true, true, Left::Untouched, 0, After::TableKept},
    {"setup for an empty list, Run BRIMWARN", "", true, false, true, Left::Untouched, 0, After::Blank},
    {"setup for an empty list, Run BRIMWARN", "", true, true, true, Left::NormalBlank, 0, After::Blank},
};

struct Observed {
  std::array<std::string, 25> text;
  std::array<std::string, 25> attributes;
  int bells = 0;
  int clears = 0;
};

std::string Repeated(std::string_view part, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += part;
  return s;
}

Observed Observe(const fake::FakeMachine& machine) {
  return {machine.TextLines(), machine.AttributeLines(), machine.console.bells, machine.console.clears};
}

// One run of the report in the case's mode; with withKey the queue holds one key, else it is empty.
Observed RunCase(const OutcomeCase& c, bool withKey, bool& waited) {
  fake::FakeMachine machine;
  Machine view = machine.View();
  Program program(view);
  program.state.palette = Palette{kNormal, kHighlight, 0x30, 8};
  const CommandLine line = testing::CommandLineOf(c.tail);
  machine.drives.AddDrive('C', 1000, c.flagged ? 20 : 500);  // 98 % or 50 %
  DriveList list;
  list.Entries[0] = {'C', 95};
  list.Count = 1;
  machine.FillPattern();
  if (withKey) testing::QueueKeys(machine, {"x"});
  waited = false;
  try {
    ShowUsageReport(program.ui, ReportModeOf(line.Switches, c.listWasEmpty), CheckDiskUsage(program.machine.drives, list));
  } catch (const fake::KeysExhausted&) {
    waited = true;
  }
  EXPECT_TRUE(machine.console.keys.empty());
  return Observe(machine);
}

// The report's mode at a check, from the parsed command tail and whether an empty list put the run into setup.
TEST(UsageReportOutcomes, ModeOfTheParsedOptions) {
  const struct {
    const char* tail;
    bool listWasEmpty;
    ReportMode mode;
  } cases[] = {
      {"", false, ReportMode::Login},
      {"hello /C /M", false, ReportMode::Login},
      {"/S", false, ReportMode::ShowAlways},
      {"/S", true, ReportMode::ShowAlways},
      {"/S/U", false, ReportMode::ShowAlways},
      {"/U /S", true, ReportMode::ShowAlways},
      {"/U", false, ReportMode::SetupSession},
      {"/U/U", true, ReportMode::SetupSession},  // a list emptied in a /U session: the run started in setup
      {"", true, ReportMode::EmptyListSetup},
      {"/C", true, ReportMode::EmptyListSetup},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReportModeOf(testing::CommandLineOf(c.tail).Switches, c.listWasEmpty), c.mode) << c.tail << (c.listWasEmpty ? ", list was empty" : "");
  }
}

TEST(UsageReportOutcomes, EveryRunModeByTheTable) {
  fake::FakeMachine pristine;
  pristine.FillPattern();
  const Observed untouched = Observe(pristine);
  const std::string blank(80, ' ');
  const std::string normalAttributes = Repeated("17", 80);
  const std::string consoleAttributes = Repeated("07", 80);

  for (const OutcomeCase& c : kOutcomes) {
    SCOPED_TRACE(std::string(c.run) + (c.flagged ? ", a drive flagged" : ", nothing flagged"));
    bool waited = false;
    const Observed during = RunCase(c, false, waited);
    EXPECT_EQ(waited, c.keyAwaited);
    EXPECT_EQ(during.clears, c.consoleClears);
    EXPECT_EQ(during.bells, c.flagged ? 1 : 0);

    if (!c.keyAwaited) {
      // Nothing shown: not one cell changed.
      EXPECT_EQ(during.text, untouched.text);
      EXPECT_EQ(during.attributes, untouched.attributes);
    } else {
      switch (c.rowOne) {
        case Left::Untouched:
          EXPECT_EQ(during.text[0], untouched.text[0]);
          EXPECT_EQ(during.attributes[0], untouched.attributes[0]);
          break;
        case Left::NormalBlank:
          EXPECT_EQ(during.text[0], blank);
          EXPECT_EQ(during.attributes[0], normalAttributes);
          break;
        case Left::ConsoleBlank:
          EXPECT_EQ(during.text[0], blank);
          EXPECT_EQ(during.attributes[0], consoleAttributes);
          break;
      }
      EXPECT_EQ(during.text[4].substr(2, 5), "Drive");  // the table stands
      const bool warning = during.text[17].substr(27, 25) == "W   A   R   N   I   N   G";
      EXPECT_EQ(warning, c.flagged);
      if (!c.flagged) {
        for (int r = 17; r <= 24; ++r) EXPECT_EQ(during.text[static_cast<std::size_t>(r - 1)], blank) << "row " << r;
      }
    }

    const Observed after = RunCase(c, c.keyAwaited, waited);
    EXPECT_FALSE(waited);
    EXPECT_EQ(after.bells, c.flagged ? 1 : 0);
    switch (c.after) {
      case After::Untouched:
        EXPECT_EQ(after.text, untouched.text);
        EXPECT_EQ(after.attributes, untouched.attributes);
        break;
      case After::Blank:
        for (std::size_t r = 0; r < 25; ++r) {
          EXPECT_EQ(after.text[r], blank) << "row " << r + 1;
          EXPECT_EQ(after.attributes[r], normalAttributes) << "row " << r + 1;
        }
        break;
      case After::TableKept:
        EXPECT_EQ(after.text, during.text);
        EXPECT_EQ(after.attributes, during.attributes);
        break;
    }
  }
}

}  // namespace
}  // namespace brim
