#include "textout/PluginLine.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/OutsideText.h"
#include "textout/VolumeStates.h"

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
  return {Line(status, text, perfdata), {}, ExitStatusOf(status)};
}

// What a drive adds to the line: its status and its text (letter, mount point in brackets, state).
struct DriveGrade {
  MonitoringStatus status = MonitoringStatus::Ok;
  std::string text;
};

// How a measured drive stands against the levels: its space against its flag value (WARNING) and the critical
// level, its inodes against their warning and critical levels.
struct Levels {
  bool spaceOver = false;  // over the flag value
  bool spaceCritical = false;
  bool inodesWarning = false;
  bool inodesCritical = false;
};

Levels LevelsOf(const DriveUsageRow& row, const PluginThresholds& thresholds) {
  Levels levels;
  levels.spaceOver = row.Flagged();
  levels.spaceCritical = row.SpaceOver(thresholds.critical);
  levels.inodesCritical = row.InodesOver(thresholds.inodeCritical);
  levels.inodesWarning = thresholds.inodeWarning && row.InodesOver(*thresholds.inodeWarning);
  return levels;
}

DriveGrade GradeOf(const DriveUsageRow& row, const PluginThresholds& thresholds, Charset charset) {
  const DriveEntry& entry = row.Entry;
  std::string text = std::string(1, entry.Letter) + ":";
  // A letter that names no volume has no mount point to show.
  const std::string& mountPoint = row.Volume.drive.mountPoint;
  if (!mountPoint.empty()) text += " (" + OutsideText(mountPoint, OutsideTextUse::PluginLine, charset) + ")";
  if (!row.Measured()) {
    const VolumeStateRow& state = StateRow(row.Volume.state);
    return {state.grade, text + " " + std::string(state.pluginText)};
  }
  const Levels levels = LevelsOf(row, thresholds);
  const std::string used =
      std::to_string(row.Percent()) + " % used (flag " + std::to_string(entry.FlagValue) + " %)";
  const std::string inodes = std::to_string(row.InodesPercent()) + " % used";
  // At the default level a critical volume is full, where df shows 100 %.
  const std::string spaceCritical = thresholds.critical == kFullPercent ? "full: " : "critical: ";
  const std::string inodesCritical = thresholds.inodeCritical == kFullPercent ? "inodes full: " : "inodes critical: ";
  const std::string inodesWarning =
      levels.inodesWarning ? "inodes " + inodes + " (warning " + std::to_string(*thresholds.inodeWarning) + " %)" : "";

  // The space as it stands when it passed a level, and the inodes when they passed one.
  std::vector<std::string> states;
  if (levels.spaceCritical) states.push_back(spaceCritical + used);
  else if (levels.spaceOver) states.push_back(used);
  if (levels.inodesCritical) states.push_back(inodesCritical + inodes);
  else if (levels.inodesWarning) states.push_back(inodesWarning);
  if (levels.spaceCritical || levels.inodesCritical) return {MonitoringStatus::Critical, text + " " + Joined(states, " and ")};
  if (!states.empty()) return {MonitoringStatus::Warning, text + " " + Joined(states, " and ")};
  return {MonitoringStatus::Ok, text + " " + used};
}

// The drive's grade, with the admin told where its volume was asked without a measurement lock: there each run
// may leave one more process stuck on a hung volume.
DriveGrade DriveGradeOf(const DriveUsageRow& row, const PluginThresholds& thresholds, Charset charset) {
  DriveGrade grade = GradeOf(row, thresholds, charset);
  if (row.Volume.noLockFolder) grade.text += " (no lock folder)";
  return grade;
}

// The largest used count of a volume of total bytes that is not over percent %, by the rule the status judges
// with: over(used) says whether a count is over, and it grows with the count (0 when even an empty volume is over).
template <typename Over>
std::int64_t LargestNotOver(std::int64_t total, std::int16_t percent, Over over) {
  // The exact boundary of used x 100 <= percent x total first, then steps to where the rule itself turns.
  // floor(total x percent / 100) without the product, which could pass 64 bits.
  std::int64_t used = std::min(total, total / 100 * percent + total % 100 * percent / 100);
  while (used < total && !over(used + 1)) ++used;
  while (used > 0 && over(used)) --used;
  return used;
}

// Nagios thresholds: a warning above the flag value, as the check flags it; the critical level and the inodes'
// levels only where the command line gave a level, so that the perfdata of a plain /N stays as it always was. Only
// measured drives have figures (engines in use reject U); the inodes only where the file system counts them. In
// bytes, the used count against the program's own base (used + available) with the levels as the largest counts
// the status still takes for under them, so that an engine that judges the bytes judges as the status does.
std::string PerfdataOf(const DriveUsageRow& row, const PluginThresholds& thresholds, bool bytes) {
  if (!row.Measured()) return {};
  const DriveEntry& entry = row.Entry;
  const std::string drive = std::string(1, entry.Letter) + ":";
  const auto level = [&thresholds](std::optional<std::int16_t> percent) {
    return thresholds.given && percent ? std::to_string(*percent) : std::string();
  };
  std::string items = "'" + drive + "'=" + std::to_string(row.Percent()) + "%;" + std::to_string(entry.FlagValue) + ";" +
                      level(thresholds.critical) + ";0;100";
  if (row.Volume.figures.totalInodes > 0)
    items += " '" + drive + " inodes'=" + std::to_string(row.InodesPercent()) + "%;" + level(thresholds.inodeWarning) +
             ";" + level(thresholds.inodeCritical) + ";0;100";
  if (bytes) {
    const std::int64_t total = row.Total();
    const std::int64_t warning =
        LargestNotOver(total, static_cast<std::int16_t>(entry.FlagValue + 1),
                       [&](std::int64_t used) { return UsedPercent(used, total) > entry.FlagValue; });
    const std::int64_t critical = LargestNotOver(total, thresholds.critical, [&](std::int64_t used) {
      return UsedOver(static_cast<std::uint64_t>(used), static_cast<std::uint64_t>(total), thresholds.critical);
    });
    items += " '" + drive + " used'=" + std::to_string(row.Used()) + "B;" + std::to_string(warning) + ";" +
             std::to_string(critical) + ";0;" + std::to_string(total);
  }
  return items;
}

}  // namespace

TextOutput PluginAnswer(const DriveUsage& usage, const PluginThresholds& thresholds, Charset charset,
                        bool perfdataBytes) {
  std::array<std::vector<std::string>, 4> byStatus;  // texts by MonitoringStatus, in list order
  std::vector<std::string> perfdata;
  for (const DriveUsageRow& row : usage.Rows) {
    const DriveGrade grade = DriveGradeOf(row, thresholds, charset);
    byStatus[static_cast<std::size_t>(grade.status)].push_back(grade.text);
    if (std::string items = PerfdataOf(row, thresholds, perfdataBytes); !items.empty())
      perfdata.push_back(std::move(items));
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

TextOutput NoProgramFileAnswer(const ProgramFileCause& cause, Charset charset) {
  if (cause.fault == ProgramFileFault::Missing)
    return Answer(MonitoringStatus::Unknown,
                  "no sound BRIMWARN.EXE in the current directory or as the program's own file");
  const std::string path = OutsideText(cause.path, OutsideTextUse::PluginLine, charset);
  return Answer(MonitoringStatus::Unknown, cause.fault == ProgramFileFault::Unreadable
                                               ? path + " cannot be opened for reading"
                                               : path + " is not a sound BRIMWARN program");
}

TextOutput EmptyListAnswer() { return Answer(MonitoringStatus::Unknown, "the drive list is empty"); }

TextOutput FailedCheckAnswer(std::string_view what, Charset charset) {
  return Answer(MonitoringStatus::Unknown,
                "the check failed: " + OutsideText(what, OutsideTextUse::PluginLine, charset));
}

TextOutput RefusedAnswer(std::string_view refusal, std::string_view programName, Charset charset) {
  return Answer(MonitoringStatus::Unknown, OutsideText(refusal, OutsideTextUse::PluginLine, charset) + " (see " +
                                               OutsideText(programName, OutsideTextUse::PluginLine, charset) + " --help)");
}

}  // namespace brim
