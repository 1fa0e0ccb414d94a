/*
 * Finds out whether a command tail asks for help or the version or holds an unknown option, and
 * builds the texts shown in reply. AskedForHelp and AskedForVersion compare with upper-case
 * options, so they need a tail already raised, whereas UnknownOption takes the tail as typed and
 * raises copies of its option words. HelpText puts the fixed switch list first, then measures the
 * drives and adds one row for each answer.
 */
#include "mainline/HelpText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "core/Program.h"
#include "core/UsageCheck.h"
#include "mainline/OutsideText.h"
#include "platform/Console.h"

namespace brim {

namespace {

// The words of the tail: what stands between blanks or the tail's ends.
std::vector<std::string_view> WordsOf(std::string_view commandTail) {
  constexpr std::string_view kBlanks = " \t";
  // The words are views into the tail's own characters, so they are good only while the caller's
  // text lives.
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while ((at = commandTail.find_first_not_of(kBlanks, at)) != std::string_view::npos) {
    // The last word has no blank after it; the search then gives npos, the largest value, and min
    // brings it down to the tail's end. In "/S  -h" the words are 0 to 2 and 4 to 6, the end not
    // included.
    const std::size_t end = std::min(commandTail.find_first_of(kBlanks, at), commandTail.size());
    words.push_back(commandTail.substr(at, end - at));
    at = end;
  }
  return words;
}

// True when word stands in the tail as a whole word.
bool HoldsWord(std::string_view commandTail, std::string_view word) {
  const std::vector<std::string_view> words = WordsOf(commandTail);
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The options the program knows, as the upper-cased tail holds them.
constexpr std::string_view kShortHelpOption = "-H";
constexpr std::string_view kHelpOption = "--HELP";
constexpr std::string_view kVersionOption = "--VERSION";
constexpr std::array<std::string_view, 3> kKnownOptions = {kShortHelpOption, kHelpOption, kVersionOption};

}  // namespace

bool AskedForHelp(std::string_view commandTail) {
  // "/?" counts anywhere, even inside "/S/?", while the two options must be whole words:
  // "--HELPME" does not ask for help.
  return commandTail.find("/?") != std::string_view::npos || HoldsWord(commandTail, kHelpOption) ||
         HoldsWord(commandTail, kShortHelpOption);
}

bool AskedForVersion(std::string_view commandTail) { return HoldsWord(commandTail, kVersionOption); }

std::optional<std::string> UnknownOption(std::string_view typedTail) {
  for (const std::string_view word : WordsOf(typedTail)) {
    // WordsOf yields no empty word, so front() has a character to look at.
    if (word.front() != '-') continue;
    // Only this copy is raised for the comparison: "-x" becomes "-X", is not found among the known
    // options, and is returned as "-x".
    std::string raised(word);
    MakeCommandTail(raised);
    if (std::find(kKnownOptions.begin(), kKnownOptions.end(), raised) == kKnownOptions.end()) return std::string(word);
  }
  return std::nullopt;
}

std::string UnknownOptionText(std::string_view option, Charset charset) {
  return "BRIMWARN: unknown option '" + OutsideText(option, OutsideTextUse::Terminal, charset) + "'\nTry 'BRIMWARN.EXE --help' for more information.\n";
}

std::string VersionLine() { return "BRIMWARN " + std::string(kVersion) + "\n"; }

std::string ReadableBytes(std::int64_t bytes) {
  static constexpr std::array<const char*, 7> kUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  const bool negative = bytes < 0;
  // Negated as a floating value, because the lowest 64-bit number has no positive counterpart and
  // negating it as an integer would overflow.
  long double value = negative ? -static_cast<long double>(bytes) : static_cast<long double>(bytes);
  std::size_t unit = 0;
  // 1536 is divided once and gives "1.5 KiB"; 1023 is not divided and stays "1023 B". The unit is
  // chosen before rounding to one decimal, so 1048575 reads "1024.0 KiB".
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
  // A text already as wide as the column is not cut, so a long mount point pushes the rest of its
  // row to the right.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string PaddedLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

std::string HelpText(DosDrives& drives, Charset charset) {
  std::string text =
      "BRIMWARN  Version " + std::string(kVersion) + "  warns when a watched volume is fuller than its flag value.\n"
      "\n"
      "  BRIMWARN.EXE      check the watched drives; warn when one is over its flag value\n"
      "  BRIMWARN.EXE /S   show the usage table always, and wait for a key\n"
      "  BRIMWARN.EXE /U   set up: add, delete and change drives and their flag values\n"
      "  BRIMWARN.EXE /C   use the colour palette\n"
      "  BRIMWARN.EXE /M   use the monochrome palette (wins over /C)\n"
      "  BRIMWARN.EXE /N   one plugin line for a monitoring system (exit status 0 to 3)\n"
      "  BRIMWARN.EXE /?   this help (also --help or -h)\n"
      "  BRIMWARN.EXE --version   the version\n"
      "\n"
      "The drive list lives inside BRIMWARN.EXE itself: the one in the current folder, else the\n"
      "program's own file.\n"
      "\n"
      "Drives of this machine (* marks the current drive; pinned letters keep their saved volume):\n";
  // Drive numbers count from 0 here, so 2 gives 'C', which can be compared with the letter of each
  // row.
  const char current = static_cast<char>('A' + drives.CurrentDrive());
  for (const VolumeAnswer& answer : MeasureDriveMap(drives)) {
    const DriveDescription& drive = answer.drive;
    const std::string pinned = drive.pinned ? "  pinned" : "";
    // Made fit for the terminal before it is padded, so the width is counted on the text that is
    // really written.
    const std::string mountPoint = Padded(OutsideText(drive.mountPoint, OutsideTextUse::Terminal, charset), 24);
    // Handled before the common start of the row, so a drive that is not mounted shows neither the
    // current-drive mark nor a file system.
    if (answer.state == VolumeState::NotMounted) {
      text += "  " + std::string(1, drive.letter) + ":   " + mountPoint + " not mounted" + pinned + "\n";
      continue;
    }
    text += "  " + std::string(1, drive.letter) + ":" + (drive.letter == current ? " * " : "   ");
    text += mountPoint + " " + Padded(OutsideText(drive.fileSystem, OutsideTextUse::Terminal, charset), 10);
    // In the cases below, continue ends the row and goes on to the next drive, while break only
    // leaves the switch and lets the figures follow.
    switch (answer.state) {
      case VolumeState::NoAnswer:
        text += " did not answer" + pinned + "\n";
        continue;
      case VolumeState::NotMeasured:
        text += " could not be measured" + pinned + "\n";
        continue;
      case VolumeState::OtherVolume:
        text += " shows another volume" + pinned + "\n";
        continue;
      case VolumeState::NoVolume:
      case VolumeState::NotMounted:
      case VolumeState::Measured:
        break;
    }
    const VolumeFigures& figures = answer.figures;
    const std::int64_t total = figures.TotalBytes();
    const std::int64_t free = figures.FreeBytes();
    text += " total " + PaddedLeft(ReadableBytes(total), 10);
    text += "  free " + PaddedLeft(ReadableBytes(free), 10);
    // UsedPercent takes the used amount and then the total, but UsedInodesPercent below takes the
    // total and then the free count; swapping either pair would still compile. Three places hold
    // up to 100.
    text += "  used " + PaddedLeft(std::to_string(UsedPercent(total - free, total)), 3) + " %";
    // Inodes beside the space, where the file system counts them.
    text += figures.totalInodes == 0
                ? "  inodes   -" + pinned + "\n"
                : "  inodes " + PaddedLeft(std::to_string(UsedInodesPercent(figures.totalInodes, figures.freeInodes)), 3) +
                      " %" + pinned + "\n";
  }
  return text;
}

}  // namespace brim
