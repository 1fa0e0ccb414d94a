#include "mainline/MonitoringCheck.h"

#include <array>
#include <cstdint>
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

// What a drive adds to the line: its status and its text (letter, mount point in brackets, state).
struct DriveGrade {
  MonitoringStatus status = MonitoringStatus::Ok;
  std::string text;
};

// used of total, never below 0 (figures that disagree count as nothing used).
std::uint64_t UsedOf(std::uint64_t total, std::uint64_t free) { return free < total ? total - free : 0; }

std::int16_t InodePercent(const DriveUsageRow& row) { return UsedInodesPercent(row.TotalInodes, row.FreeInodes); }

DriveGrade GradeOf(const DriveEntry& entry, const DriveUsageRow& row, const std::string& mountPoint, Charset charset) {
  std::string text = std::string(1, entry.Letter) + ":";
  // A letter that names no volume has no mount point to show.
  if (!mountPoint.empty()) text += " (" + OutsideText(mountPoint, OutsideTextUse::PluginLine, charset) + ")";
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
  const bool spaceFull = row.Used > 0 && IsFull(static_cast<std::uint64_t>(row.Used),
                                                static_cast<std::uint64_t>(row.Total));
  const bool inodesFull = IsFull(UsedOf(row.TotalInodes, row.FreeInodes), row.TotalInodes);
  if (!spaceFull && !inodesFull)
    return {row.Flagged != 0 ? MonitoringStatus::Warning : MonitoringStatus::Ok, text + " " + used};
  // Full: the space as it stands when it is full or over its value, and the inodes when they are full.
  std::vector<std::string> states;
  if (spaceFull) states.push_back("full: " + used);
  else if (row.Flagged != 0) states.push_back(used);
  if (inodesFull) states.push_back("inodes full: " + std::to_string(InodePercent(row)) + " % used");
  return {MonitoringStatus::Critical, text + " " + Joined(states, " and ")};
}

// Nagios thresholds: a warning above the flag value, as the check flags it. Only measured drives have figures
// (engines in use reject U); the inodes only where the file system counts them.
std::string PerfdataOf(const DriveEntry& entry, const DriveUsageRow& row) {
  if (row.Reply != VolumeReply::Measured) return {};
  const std::string drive = std::string(1, entry.Letter) + ":";
  std::string items =
      "'" + drive + "'=" + std::to_string(row.Percent) + "%;" + std::to_string(entry.FlagValue) + ";;0;100";
  if (row.TotalInodes > 0) items += " '" + drive + " inodes'=" + std::to_string(InodePercent(row)) + "%;;;0;100";
  return items;
}

// The check itself; a failure of the program's own (no memory, no process to be had) leaves it as an exception.
int MeasuredAnswer(Program& program) {
  const std::optional<std::string> record = ReadProgramRecord(program.fileServices);
  if (!record)
    return Answer(program, MonitoringStatus::Unknown,
                  "no sound BRIMWARN.EXE in the current directory or as the program's own file");
  const DriveList list = DriveListOf(*record);
  if (list.Count == 0) return Answer(program, MonitoringStatus::Unknown, "the drive list is empty");

  const DriveUsage usage = CheckDiskUsage(program.driveServices, list);
  std::array<std::vector<std::string>, 4> byStatus;  // texts by MonitoringStatus, in list order
  std::vector<std::string> perfdata;
  for (std::int16_t d = 0; d < list.Count; ++d) {
    const DriveEntry& entry = list.Entries[static_cast<std::size_t>(d)];
    const DriveUsageRow& row = usage.Rows[static_cast<std::size_t>(d)];
    const auto drive = static_cast<std::uint8_t>(entry.Letter - 'A' + 1);
    const DriveGrade grade = GradeOf(entry, row, program.machine.drives.MountPointOf(drive), program.machine.console.OutputCharset());
    byStatus[static_cast<std::size_t>(grade.status)].push_back(grade.text);
    if (std::string items = PerfdataOf(entry, row); !items.empty()) perfdata.push_back(std::move(items));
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

bool IsFull(std::uint64_t used, std::uint64_t total) {
  if (total == 0) return false;
  return static_cast<unsigned __int128>(used) * 100 > static_cast<unsigned __int128>(total) * 99;
}

std::string FailedCheckLine(std::string_view what) {
  return Line(MonitoringStatus::Unknown, "the check failed: " + std::string(what));
}

std::string UnknownOptionLine(std::string_view option, Charset charset) {
  return Line(MonitoringStatus::Unknown, "unknown option '" + OutsideText(option, OutsideTextUse::PluginLine, charset) +
                                             "' (see BRIMWARN.EXE --help)");
}

// A monitoring system reads any status but 0, 1, 2 and 3 as CRITICAL: a failure of the program itself is
// UNKNOWN, said in the one line like every other answer.
int RunMonitoringCheck(Program& program) {
  try {
    return MeasuredAnswer(program);
  } catch (const std::exception& failure) {
    program.machine.console.WriteOutput(FailedCheckLine(failure.what()));
    return static_cast<int>(MonitoringStatus::Unknown);
  }
}

}  // namespace brim
