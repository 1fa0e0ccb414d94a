#include "mainline/LargestRun.h"

#include <cctype>
#include <vector>

#include "core/ExitStatus.h"
#include "core/OutsideText.h"
#include "core/UsageCheck.h"
#include "textout/LargestText.h"

namespace brim {

namespace {

// One volume or folder to scan, with the letter it has where it has one.
struct ScanTarget {
  std::string path;
  std::optional<char> letter;
};

// "D:" (either case) names a drive letter; anything else is a path.
std::optional<char> DriveWord(const std::string& word) {
  if (word.size() != 2 || word[1] != ':' || !std::isalpha(static_cast<unsigned char>(word[0]))) return std::nullopt;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
}

std::optional<DriveDescription> DriveOfLetter(DosDrives& drives, char letter) {
  for (const DriveDescription& drive : drives.DriveMap())
    if (drive.letter == letter && drive.mounted) return drive;
  return std::nullopt;
}

// No target given: every watched drive over its value (the check has measured them, so each has answered), else
// the current drive.
std::vector<ScanTarget> DefaultTargets(DosDrives& drives, const std::optional<SettingsRecord>& settings) {
  std::vector<ScanTarget> targets;
  if (settings && settings->Entries().Count > 0) {
    const DriveUsage usage = CheckDiskUsage(drives, settings->Entries());
    for (const DriveUsageRow& row : usage.Rows)
      if (row.Flagged()) targets.push_back({row.Volume.drive.mountPoint, row.Entry.Letter});
  }
  if (!targets.empty()) return targets;
  const char current = static_cast<char>('A' + drives.CurrentDrive());
  if (const std::optional<DriveDescription> drive = DriveOfLetter(drives, current))
    targets.push_back({drive->mountPoint, current});
  return targets;
}

}  // namespace

TextOutput LargestAnswer(Program& program, const LargestAsk& ask, const std::optional<SettingsRecord>& settings) {
  Console& console = program.machine.console;
  const Charset charset = console.OutputCharset();
  DosDrives& drives = program.machine.drives;

  std::vector<ScanTarget> targets;
  if (!ask.target) {
    targets = DefaultTargets(drives, settings);
  } else if (const std::optional<char> letter = DriveWord(*ask.target)) {
    const std::optional<DriveDescription> drive = DriveOfLetter(drives, *letter);
    if (!drive)
      return {{}, "BRIMWARN: --largest: " + std::string(1, *letter) + ": names no volume\n", ExitStatus::Refused};
    targets.push_back({drive->mountPoint, *letter});
  } else {
    targets.push_back({*ask.target, std::nullopt});
  }
  if (targets.empty()) return {{}, "BRIMWARN: --largest: no volume to scan\n", ExitStatus::Failed};

  TextOutput answer;
  std::vector<std::string> scans;
  LargestShape shape{.top = ask.top,
                     .columns = console.HasPerson() ? console.Size().columns : 0,
                     .charset = charset,
                     .letter = std::nullopt};
  for (const ScanTarget& target : targets) {
    ScanRequest request;
    request.path = target.path;
    request.answerTime = ask.answerTime;
    if (ask.within) request.within = *ask.within;
    request.progressLine = ScanProgressText;
    const ScanOutcome outcome = program.machine.folderScan.Scan(request);
    if (!outcome.answer) {
      answer.error += "BRIMWARN: --largest: " + ScanFaultText(outcome, target.path, charset) + "\n";
      answer.status = ExitStatus::Failed;
      if (ask.json) scans.push_back("{" + ScanFaultJson(outcome, target.path, charset) + "}");
      continue;
    }
    shape.letter = target.letter;
    if (ask.json) {
      scans.push_back(LargestJson(*outcome.answer, shape));
    } else {
      if (!answer.output.empty()) answer.output += "\n";
      answer.output += LargestText(*outcome.answer, shape);
    }
    // A stop by Ctrl-C ends the run after this answer: the person asked to stop, not to go on to the next volume.
    if (outcome.answer->stoppedByUser) break;
  }
  if (ask.json) {
    answer.output = "{\"scans\":[";
    for (std::size_t i = 0; i < scans.size(); ++i) answer.output += (i > 0 ? "," : "") + scans[i];
    answer.output += "]}\n";
  }
  return answer;
}

}  // namespace brim
