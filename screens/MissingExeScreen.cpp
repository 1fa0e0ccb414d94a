// The explanation shown when BRIMWARN.EXE is not found, or not sound, in the current directory nor as the
// program's own file.
#include "screens/MissingExeScreen.h"

#include <array>
#include <string_view>

namespace brim {

namespace {

constexpr std::array<std::string_view, 10> kMessage{
    "BRIMWARN  has  detected a  major error.",
    "Either  the  BRIMWARN.EXE  program file",
    "has been  renamed  to  something  else,",
    "or the program has been corrupted.",
    " ",
    "If the file is not named  BRIMWARN.EXE,",
    "rename it now, and try to run it again.",
    " ",
    "If it still doesn't run right, then the",
    "program file is corrupt.",
};

// Where the file was looked for, under the message: on Linux an installed program also finds its own file.
constexpr std::array<std::string_view, 2> kWhereLookedFor{
    "It was looked for in the current directory,",
    "then as the running program's own file.",
};

}  // namespace

void MissingExeScreen(Ui& ui) {
  // It ends the run without a key: it stays to be read, with the shell's line below it.
  ui.console.DrawingStays();
  const Palette& palette = ui.palette;
  ui.screen.ClearArea(1, 1, 25, 80, palette.Normal);
  ShowTitle(ui);
  ui.screen.DrawBox(2, 1, 4, 80, 2, palette.Highlight);
  for (std::size_t k = 0; k < kWhereLookedFor.size(); ++k)
    WriteAt(ui, static_cast<int>(21 + k), 20, kWhereLookedFor[k], palette.Normal);
  // The cursor stays after the last line of the message, at row 19, column 20; the program ends there.
  for (std::size_t k = 0; k < kMessage.size(); ++k) WriteAt(ui, static_cast<int>(10 + k), 20, kMessage[k], palette.Normal);
  BeepPause(ui);
}

}  // namespace brim
