#pragma once
// What fills a volume (--largest) as text for a person and as JSON for scripts, and the lines that point to it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/LargestTree.h"
#include "core/UsageCheck.h"
#include "platform/Console.h"
#include "platform/FolderScan.h"

namespace brim {

// How one scan is shown.
struct LargestShape {
  std::int16_t top = kDefaultLines;
  int columns = 0;  // the terminal's width; 0: no terminal, and no bar
  Charset charset = Charset::Utf8;
  std::optional<char> letter;  // the drive letter the volume has, where it has one
};

// Allocated bytes in the smallest of B, KB, MB, GB, TB, PB (1024 steps) that keeps the figure under 1024, with one
// decimal from KB up: "512 B", "1.5 KB", "41.2 GB".
std::string SizeText(std::uint64_t bytes);
// A count with a comma every three digits: 1,000,000.
std::string CountText(std::uint64_t count);

// The report: the volume with its used space and size, what the scan counted and the used space in no file it
// could count (where the scan covered the whole volume), the tree of the biggest branches, and the last line with
// the files and folders counted, those that could not be read, and the time taken.
std::string LargestText(const ScanAnswer& scan, const LargestShape& shape);
// The same as one JSON object: the figures, and the whole counted tree down to the deepest line the text shows.
std::string LargestJson(const ScanAnswer& scan, const LargestShape& shape);
// Why a folder could not be scanned, as one sentence without the program's name.
std::string ScanFaultText(const ScanOutcome& outcome, std::string_view asked, Charset charset);
// The same as a JSON member list ("path" and "fault"), without braces.
std::string ScanFaultJson(const ScanOutcome& outcome, std::string_view asked, Charset charset);
// The progress line while a scan runs.
std::string ScanProgressText(std::uint64_t files, std::uint64_t folders, std::uint64_t bytes);
// What follows the usage report written as text (no terminal, as in cron's mail): a blank line, then a line per
// flagged drive with the command that shows what fills it.
std::string LargestHints(const DriveUsage& usage, std::string_view programName, Charset charset);

}  // namespace brim
