/*
 * Builds the strings for the help screen, the version line and the refusal of a command line;
 * nothing is printed here, the caller gets the text back. The help is put together in one pass:
 * fixed switch lines, lines generated from the option table, the list in use, then one line per
 * row of the drive map. The rows arrive already measured, and a row's line ends early when its
 * volume is away or has no figures. Mount points and file-system names pass through OutsideText
 * before they join the text.
 */
#include "textout/HelpText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/CommandLine.h"
#include "core/OutsideText.h"
#include "core/ProgramTexts.h"
#include "textout/VolumeStates.h"

namespace brim {

// The first member stays empty, so that a script reading standard output gets nothing from a
// refused run; both the reason and the way to the help go out as the error text.
TextOutput RefusedText(std::string_view refusal, std::string_view programName, Charset charset) {
  return {{},
          "BRIMWARN: " + OutsideText(refusal, OutsideTextUse::Terminal, charset) + "\nTry '" +
              OutsideText(programName, OutsideTextUse::Terminal, charset) + " --help' for more information.\n",
          ExitStatus::Refused};
}

std::string VersionLine() { return "BRIMWARN " + std::string(kVersion) + "\n"; }

std::string ReadableBytes(std::int64_t bytes) {
  static constexpr std::array<const char*, 7> kUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  const bool negative = bytes < 0;
  // The sign is split off and the magnitude taken in long double, because negating the smallest
  // 64-bit integer would overflow. -1536 becomes 1536, then 1.5 after one step, and prints as
  // "-1.5 KiB".
  long double value = negative ? -static_cast<long double>(bytes) : static_cast<long double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024.0L && unit + 1 < kUnits.size()) {
    value /= 1024.0L;
    ++unit;
  }
  char text[32];
  // Below 1024 the count is exact, so it is printed whole, without a decimal.
  if (unit == 0)
    std::snprintf(text, sizeof text, "%s%lld B", negative ? "-" : "", static_cast<long long>(value));
  else
    std::snprintf(text, sizeof text, "%s%.1Lf %s", negative ? "-" : "", value, kUnits[unit]);
  return text;
}

namespace {

// Fills on the right, for columns of words; text longer than the width is kept whole, not cut.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string PaddedLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// One line per option row that has one, in the order of the help's groups and, within a group, of the table.
std::string OptionLines() {
  std::vector<const OptionRow*> rows;
  for (const OptionRow& row : kOptions)
    if (!row.usage.empty()) rows.push_back(&row);
  // The sort must be stable: rows of one group compare equal, and only a stable sort keeps them in
  // the table's order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const OptionRow* a, const OptionRow* b) { return a->helpGroup < b->helpGroup; });
  std::string lines;
  for (const OptionRow* row : rows)
    lines += "  BRIMWARN.EXE " + std::string(row->usage) + "   " + std::string(row->words) + "\n";
  return lines;
}

}  // namespace

std::string HelpText(std::span<const DriveMapRow> map, Charset charset, std::string_view listFile,
                     std::string_view passedOver) {
  std::string text =
      "BRIMWARN  Version " + std::string(kVersion) + "  warns when a watched volume is fuller than its flag value.\n"
      "\n"
      "  BRIMWARN.EXE      check the watched drives; warn when one is over its flag value\n"
      "  BRIMWARN.EXE /S   show the usage table always, and wait for a key\n"
      "  BRIMWARN.EXE /U   set up: add, delete and change drives and their flag values\n"
      "  BRIMWARN.EXE /C   use the colour palette\n"
      "  BRIMWARN.EXE /M   use the monochrome palette (wins over /C)\n"
      "  BRIMWARN.EXE /N   one plugin line for a monitoring system (exit status 0 to 3)\n" +
      OptionLines() +
      "\n"
      "The drive list lives inside BRIMWARN.EXE; this run uses " +
      (listFile.empty() ? std::string("none (not found)") : OutsideText(listFile, OutsideTextUse::Terminal, charset)) +
      "\n" +
      (passedOver.empty() ? std::string()
                          : "BRIMWARN.EXE in the current directory is passed over: " + std::string(passedOver) + "\n") +
      "\n"
      "Drives of this machine (* marks the current drive; pinned letters keep their saved volume):\n";
  for (const DriveMapRow& line : map) {
    const DriveDescription& drive = line.Drive();
    const DriveUsageRow& row = line.Usage;
    const std::string letter(1, drive.letter);
    const std::string pinned = drive.pinned ? "  pinned" : "";
    const std::string mountPoint = Padded(OutsideText(drive.mountPoint, OutsideTextUse::Terminal, charset), 24);
    // Looked up before the branches because both short forms of the line, volume away and volume
    // not measured, end with its mapText.
    const VolumeStateRow& state = StateRow(row.Volume.state);
    // A letter whose volume is away has no file system to name.
    if (!drive.mounted) {
      text += "  " + letter + ":   " + mountPoint + " " + std::string(state.mapText) + pinned + "\n";
      continue;
    }
    text += "  " + letter + ":" + (line.Current ? " * " : "   ");
    text += mountPoint + " " + Padded(OutsideText(drive.fileSystem, OutsideTextUse::Terminal, charset), 10);
    // The figures below count only for a measured volume; without this exit an unanswered one
    // would be shown with sizes it never gave.
    if (!row.Measured()) {
      text += " " + std::string(state.mapText) + pinned + "\n";
      continue;
    }
    // Ten columns hold the longest usual figure, such as "1023.9 GiB", so the columns after it
    // stay in line.
    text += " total " + PaddedLeft(ReadableBytes(row.Total()), 10);
    text += "  free " + PaddedLeft(ReadableBytes(row.Free()), 10);
    text += "  used " + PaddedLeft(std::to_string(row.Percent()), 3) + " %";
    // Inodes beside the space, where the file system counts them.
    text += row.Volume.figures.totalInodes == 0
                ? "  inodes   -" + pinned + "\n"
                : "  inodes " + PaddedLeft(std::to_string(row.InodesPercent()), 3) + " %" + pinned + "\n";
  }
  return text;
}

}  // namespace brim
