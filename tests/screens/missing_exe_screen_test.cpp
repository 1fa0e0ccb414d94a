// The missing-executable screen on the fake machine: the whole picture on both palettes, one bell, no key.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Program.h"
#include "platform/fake/FakeMachine.h"
#include "screens/MissingExeScreen.h"
#include "tests/support/ScreenPicture.h"

namespace brim {
namespace {

using testing::AttrHex;
using testing::Cp437;

// One string per screen row, row r at index r - 1, each 80 cells wide. The box characters take
// several bytes in UTF-8, so a string goes through Cp437 before it is compared with the screen.
// Rows 21 and 22 belong to the Missing cause; the second test compares only rows 1 to 20 with this
// table.
const std::array<const char*, 25> kText = {
    "                                                                                ",  // 1
    "╔══════════════════════════════════════════════════════════════════════════════╗",  // 2
    "║ BRIMWARN   Version 3.1   Copyright (c) 2026 the BRIMWARN project             ║",  // 3
    "╚══════════════════════════════════════════════════════════════════════════════╝",  // 4
    "                                                                                ",  // 5
    "                                                                                ",  // 6
    "                                                                                ",  // 7
    "                                                                                ",  // 8
    "                                                                                ",  // 9
    "                   BRIMWARN  has  detected a  major error.                      ",  // 10
    "                   Either  the  BRIMWARN.EXE  program file                      ",  // 11
    "                   has been  renamed  to  something  else,                      ",  // 12
    "                   or the program has been corrupted.                           ",  // 13
    "                                                                                ",  // 14
    "                   If the file is not named  BRIMWARN.EXE,                      ",  // 15
    "                   rename it now, and try to run it again.                      ",  // 16
    "                                                                                ",  // 17
    "                   If it still doesn't run right, then the                      ",  // 18
    "                   program file is corrupt.                                     ",  // 19
    "                                                                                ",  // 20
    "                   It was looked for in the current directory,                  ",  // 21
    "                   then as the running program's own file.                      ",  // 22
    "                                                                                ",  // 23
    "                                                                                ",  // 24
    "                                                                                ",  // 25
};

// Rows 2 to 4 are the title box in Highlight, with the inside of row 3 past the title still blank in Normal.
std::string AttrLetters(int row) {
  if (row == 2 || row == 4) return std::string(80, 'H');
  // 66 + 13 + 1 = 80 cells. The title's last letter stands in column 66, columns 67 to 79 are the
  // blank inside, and column 80 is the right side of the frame.
  if (row == 3) return std::string(66, 'H') + std::string(13, 'N') + "H";
  return std::string(80, 'N');
}

// One palette run: the adapter to fake and the two attribute bytes expected on it. In both cases
// Highlight is Normal with the intensity bit added, as in 0x17 and 0x1F.
struct PaletteCase {
  const char* name;
  fake::FakeAdapter adapter;
  std::uint8_t normal;
  std::uint8_t highlight;
};

TEST(MissingExeScreen, WholeScreenOneBellNoKeyCursorAtRow19Column20) {
  const std::vector<PaletteCase> cases = {
      {"colour", fake::FakeAdapter::ColourVga(), 0x17, 0x1F},
      {"monochrome", fake::FakeAdapter::MonoVga(), 0x07, 0x0F},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each palette, so the counts of bells, polls and clears start afresh and
    // one case cannot satisfy the next.
    fake::FakeMachine machine(c.adapter);
    Machine view = machine.View();
    Program program(view);
    program.state.palette = Palette{c.normal, c.highlight, 0x70, 8};
    // The pattern must be in place before the screen is drawn. A cell that the screen fails to
    // write then keeps its pattern and differs from kText, even where a blank is expected.
    machine.FillPattern();

    MissingExeScreen(program.ui, ProgramFileCause{ProgramFileFault::Missing, "BRIMWARN.EXE"}, false);  // the key queue is empty: a poll would throw

    const auto text = machine.TextLines();
    const auto attributes = machine.AttributeLines();
    // Rows count from 1 as on the screen, while the arrays count from 0, hence r - 1 in each
    // lookup.
    for (int r = 1; r <= 25; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      EXPECT_EQ(text[static_cast<std::size_t>(r - 1)], Cp437(kText[static_cast<std::size_t>(r - 1)]));
      // The letters become this case's own attribute bytes, so one map of N and H serves both
      // palettes.
      EXPECT_EQ(attributes[static_cast<std::size_t>(r - 1)], AttrHex(AttrLetters(r), c.normal, c.highlight));
    }
    EXPECT_EQ(machine.console.bells, 1);
    EXPECT_EQ(machine.console.polls, 0);
    // With no console clear, the blanks over the pattern must come from the screen's own writes.
    EXPECT_EQ(machine.console.clears, 0);
    // The console's cursor counts from 0: 18 and 19 are row 19, column 20, where "program file is
    // corrupt." begins.
    EXPECT_EQ(machine.console.cursor.row, 18);
    EXPECT_EQ(machine.console.cursor.column, 19);
    // The cause is handed in as an argument; drawing the screen must not touch the files again.
    EXPECT_TRUE(machine.memoryFiles.calls.empty());
  }
}

// Where a file was read, the rows under the ten lines name it (a path too long for them keeps its end), and for the
// settings folder's copy they say how it is mended; the ten lines and the cursor stay as they are, and nothing
// goes below row 23, so the prompt after the program is in sight on 24 rows.
TEST(MissingExeScreen, NamesTheFileThatWasRead) {
  // 6 + 120 + 13 = 139 characters, more than one 80-cell row can hold.
  const std::string kLong = "/home/" + std::string(120, 'u') + "/BRIMWARN.EXE";
  struct Case {
    const char* name;
    ProgramFileCause cause;
    bool inSettingsFolder;
    std::vector<std::string> rows;  // rows 21, 22 and 23 from column 20, trailing blanks dropped
  };
  // The mend line follows directly after the path: on row 22 for a short path, on row 23 for the
  // long one. There "..." and 58 letters fill the 61 cells from column 20 to 80, and four more
  // letters with the file name go on row 22. The escape byte must come out as the four visible
  // characters \033, so the terminal gets no control sequence.
  const std::vector<Case> cases = {
      {"a settings copy cut short", {ProgramFileFault::NotSound, "/var/lib/brimwarn/BRIMWARN.EXE"}, true,
       {"The file that was read: /var/lib/brimwarn/BRIMWARN.EXE", "Mend it with  sudo dpkg-reconfigure brimwarn", ""}},
      {"the current folder's copy", {ProgramFileFault::NotSound, "./BRIMWARN.EXE"}, false,
       {"The file that was read: ./BRIMWARN.EXE", "", ""}},
      {"a file that will not open", {ProgramFileFault::Unreadable, "/usr/bin/BRIMWARN.EXE"}, false,
       {"The file that could not be read: /usr/bin/BRIMWARN.EXE", "", ""}},
      {"a path with a control character", {ProgramFileFault::NotSound, "/tmp/a\x1b[2Jb/BRIMWARN.EXE"}, false,
       {"The file that was read: /tmp/a\\033[2Jb/BRIMWARN.EXE", "", ""}},
      {"a long path keeps its end", {ProgramFileFault::NotSound, kLong}, true,
       {"..." + std::string(58, 'u'), "uuuu/BRIMWARN.EXE", "Mend it with  sudo dpkg-reconfigure brimwarn"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeMachine machine(fake::FakeAdapter::ColourVga());
    Machine view = machine.View();
    Program program(view);
    MissingExeScreen(program.ui, c.cause, c.inSettingsFolder);
    const auto text = machine.TextLines();
    // Only the rows that do not depend on the cause are compared here; rows 21 to 23 follow below.
    for (int r = 1; r <= 20; ++r) EXPECT_EQ(text[static_cast<std::size_t>(r - 1)], Cp437(kText[static_cast<std::size_t>(r - 1)])) << r;
    for (int r = 21; r <= 23; ++r) {
      std::string row = machine.Text(r, 20, 80);
      // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole string
      // is erased and equals the "" in the table.
      row.erase(row.find_last_not_of(' ') + 1);
      EXPECT_EQ(machine.Text(r, 1, 19), std::string(19, ' ')) << r;
      EXPECT_EQ(row, c.rows[static_cast<std::size_t>(r - 21)]) << r;
    }
    // Indexes 23 and 24 are rows 24 and 25, which stay blank even when the long path and the mend
    // line take up all three rows.
    EXPECT_EQ(text[23], std::string(80, ' '));
    EXPECT_EQ(text[24], std::string(80, ' '));
    EXPECT_EQ(machine.console.cursor.row, 18);
    EXPECT_EQ(machine.console.cursor.column, 19);
  }
}

}  // namespace
}  // namespace brim
