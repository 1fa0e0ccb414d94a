#pragma once
// A fake machine with BRIMWARN.EXE and a few drives, and a program on it with the colour palette and
// the menu table filled, as the setup loop finds them; page 0 holds a pattern so untouched cells show.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/Program.h"
#include "tests/support/CommandLineOf.h"
#include "mainline/MainLine.h"
#include "platform/fake/FakeMachine.h"
#include "setup/PullDownMenu.h"
#include "tests/support/FakeExe.h"
#include "tests/support/KeyQueue.h"

namespace brim::testing {

// The colour palette: Normal 17h, Highlight 1Fh, Inverse 30h, Shadow 08h.
inline constexpr std::uint8_t kNormal = 0x17;
inline constexpr std::uint8_t kHighlight = 0x1F;
inline constexpr std::uint8_t kInverse = 0x30;
inline constexpr std::uint8_t kShadow = 0x08;

struct SetupRig {
  explicit SetupRig(std::string_view record = DefaultRecordText, std::string_view driveLetters = "CDEF")
      : view(machine.View()), program(view) {
    InstallExe(machine, record);
    for (char letter : driveLetters) machine.drives.AddDrive(letter, 100'000'000, 50'000'000);
    program.state.palette = Palette{kNormal, kHighlight, kInverse, kShadow};
    machine.FillPattern();
  }

  // The pattern that FillPattern leaves in a cell.
  static std::uint16_t PatternCell(int row, int column) {
    return static_cast<std::uint16_t>(0x4E00 | ('a' + (row + column) % 26));
  }

  // Runs one menu action as a setup session's main line does (on its own session, reading the record afresh)
  // and hands back the stage it leads to.
  Stage RunAction(MenuChoice choice, bool noDrivesNotice = false) {
    CheckAndSetup line(program, CommandLineOf("/U").Switches, CursorPosition{.row = 1, .column = 1});
    return line.Next(ActionStage{choice, noDrivesNotice});
  }

  fake::FakeMachine machine;
  Machine view;
  Program program;
};

// The whole screen as the test expects it, cell by cell, compared in one go.
struct ExpectedScreen {
  std::uint16_t cells[25][80];

  // Starts from the pattern of SetupRig.
  ExpectedScreen() {
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) cells[r - 1][c - 1] = SetupRig::PatternCell(r, c);
  }
  void Put(int row, int column, std::string_view text, std::uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i)
      cells[row - 1][column - 1 + static_cast<int>(i)] =
          static_cast<std::uint16_t>(attr << 8 | static_cast<unsigned char>(text[i]));
  }
  void Fill(int top, int left, int bottom, int right, char ch, std::uint8_t attr) {
    for (int r = top; r <= bottom; ++r) Put(r, left, std::string(static_cast<std::size_t>(right - left + 1), ch), attr);
  }
  void Paint(int top, int left, int bottom, int right, std::uint8_t attr) {
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c)
        cells[r - 1][c - 1] = static_cast<std::uint16_t>(attr << 8 | (cells[r - 1][c - 1] & 0xFF));
  }
  // Every differing cell as "(row,col) got XXXX want YYYY", empty when the screens agree.
  std::string Differences(const fake::FakeMachine& machine) const {
    std::string out;
    int shown = 0;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        if (machine.Cell(r, c) != cells[r - 1][c - 1] && shown++ < 20) {
          char line[80];
          std::snprintf(line, sizeof line, "(%d,%d) got %04X want %04X\n", r, c, machine.Cell(r, c), cells[r - 1][c - 1]);
          out += line;
        }
    return out;
  }
};

}  // namespace brim::testing
