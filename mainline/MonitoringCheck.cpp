#include "mainline/MonitoringCheck.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/ProgramFile.h"
#include "core/UsageCheck.h"
#include "dos/StringList.h"
#include "mainline/OutsideText.h"

namespace brim {

namespace {

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

std::string Line(MonitoringStatus status, std::string_view text, const std::string& perfdata = {}) {
  static constexpr std::string_view kStatusNames[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  std::string line = "BRIMWARN " + std::string(kStatusNames[static_cast<int>(status)]) + " - " + std::string(text);
  if (!perfdata.empty()) line += " | " + perfdata;
  return line + "\n";
}

int Answer(Program& program, MonitoringStatus status, const std::string& text, const std::string& perfdata = {}) {
  program.machine.console.WriteOutput(Line(status, text, perfdata));
  return static_cast<int>(status);
}

// What a drive adds to the line: its status and its text (letter, mount point in brackets, state).
struct DriveGrade {
  MonitoringStatus status = MonitoringStatus::Ok;
  std::string text;
};

std::int16_t InodePercent(const DriveUsageRow& row) { return UsedInodesPercent(row.TotalInodes, row.FreeInodes); }

DriveGrade GradeOf(const DriveUsageRow& row, Charset charset) {
  const DriveEntry& entry = row.Entry;
  std::string text = std::string(1, entry.Letter) + ":";
  // A letter that names no volume has no mount point to show.
  if (!row.MountPoint.empty()) text += " (" + OutsideText(row.MountPoint, OutsideTextUse::PluginLine, charset) + ")";
  switch (row.Reply) {
    case VolumeReply::NoVolume:
      return {MonitoringStatus::Unknown, text + " is not a volume"};
    case VolumeReply::NotMounted:
      return {MonitoringStatus::Unknown, text + " is not mounted"};
    case VolumeReply::NoAnswer:
      return {MonitoringStatus::Unknown, text + " did not answer"};
    case VolumeReply::NotMeasured:
      return {MonitoringStatus::Unknown, text + " could not be measured"};
    case VolumeReply::Measured:
      break;
  }
  const std::string used =
      std::to_string(row.Percent) + " % used (flag " + std::to_string(entry.FlagValue) + " %)";
  switch (row.Grade()) {
    case UsageGrade::Ok:
      return {MonitoringStatus::Ok, text + " " + used};
    case UsageGrade::OverFlagValue:
      return {MonitoringStatus::Warning, text + " " + used};
    case UsageGrade::Full:
      break;
  }
  // Full: the space as it stands when it is full or over its value, and the inodes when they are full.
  std::vector<std::string> states;
  if (row.SpaceFull) states.push_back("full: " + used);
  else if (row.Flagged) states.push_back(used);
  if (row.InodesFull) states.push_back("inodes full: " + std::to_string(InodePercent(row)) + " % used");
  return {MonitoringStatus::Critical, text + " " + Joined(states, " and ")};
}

// The drive's grade, with the admin told where its volume was asked without a measurement lock: there each run
// may leave one more process stuck on a hung volume.
DriveGrade DriveGradeOf(const DriveUsageRow& row, Charset charset) {
  DriveGrade grade = GradeOf(row, charset);
  if (row.NoLockFolder) grade.text += " (no lock folder)";
  return grade;
}

// Nagios thresholds: a warning above the flag value, as the check flags it. Only measured drives have figures
// (engines in use reject U); the inodes only where the file system counts them.
std::string PerfdataOf(const DriveUsageRow& row) {
  if (!row.Measured()) return {};
  const DriveEntry& entry = row.Entry;
  const std::string drive = std::string(1, entry.Letter) + ":";
  std::string items =
      "'" + drive + "'=" + std::to_string(row.Percent) + "%;" + std::to_string(entry.FlagValue) + ";;0;100";
  if (row.TotalInodes > 0) items += " '" + drive + " inodes'=" + std::to_string(InodePercent(row)) + "%;;;0;100";
  return items;
}

// The check itself; a failure of the program's own (no memory, no process to be had) leaves it as an exception.
int MeasuredAnswer(Program& program, const std::optional<SettingsRecord>& settings) {
  if (!settings)
    return Answer(program, MonitoringStatus::Unknown,
                  "no sound BRIMWARN.EXE in the current directory or as the program's own file");
  const DriveList list = settings->Entries();
  if (list.Count == 0) return Answer(program, MonitoringStatus::Unknown, "the drive list is empty");

  const DriveUsage usage = CheckDiskUsage(program.driveServices, list);
  std::array<std::vector<std::string>, 4> byStatus;  // texts by MonitoringStatus, in list order
  std::vector<std::string> perfdata;
  for (const DriveUsageRow& row : usage.Rows) {
    const DriveGrade grade = DriveGradeOf(row, program.machine.console.OutputCharset());
    byStatus[static_cast<std::size_t>(grade.status)].push_back(grade.text);
    if (std::string items = PerfdataOf(row); !items.empty()) perfdata.push_back(std::move(items));
  }
  const std::string figures = Joined(perfdata, " ");
  // The status is the worst of the drives; the line lists every drive with a problem, the worst first (with
  // none, every drive, all OK).
  std::optional<MonitoringStatus> worst;
  std::vector<std::string> problems;
  for (const MonitoringStatus status : {MonitoringStatus::Critical, MonitoringStatus::Warning, MonitoringStatus::Unknown}) {
    const std::vector<std::string>& texts = byStatus[static_cast<std::size_t>(status)];
    if (!texts.empty() && !worst) worst = status;
    problems.insert(problems.end(), texts.begin(), texts.end());
  }
  if (!worst) return Answer(program, MonitoringStatus::Ok, Joined(byStatus[static_cast<std::size_t>(MonitoringStatus::Ok)], ", "), figures);
  return Answer(program, *worst, Joined(problems, ", "), figures);
}

}  // namespace

bool AsksForMonitoring(std::string_view commandTail) { return CountOccurrences(commandTail, "/N") > 0; }

std::string FailedCheckLine(std::string_view what) {
  return Line(MonitoringStatus::Unknown, "the check failed: " + std::string(what));
}

std::string UnknownOptionLine(std::string_view option, Charset charset) {
  return Line(MonitoringStatus::Unknown, "unknown option '" + OutsideText(option, OutsideTextUse::PluginLine, charset) +
                                             "' (see BRIMWARN.EXE --help)");
}

// A monitoring system reads any status but 0, 1, 2 and 3 as CRITICAL: a failure of the program itself is
// UNKNOWN, said in the one line like every other answer.
int RunMonitoringCheck(Program& program, const std::optional<SettingsRecord>& settings) {
  try {
    return MeasuredAnswer(program, settings);
  } catch (const std::exception& failure) {
    program.machine.console.WriteOutput(FailedCheckLine(failure.what()));
    return static_cast<int>(MonitoringStatus::Unknown);
  }
}

}  // namespace brim
