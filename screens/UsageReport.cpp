// The usage table, the warning box and the wait after a check run.
#include "screens/UsageReport.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "screens/ByteCountField.h"

namespace brim {

namespace {

constexpr std::string_view kDriveHead = "Drive";
constexpr std::string_view kSpaceHeads = "Space Total   Space Free   Space Used";
constexpr std::string_view kPercentHeads = "% Used      Flag Value";
constexpr std::string_view kWarningTitle = "W   A   R   N   I   N   G";
constexpr std::string_view kWarningExceeds = "Disk Space Used  EXCEEDS  Flag Value!";
constexpr std::string_view kWarningWhich = "(Highlighted line(s) above)";
constexpr std::string_view kWarningAdvice = "Please backup unused files and remove them from the disk now.";

constexpr std::int16_t kActivePage = -1;

// One byte count in its twelve cells from col on. The unit letters of a large count take the row's
// colour like its digits, so that a flagged row is highlighted in every cell.
void WriteCount(Program& program, std::int64_t count, std::int16_t row, std::int16_t col) {
  const CountField field = ByteCountField(count);
  const std::int16_t current = program.state.palette.Current;
  const std::int16_t maskColour = field.mask == kByteMask ? kByteMaskColour : current;
  program.screen.WriteNumberMasked(field.numberText, field.mask, maskColour, current, kActivePage, row, col);
}

void WriteDriveRow(Program& program, const DriveEntry& entry, const DriveUsageRow& usage, std::int16_t row) {
  Palette& palette = program.state.palette;
  if (usage.Flagged) palette.Current = palette.Highlight;
  WriteAt(program, row, 5, std::string(1, entry.Letter) + ":", palette.Current);
  WriteCount(program, usage.Total, row, 11);
  WriteCount(program, usage.Free, row, 24);
  WriteCount(program, usage.Used, row, 37);
  WriteAt(program, row, 57, DecimalText(usage.Percent) + " %", palette.Current);
  WriteAt(program, row, 71, DecimalText(entry.FlagValue) + " %", palette.Current);
  palette.Current = palette.Normal;
}

void DrawUsageTable(Program& program, const DriveList& list, const DriveUsage& usage) {
  const Palette& palette = program.state.palette;
  ShowTitle(program);
  program.screen.DrawBox(2, 1, 4, 80, 2, palette.Highlight);
  WriteAt(program, 5, 3, kDriveHead, palette.Normal);
  WriteAt(program, 5, 12, kSpaceHeads, palette.Normal);
  WriteAt(program, 5, 57, kPercentHeads, palette.Normal);
  WriteAt(program, 6, 3, std::string(76, '-'), palette.Normal);
  const std::size_t rows = std::min(static_cast<std::size_t>(std::max<std::int16_t>(list.Count, 0)), usage.Rows.size());
  for (std::size_t d = 0; d < rows; ++d)
    WriteDriveRow(program, list.Entries[d], usage.Rows[d], static_cast<std::int16_t>(7 + d));
  program.machine.console.PlaceCursor(25, 27, false);
  program.screen.PrintAtCursor(kPressAnyKey, palette.Highlight);
}

void DrawWarningBox(Program& program) {
  const Palette& palette = program.state.palette;
  // The inside is blank already: the table ends at row 16 at most and the screen was blanked before it.
  program.screen.DrawBox(17, 1, 24, 80, 2, palette.Highlight);
  WriteAt(program, 18, 28, kWarningTitle, palette.Highlight);
  WriteAt(program, 20, 22, kWarningExceeds, palette.Highlight);
  WriteAt(program, 21, 27, kWarningWhich, palette.Highlight);
  WriteAt(program, 23, 10, kWarningAdvice, palette.Normal);
}

}  // namespace

void ShowUsageReport(Program& program, const DriveList& list, const DriveUsage& usage) {
  const ProgramState& state = program.state;
  const std::int16_t normal = state.palette.Normal;
  const bool anyFlagged = usage.AnyFlagged;
  const bool showAlways = state.Switches.S > 0;
  const bool setupMode = state.SetupMode();
  const bool startedWithSwitch = state.StartedWithSwitch;
  // Only a run without /S that was started with /U keeps the menu bar's row and the table after the key.
  const bool blankWholeScreen = showAlways || !startedWithSwitch;

  const bool tableShown = anyFlagged || showAlways || setupMode;
  if (tableShown) {
    if (anyFlagged && blankWholeScreen) {
      program.screen.ClearArea(1, 1, 25, 80, normal);
    } else if (showAlways) {
      program.machine.console.ClearScreen();
      program.screen.ClearArea(2, 1, 25, 80, normal);
    } else {
      program.screen.ClearArea(2, 1, 25, 80, normal);
    }
    DrawUsageTable(program, list, usage);
  }

  if (anyFlagged) {
    DrawWarningBox(program);
    BeepPause(program);
  }

  if (tableShown) {
    KeyString key;
    WaitKey(program, key);
    if (blankWholeScreen) program.screen.ClearArea(1, 1, 25, 80, normal);
  }
}

}  // namespace brim
