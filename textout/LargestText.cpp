/*
 * Turns a scan, finished or cut short, into a report for a person or a JSON object for a script.
 * Both build a CountedTree over the scanned folders, take entry 0 as the scanned root and ask
 * BiggestBranches for the lines: the text prints those lines, while the JSON uses them only to
 * decide how deep to write the tree. Shares and bars are measured against the used space of the
 * volume, not against what was counted. Both return early on an empty tree, since everything after
 * that reads entry 0. The other functions word failures, progress and the hints after a usage
 * report.
 */
#include "textout/LargestText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "core/OutsideText.h"
#include "textout/JsonText.h"

namespace brim {

namespace {

constexpr int kBarCells = 20;
constexpr int kBarNeedsColumns = 100;  // a bar only where a line of it and a path of some length still fits

std::string Safe(std::string_view text, Charset charset) {
  return OutsideText(text, OutsideTextUse::Terminal, charset);
}
// A member of outside text, as every JSON of the program writes it: the real text, and where that differs the
// escaped form a screen shows.
std::string Member(std::string_view name, std::string_view text, Charset charset) {
  return JsonOutsideMembers(name, text, charset);
}

// The share of the volume's used space, with one decimal: " 31.4%".
std::string ShareText(std::uint64_t bytes, std::uint64_t used) {
  // A volume with no used space has no share to give, and the division below would be by zero.
  if (used == 0) return "    -";
  const long double share = static_cast<long double>(bytes) * 100.0L / static_cast<long double>(used);
  char text[16];
  // The cap keeps the column at six characters when the counted bytes come out far above the used
  // space.
  std::snprintf(text, sizeof text, "%5.1Lf%%", std::min(share, 999.9L));
  return text;
}

// A bar of kBarCells cells for the share, in eighths of a cell where the terminal shows block characters.
std::string Bar(std::uint64_t bytes, std::uint64_t used, Charset charset) {
  const long double share = used == 0 ? 0.0L : std::min(1.0L, static_cast<long double>(bytes) / used);
  // Rounded to the nearest of 160 steps: a share of 0.314 gives 50 eighths, which is six full
  // cells, one cell of two eighths and 13 blanks.
  const int eighths = static_cast<int>(share * kBarCells * 8 + 0.5L);
  static constexpr std::array<std::string_view, 8> kEighths = {"",       "\u258F", "\u258E", "\u258D",
                                                               "\u258C", "\u258B", "\u258A", "\u2589"};
  std::string bar;
  int cells = 0;
  if (charset == Charset::Utf8) {
    for (; cells < eighths / 8; ++cells) bar += "\u2588";
    if (eighths % 8 != 0) {
      bar += kEighths[static_cast<std::size_t>(eighths % 8)];
      ++cells;
    }
  } else {
    // Without block characters the eighths are rounded to whole cells: 50 gives six signs, 52
    // gives seven.
    for (; cells < (eighths + 4) / 8; ++cells) bar += '#';
  }
  // The cells are counted apart from the string because a block character takes three bytes in
  // UTF-8, so bar.size() would give too few blanks.
  return bar + std::string(static_cast<std::size_t>(kBarCells - cells), ' ');
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The used space in no file the scan could count, where it can be told: the scan covered the whole volume.
std::optional<std::uint64_t> NotInFiles(const ScanAnswer& scan, std::uint64_t counted) {
  // A scan cut short, or one that began in a folder below the mount point, has not seen the whole
  // volume, and the difference would then pass off unscanned files as space in no file.
  if (scan.partial || scan.folders.empty() || scan.folders[0].name != scan.mountPoint) return std::nullopt;
  // Both numbers are unsigned: if more was counted than is used, the subtraction would wrap to a
  // huge figure, so the answer is 0.
  return scan.usedBytes > counted ? scan.usedBytes - counted : 0;
}

std::string LinePath(const CountedTree& tree, const BranchLine& line) {
  std::string path = tree.PathOf(line.folder);
  // A negative file index marks the line of a folder; from 0 up it picks one of that folder's
  // largestFiles.
  if (line.file >= 0) {
    // The root "/" already ends in a slash, and adding another would give "//name".
    if (path.back() != '/') path += '/';
    return path + tree.Folder(line.folder).largestFiles[static_cast<std::size_t>(line.file)].name;
  }
  return path;
}

// "1 file", "2 files".
std::string Counted(std::uint64_t count, std::string_view noun) {
  return CountText(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string SecondsText(std::chrono::milliseconds took) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(took.count()) / 1000.0);
  return text;
}

// Put on both the first and the last line of the report, so that a partial count is noticed at
// either end; empty for a complete scan.
std::string StopWords(const ScanAnswer& scan) {
  if (!scan.partial) return {};
  return scan.stoppedByUser ? "; PARTIAL: stopped by Ctrl-C" : "; PARTIAL: stopped at the time limit";
}

// Writes one folder and, through itself, those below it down to level deepest. "bytes", "files",
// "folders" and "unreadable" are for the whole branch, "ownBytes" for the folder alone, so adding
// up "bytes" over nested folders counts space more than once.
std::string JsonFolder(const CountedTree& tree, std::uint32_t folder, int depth, int deepest, Charset charset) {
  const ScannedFolder& own = tree.Folder(folder);
  std::string json = "{" + Member("path", tree.PathOf(folder), charset);
  json += ",\"bytes\":" + std::to_string(tree.BranchBytes(folder));
  json += ",\"ownBytes\":" + std::to_string(own.ownBytes);
  json += ",\"files\":" + std::to_string(tree.BranchFiles(folder));
  json += ",\"folders\":" + std::to_string(tree.BranchFolders(folder));
  json += ",\"unreadable\":" + std::to_string(tree.BranchUnreadable(folder));
  json += ",\"largestFiles\":[";
  for (std::size_t f = 0; f < own.largestFiles.size(); ++f) {
    if (f > 0) json += ",";
    json += "{" + Member("name", own.largestFiles[f].name, charset) +
            ",\"bytes\":" + std::to_string(own.largestFiles[f].bytes) + "}";
  }
  json += "]";
  // At the deepest level "children" is left out, whereas a folder above it without subfolders gets
  // an empty list: a reader can tell "not shown" from "none".
  if (depth < deepest) {
    json += ",\"children\":[";
    bool first = true;
    for (const std::uint32_t child : tree.Children(folder)) {
      if (!first) json += ",";
      first = false;
      json += JsonFolder(tree, child, depth + 1, deepest, charset);
    }
    json += "]";
  }
  return json + "}";
}

// There is no default case, so that a compiler can warn of a new fault without words; the return
// after the switch still answers for it. FaultWord below needs the same addition.
std::string_view FaultWords(ScanFault fault) {
  switch (fault) {
    case ScanFault::NoSuchFolder:
      return "no such folder (symbolic links are not followed)";
    case ScanFault::NotPermitted:
      return "Permission denied";
    case ScanFault::NoAnswer:
      return "the volume did not answer in time; not scanned";
    case ScanFault::Busy:
      return "another run is still waiting for this volume; not scanned";
    case ScanFault::Stopped:
      return "stopped before the volume answered; not scanned";
    case ScanFault::NoProcess:
      return "no process could be had for the scan";
    case ScanFault::Failed:
      return "could not be scanned";
  }
  return "could not be scanned";
}

// Short fixed words for scripts to compare, kept apart from the sentences of FaultWords so that
// those can be reworded without breaking a script.
std::string_view FaultWord(ScanFault fault) {
  switch (fault) {
    case ScanFault::NoSuchFolder:
      return "no-such-folder";
    case ScanFault::NotPermitted:
      return "not-permitted";
    case ScanFault::NoAnswer:
      return "no-answer";
    case ScanFault::Busy:
      return "busy";
    case ScanFault::Stopped:
      return "stopped";
    case ScanFault::NoProcess:
      return "no-process";
    case ScanFault::Failed:
      return "failed";
  }
  return "failed";
}

}  // namespace

std::string SizeText(std::uint64_t bytes) {
  static constexpr std::array<const char*, 6> kUnits = {"B", "KB", "MB", "GB", "TB", "PB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  long double value = static_cast<long double>(bytes);
  std::size_t unit = 0;
  // The second condition stops at the last unit, so larger amounts stay in PB with a figure of
  // 1024 or more instead of reading past the table.
  while (value >= 1024.0L && unit + 1 < kUnits.size()) {
    value /= 1024.0L;
    ++unit;
  }
  // 1023.96 KB would round to 1024.0 KB: it is 1.0 MB.
  if (value >= 1023.95L && unit + 1 < kUnits.size()) {
    value /= 1024.0L;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1Lf %s", value, kUnits[unit]);
  return text;
}

std::string CountText(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: for 1000000, before
    // the digits at index 1 and 4. The test for i > 0 keeps 100 from becoming ",100".
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string LargestText(const ScanAnswer& scan, const LargestShape& shape) {
  const CountedTree tree(scan.folders);
  if (tree.Size() == 0) return {};
  const std::uint64_t counted = tree.BranchBytes(0);
  const std::string root = tree.PathOf(0);

  std::string text = shape.letter ? std::string(1, *shape.letter) + ": " : std::string();
  text += Safe(scan.mountPoint, shape.charset) + "  used " + SizeText(scan.usedBytes) + " of " +
          SizeText(scan.volumeBytes) + ", counted " + SizeText(counted);
  // The rest is told only for a complete scan of the whole volume. Otherwise the scanned folder is
  // named if it is not the mount point; a partial scan from the mount point gets neither, and
  // StopWords explains it.
  if (const std::optional<std::uint64_t> rest = NotInFiles(scan, counted))
    text += ", " + SizeText(*rest) + " in no file it could count";
  else if (root != scan.mountPoint)
    text += " in " + Safe(root, shape.charset);
  text += StopWords(scan) + "\n";

  const bool bar = shape.columns >= kBarNeedsColumns;
  for (const BranchLine& line : BiggestBranches(tree, shape.top)) {
    text += Padded(SizeText(line.bytes), 9) + "  " + ShareText(line.bytes, scan.usedBytes) + "  ";
    if (bar) text += Bar(line.bytes, scan.usedBytes, shape.charset) + "  ";
    // The indent, two blanks per level, comes after the figures, so that sizes and shares stay in
    // their columns at any depth.
    text += std::string(static_cast<std::size_t>(line.depth) * 2, ' ') + Safe(LinePath(tree, line), shape.charset);
    // The unreadable count belongs to a folder's branch; on a file's line it would repeat the
    // count of the folder holding it.
    if (line.file < 0 && tree.BranchUnreadable(line.folder) > 0)
      text += "  (" + CountText(tree.BranchUnreadable(line.folder)) + " unreadable)";
    text += "\n";
  }

  text += Counted(tree.BranchFiles(0), "file") + " and " + Counted(tree.BranchFolders(0), "folder") + " counted, " +
          CountText(scan.unreadable) + " could not be read (permission)";
  if (scan.passedOver > 0) text += ", " + CountText(scan.passedOver) + " on other volumes passed over";
  text += ", in " + SecondsText(scan.took) + StopWords(scan) + "\n";
  return text;
}

std::string LargestJson(const ScanAnswer& scan, const LargestShape& shape) {
  const CountedTree tree(scan.folders);
  if (tree.Size() == 0) return "{}";
  const std::uint64_t counted = tree.BranchBytes(0);
  // Only folder lines set the depth, as files are listed inside their folder. The JSON then holds
  // every counted folder down to that level, not just the branches the text picked.
  int deepest = 0;
  for (const BranchLine& line : BiggestBranches(tree, shape.top))
    if (line.file < 0) deepest = std::max(deepest, line.depth);
  const std::optional<std::uint64_t> rest = NotInFiles(scan, counted);

  std::string json = "{\"letter\":" + (shape.letter ? "\"" + std::string(1, *shape.letter) + "\"" : "null");
  json += "," + Member("mountPoint", scan.mountPoint, shape.charset);
  json += "," + Member("path", tree.PathOf(0), shape.charset);
  json += ",\"volumeBytes\":" + std::to_string(scan.volumeBytes);
  json += ",\"usedBytes\":" + std::to_string(scan.usedBytes);
  json += ",\"countedBytes\":" + std::to_string(counted);
  json += ",\"notInFilesBytes\":" + (rest ? std::to_string(*rest) : "null");
  json += std::string(",\"partial\":") + (scan.partial ? "true" : "false");
  // Null for a complete scan; a partial one that the user did not stop is put down to the time
  // limit, as in StopWords.
  json += ",\"stoppedBy\":" + std::string(!scan.partial        ? "null"
                                          : scan.stoppedByUser ? "\"interrupt\""
                                                               : "\"time-limit\"");
  json += ",\"files\":" + std::to_string(tree.BranchFiles(0));
  json += ",\"folders\":" + std::to_string(tree.BranchFolders(0));
  json += ",\"unreadable\":" + std::to_string(scan.unreadable);
  json += ",\"passedOver\":" + std::to_string(scan.passedOver);
  json += ",\"milliseconds\":" + std::to_string(scan.took.count());
  json += ",\"tree\":" + JsonFolder(tree, 0, 0, deepest, shape.charset);
  return json + "}";
}

std::string ScanFaultText(const ScanOutcome& outcome, std::string_view asked, Charset charset) {
  std::string text = Safe(asked, charset);
  // The mount point is added only when it is known and says more than the path asked for.
  if (!outcome.mountPoint.empty() && outcome.mountPoint != asked)
    text += " (on " + Safe(outcome.mountPoint, charset) + ")";
  return text + ": " + std::string(FaultWords(outcome.fault));
}

// Without braces, so that the caller can place the members in an object of its own.
std::string ScanFaultJson(const ScanOutcome& outcome, std::string_view asked, Charset charset) {
  return Member("path", asked, charset) + ",\"fault\":\"" + std::string(FaultWord(outcome.fault)) + "\"";
}

std::string ScanProgressText(std::uint64_t files, std::uint64_t folders, std::uint64_t bytes) {
  return "scanning: " + CountText(files) + " files, " + CountText(folders) + " folders, " + SizeText(bytes) +
         " (Ctrl-C stops and shows what is counted)";
}

std::string LargestHints(const DriveUsage& usage, std::string_view programName, Charset charset) {
  std::string hints;
  for (const DriveUsageRow& row : usage.Rows) {
    if (!row.Flagged()) continue;
    const std::string letter(1, row.Entry.Letter);
    hints += "What fills " + letter + ":  " + Safe(programName, charset) + " --largest " + letter + ":\n";
  }
  // The blank line comes only with at least one hint, so a report without flagged drives gets
  // nothing added.
  return hints.empty() ? hints : "\n" + hints;
}

}  // namespace brim
