// The usage table, the warning box and the wait after a check run.
#include "screens/UsageReport.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/OutsideText.h"
#include "core/ProgramTexts.h"
#include "screens/ByteCountField.h"

namespace brim {

namespace {

constexpr std::string_view kDriveHead = "Drive";
constexpr std::string_view kSpaceHeads = "Space Total   Space Free   Space Used";
constexpr std::string_view kPercentHeads = "% Used      Flag Value";
constexpr std::string_view kWarningTitle = "W   A   R   N   I   N   G";
constexpr std::string_view kWarningExceeds = "Disk Space Used  EXCEEDS  Flag Value!";
constexpr std::string_view kWarningWhich = "(Highlighted line(s) above)";
// The same as plain text, which marks the flagged rows instead, centred as the highlighted text is.
constexpr std::string_view kWarningWhichMarked = "(marked > above)";
constexpr std::string_view kWarningAdvice = "Please backup unused files and remove them from the disk now.";

constexpr std::int16_t kActivePage = -1;
// Where no person sits at a terminal the report goes out as plain text, which shows no highlight: a flagged row is
// marked in its first column instead, which the table leaves blank.
constexpr std::string_view kFlaggedMark = ">";

// One byte count in its twelve cells from col on. The unit letters of a large count take the row's
// colour like its digits, so that a flagged row is highlighted in every cell.
void WriteCount(Ui& ui, std::int64_t count, std::int16_t row, std::int16_t col, std::int16_t rowColour) {
  const CountField field = ByteCountField(count);
  const std::int16_t maskColour = field.mask == kByteMask ? kByteMaskColour : rowColour;
  ui.screen.WriteNumberMasked(field.numberText, field.mask, maskColour, rowColour, kActivePage, row, col);
}

void WriteDriveRow(Ui& ui, const DriveUsageRow& usage, std::int16_t row) {
  const DriveEntry& entry = usage.Entry;
  const std::int16_t colour = usage.Flagged() ? ui.palette.Highlight : ui.palette.Normal;
  if (usage.Flagged() && !ui.console.HasPerson()) WriteAt(ui, row, 1, kFlaggedMark, colour);
  WriteAt(ui, row, 5, std::string(1, entry.Letter) + ":", colour);
  WriteCount(ui, usage.Total(), row, 11, colour);
  WriteCount(ui, usage.Free(), row, 24, colour);
  WriteCount(ui, usage.Used(), row, 37, colour);
  WriteAt(ui, row, 57, DecimalText(usage.Percent()) + " %", colour);
  WriteAt(ui, row, 71, DecimalText(entry.FlagValue) + " %", colour);
}

void DrawUsageTable(Ui& ui, const DriveUsage& usage) {
  const Palette& palette = ui.palette;
  ShowTitle(ui);
  ui.screen.DrawBox(2, 1, 4, 80, 2, palette.Highlight);
  WriteAt(ui, 5, 3, kDriveHead, palette.Normal);
  WriteAt(ui, 5, 12, kSpaceHeads, palette.Normal);
  WriteAt(ui, 5, 57, kPercentHeads, palette.Normal);
  WriteAt(ui, 6, 3, std::string(76, '-'), palette.Normal);
  for (std::size_t d = 0; d < usage.Rows.size(); ++d)
    WriteDriveRow(ui, usage.Rows[d], static_cast<std::int16_t>(7 + d));
  ui.console.PlaceCursor(25, 27, false);
  // Without a person nothing waits for a key, so nothing asks for one.
  if (ui.console.HasPerson()) ui.screen.PrintAtCursor(kPressAnyKey, palette.Highlight);
}

void DrawWarningBox(Ui& ui) {
  const Palette& palette = ui.palette;
  // The inside is blank already: the table ends at row 16 at most and the screen was blanked before it.
  ui.screen.DrawBox(17, 1, 24, 80, 2, palette.Highlight);
  WriteAt(ui, 18, 28, kWarningTitle, palette.Highlight);
  WriteAt(ui, 20, 22, kWarningExceeds, palette.Highlight);
  if (ui.console.HasPerson())
    WriteAt(ui, 21, 27, kWarningWhich, palette.Highlight);
  else
    WriteAt(ui, 21, 33, kWarningWhichMarked, palette.Highlight);
  WriteAt(ui, 23, 10, kWarningAdvice, palette.Normal);
}

// A drive over its flag value in the words of a small screen: marked first, as the plain-text table marks it,
// and said in words at the end of its line.
constexpr std::string_view kOverInWords = ", over its flag value";

// The words of a report on a small screen: a line for each row that mode shows (mount points written safely for
// the charset), each drive over its value marked, then the request for a key.
std::vector<std::string> UsageInWords(ReportMode mode, const DriveUsage& usage, Charset charset) {
  std::vector<std::string> words;
  for (const DriveUsageRow& row : usage.Rows) {
    if (!row.Flagged() && mode == ReportMode::Login) continue;
    std::string line = row.Flagged() ? std::string(kFlaggedMark) + " " : std::string(kFlaggedMark.size() + 1, ' ');
    line += "BRIMWARN: ";
    line += row.Entry.Letter;
    line += ':';
    const std::string& mountPoint = row.Volume.drive.mountPoint;
    if (!mountPoint.empty()) line += " (" + OutsideText(mountPoint, OutsideTextUse::Terminal, charset) + ")";
    line += " is " + std::to_string(row.Percent()) + " % used (flag " + std::to_string(row.Entry.FlagValue) + " %)";
    if (row.Flagged()) line += kOverInWords;
    words.push_back(std::move(line));
  }
  words.emplace_back(kPressAnyKey);
  return words;
}

}  // namespace

ReportMode ReportModeOf(const RunSwitches& switches, bool fromEmptyList) {
  if (switches.S > 0) return ReportMode::ShowAlways;
  if (switches.U > 0) return ReportMode::SetupSession;
  return fromEmptyList ? ReportMode::EmptyListSetup : ReportMode::Login;
}

bool ReportShowsTable(ReportMode mode, const DriveUsage& usage) {
  return usage.AnyFlagged || mode != ReportMode::Login;
}

void ShowUsageReport(Ui& ui, ReportMode mode, const DriveUsage& usage) {
  const std::int16_t normal = ui.palette.Normal;
  const bool anyFlagged = usage.AnyFlagged;
  // Only Run BRIMWARN in a session started with /U keeps the menu bar's row and the table after the key.
  const bool blankWholeScreen = mode != ReportMode::SetupSession;

  const bool tableShown = ReportShowsTable(mode, usage);
  const bool inSetup = mode == ReportMode::SetupSession || mode == ReportMode::EmptyListSetup;
  if (tableShown && !inSetup && !HoldsPage(ui.console.Size())) {
    // A cut-off table would hide the warning and the request for a key: the report says it in words.
    std::string words;
    for (const std::string& line : UsageInWords(mode, usage, ui.console.OutputCharset())) {
      if (!words.empty()) words += "\r\n";
      words += line;
    }
    ui.console.WriteOutput(words);
    if (anyFlagged) BeepPause(ui);
    WaitKey(ui);
    ui.console.WriteOutput("\r\n");
    return;
  }
  if (tableShown) {
    if (anyFlagged && blankWholeScreen) {
      ui.screen.ClearArea(1, 1, 25, 80, normal);
    } else if (mode == ReportMode::ShowAlways) {
      ui.console.ClearScreen();
      ui.screen.ClearArea(2, 1, 25, 80, normal);
    } else {
      ui.screen.ClearArea(2, 1, 25, 80, normal);
    }
    DrawUsageTable(ui, usage);
  }

  if (anyFlagged) {
    DrawWarningBox(ui);
    BeepPause(ui);
  }

  if (tableShown) {
    // A terminal that shrinks below the page while the report waits gets its words instead, until it grows
    // again; setup's own screen waits for room (Console::NeedWholePage).
    if (!inSetup) ui.console.WordsWhileSmall(UsageInWords(mode, usage, ui.console.OutputCharset()));
    WaitKey(ui);
    if (!inSetup) ui.console.WordsWhileSmall({});
    if (blankWholeScreen) ui.screen.ClearArea(1, 1, 25, 80, normal);
  }
}

}  // namespace brim
