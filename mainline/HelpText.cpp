#include "mainline/HelpText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/Program.h"
#include "core/UsageCheck.h"
#include "mainline/OutsideText.h"

namespace brim {

namespace {

// True when word stands in the tail as a whole word, between blanks or the tail's ends.
bool HoldsWord(std::string_view commandTail, std::string_view word) {
  constexpr std::string_view kBlanks = " \t";
  std::size_t at = 0;
  while ((at = commandTail.find_first_not_of(kBlanks, at)) != std::string_view::npos) {
    const std::size_t end = std::min(commandTail.find_first_of(kBlanks, at), commandTail.size());
    if (commandTail.substr(at, end - at) == word) return true;
    at = end;
  }
  return false;
}

}  // namespace

bool AskedForHelp(std::string_view commandTail) {
  return commandTail.find("/?") != std::string_view::npos || HoldsWord(commandTail, "--HELP") ||
         HoldsWord(commandTail, "-H");
}

bool AskedForVersion(std::string_view commandTail) { return HoldsWord(commandTail, "--VERSION"); }

std::string VersionLine() { return "BRIMWARN " + std::string(kVersion) + "\n"; }

std::string ReadableBytes(std::int64_t bytes) {
  static constexpr std::array<const char*, 7> kUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  const bool negative = bytes < 0;
  long double value = negative ? -static_cast<long double>(bytes) : static_cast<long double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024.0L && unit + 1 < kUnits.size()) {
    value /= 1024.0L;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%s%lld B", negative ? "-" : "", static_cast<long long>(value));
  else
    std::snprintf(text, sizeof text, "%s%.1Lf %s", negative ? "-" : "", value, kUnits[unit]);
  return text;
}

namespace {

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string PaddedLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The share of the inodes in use, by the rule of the space's; "-" for a file system that gives no inode figures
// (btrfs, many FUSE volumes) or a volume not measured.
std::string InodeUse(const FreeSpaceFigures& figures) {
  if (figures.totalInodes == 0 || figures.totalInodes > static_cast<std::uint64_t>(INT64_MAX)) return "  -";
  const auto total = static_cast<std::int64_t>(figures.totalInodes);
  const auto used = total - static_cast<std::int64_t>(std::min(figures.freeInodes, figures.totalInodes));
  return PaddedLeft(std::to_string(UsedPercent(used, total)), 3) + " %";
}

}  // namespace

std::string HelpText(DosDrives& machineDrives, DriveServices& drives) {
  std::string text =
      "BRIMWARN  Version " + std::string(kVersion) + "  warns when a watched volume is fuller than its flag value.\n"
      "\n"
      "  BRIMWARN.EXE      check the watched drives; warn when one is over its flag value\n"
      "  BRIMWARN.EXE /S   show the usage table always, and wait for a key\n"
      "  BRIMWARN.EXE /U   set up: add, delete and change drives and their flag values\n"
      "  BRIMWARN.EXE /C   use the colour palette\n"
      "  BRIMWARN.EXE /M   use the monochrome palette (wins over /C)\n"
      "  BRIMWARN.EXE /N   one line for a monitoring system (OK, WARNING or UNKNOWN; exit status 0, 1 or 3)\n"
      "  BRIMWARN.EXE /?   this help (also --help or -h)\n"
      "  BRIMWARN.EXE --version   the version\n"
      "\n"
      "The drive list lives inside BRIMWARN.EXE itself: run it from the folder that holds it.\n"
      "\n"
      "Drives of this machine (* marks the current drive):\n";
  const char current = static_cast<char>('A' + machineDrives.CurrentDrive());
  const std::vector<DriveDescription> map = machineDrives.DriveMap();
  std::string letters;
  for (const DriveDescription& drive : map) letters += drive.letter;
  drives.MeasureDrives(letters);
  for (const DriveDescription& drive : map) {
    const std::string letter(1, drive.letter);
    const std::int64_t total = drives.DiskTotal(letter);
    const std::int64_t free = drives.DiskFree(letter);
    text += "  " + letter + ":" + (drive.letter == current ? " * " : "   ");
    text += Padded(OutsideText(drive.mountPoint), 24) + " " + Padded(OutsideText(drive.fileSystem), 10);
    text += " total " + PaddedLeft(ReadableBytes(total), 10);
    text += "  free " + PaddedLeft(ReadableBytes(free), 10);
    text += "  used " + PaddedLeft(std::to_string(UsedPercent(total - free, total)), 3) + " %";
    text += "  inodes " + InodeUse(machineDrives.FreeSpace(static_cast<std::uint8_t>(drive.letter - 'A' + 1))) + "\n";
  }
  return text;
}

}  // namespace brim
