// The explanation shown when BRIMWARN.EXE is not found, or not sound, in the current directory nor as the
// program's own file.
#include "screens/MissingExeScreen.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// The rows under the message, from the first to the last; the prompt that follows the program stays in sight on a
// terminal of 24 rows.
constexpr int kFirstNoteRow = 21;
constexpr int kLastNoteRow = 23;
constexpr int kNoteColumn = 20;
constexpr std::size_t kNoteWidth = 80 - kNoteColumn + 1;

// The settings folder's copy is made by the package from the shipped program; renaming cannot mend it.
constexpr std::string_view kMendSettingsCopy = "Mend it with  sudo dpkg-reconfigure brimwarn";

// What the rows under the message say: where the file was looked for when there was none, else the file that was
// read (a path too long for the rows keeps its end, which names the file) and, for a settings copy, its mending.
std::vector<std::string> NoteLines(const ProgramFileCause& cause, bool inSettingsFolder) {
  if (cause.fault == ProgramFileFault::Missing) return {kWhereLookedFor.begin(), kWhereLookedFor.end()};
  const std::string_view said =
      cause.fault == ProgramFileFault::Unreadable ? "The file that could not be read: " : "The file that was read: ";
  std::vector<std::string> lines = LinesOf(std::string(said) + ScreenPath(cause.path), kNoteWidth);
  const std::size_t room = static_cast<std::size_t>(kLastNoteRow - kFirstNoteRow + 1) - (inSettingsFolder ? 1 : 0);
  if (lines.size() > room) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(room));
    lines.front().replace(0, 3, "...");
  }
  if (inSettingsFolder) lines.emplace_back(kMendSettingsCopy);
  return lines;
}

}  // namespace

void MissingExeScreen(Ui& ui, const ProgramFileCause& cause, bool inSettingsFolder) {
  // It ends the run without a key: it stays to be read, with the shell's line below it.
  ui.console.DrawingStays();
  const Palette& palette = ui.palette;
  ui.screen.ClearArea(1, 1, 25, 80, palette.Normal);
  ShowTitle(ui);
  ui.screen.DrawBox(2, 1, 4, 80, 2, palette.Highlight);
  int row = kFirstNoteRow;
  for (const std::string& line : NoteLines(cause, inSettingsFolder))
    WriteAt(ui, row++, kNoteColumn, line, palette.Normal);
  // The cursor stays after the last line of the message, at row 19, column 20; the program ends there.
  for (std::size_t k = 0; k < kMessage.size(); ++k) WriteAt(ui, static_cast<int>(10 + k), 20, kMessage[k], palette.Normal);
  BeepPause(ui);
}

}  // namespace brim
