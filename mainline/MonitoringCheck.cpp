#include "mainline/MonitoringCheck.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/SettingsRecord.h"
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

// The check itself; a failure of the program's own (no memory, no process to be had) leaves it as an exception.
int MeasuredAnswer(Program& program) {
  const std::optional<std::string> record = ReadProgramRecord(program.fileServices);
  if (!record) return Answer(program, MonitoringStatus::Unknown, "no sound BRIMWARN.EXE in the current directory");
  const DriveList list = DriveListOf(*record);
  if (list.Count == 0) return Answer(program, MonitoringStatus::Unknown, "the drive list is empty");

  const DriveUsage usage = CheckDiskUsage(program.driveServices, list);
  std::vector<std::string> unknown;
  std::vector<std::string> over;
  std::vector<std::string> all;
  std::vector<std::string> perfdata;
  for (std::int16_t d = 0; d < list.Count; ++d) {
    const DriveEntry& entry = list.Entries[static_cast<std::size_t>(d)];
    const DriveUsageRow& row = usage.Rows[static_cast<std::size_t>(d)];
    const std::string drive = std::string(1, entry.Letter) + ":";
    const std::string flag = std::to_string(entry.FlagValue);
    const bool volume = program.driveServices.DriveIsValid(std::string(1, entry.Letter)) != 0;
    const bool measured = volume && row.Answered;
    const auto number = static_cast<std::uint8_t>(entry.Letter - 'A' + 1);
    DosDrives& machineDrives = program.machine.drives;
    if (!volume && machineDrives.FreeSpace(number).reply == VolumeReply::NotMounted)
      unknown.push_back(drive + " (" + OutsideText(machineDrives.MountPointOf(number), OutsideTextUse::PluginLine) +
                        ") is not mounted");
    else if (!volume) unknown.push_back(drive + " is not a volume");
    else if (!row.Answered) unknown.push_back(drive + " did not answer");
    const std::string used = drive + " " + std::to_string(row.Percent) + " % used (flag " + flag + " %)";
    if (measured) all.push_back(used);
    if (row.Flagged != 0) over.push_back(used);
    // Nagios thresholds: a warning above the flag value, as the check flags it; U when there is no value.
    perfdata.push_back("'" + drive + "'=" + (measured ? std::to_string(row.Percent) + "%" : "U") + ";" + flag +
                       ";;0;100");
  }
  const std::string figures = Joined(perfdata, " ");
  if (!unknown.empty()) {
    std::vector<std::string> reasons = unknown;
    reasons.insert(reasons.end(), over.begin(), over.end());
    return Answer(program, MonitoringStatus::Unknown, Joined(reasons, ", "), figures);
  }
  if (!over.empty()) return Answer(program, MonitoringStatus::Warning, Joined(over, ", "), figures);
  return Answer(program, MonitoringStatus::Ok, Joined(all, ", "), figures);
}

}  // namespace

bool AsksForMonitoring(std::string_view commandTail) { return CountOccurrences(commandTail, "/N") > 0; }

std::string FailedCheckLine(std::string_view what) {
  return Line(MonitoringStatus::Unknown, "the check failed: " + std::string(what));
}

// A monitoring system reads any status but 0, 1 and 3 as CRITICAL, and 1 as a full disk: a failure of the
// program itself is UNKNOWN, said in the one line like every other answer.
int RunMonitoringCheck(Program& program) {
  try {
    return MeasuredAnswer(program);
  } catch (const std::exception& failure) {
    program.machine.console.WriteOutput(FailedCheckLine(failure.what()));
    return static_cast<int>(MonitoringStatus::Unknown);
  }
}

}  // namespace brim
