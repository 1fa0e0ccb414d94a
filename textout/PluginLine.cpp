#include "textout/PluginLine.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/OutsideText.h"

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

TextOutput Answer(MonitoringStatus status, std::string_view text, const std::string& perfdata = {}) {
  return {Line(status, text, perfdata), {}, static_cast<int>(status)};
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

}  // namespace

TextOutput PluginAnswer(const DriveUsage& usage, Charset charset) {
  std::array<std::vector<std::string>, 4> byStatus;  // texts by MonitoringStatus, in list order
  std::vector<std::string> perfdata;
  for (const DriveUsageRow& row : usage.Rows) {
    const DriveGrade grade = GradeOf(row, charset);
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
  if (!worst) return Answer(MonitoringStatus::Ok, Joined(byStatus[static_cast<std::size_t>(MonitoringStatus::Ok)], ", "), figures);
  return Answer(*worst, Joined(problems, ", "), figures);
}

TextOutput NoProgramFileAnswer() {
  return Answer(MonitoringStatus::Unknown, "no sound BRIMWARN.EXE in the current directory or as the program's own file");
}

TextOutput EmptyListAnswer() { return Answer(MonitoringStatus::Unknown, "the drive list is empty"); }

TextOutput FailedCheckAnswer(std::string_view what) {
  return Answer(MonitoringStatus::Unknown, "the check failed: " + std::string(what));
}

TextOutput RefusedAnswer(const CommandLine& line, Charset charset) {
  return Answer(MonitoringStatus::Unknown, OutsideText(line.Refusal(), OutsideTextUse::PluginLine, charset) + " (see " +
                                               OutsideText(line.ProgramName, OutsideTextUse::PluginLine, charset) +
                                               " --help)");
}

}  // namespace brim
