#pragma once
// The states a drive's volume can be in, in one table: what each is called in the plugin line, the drive map of
// /?, the JSON and Prometheus's brimwarn_state series, and how /N grades it. Every text output reads its words
// here; a new VolumeState is a row here (the compiler refuses the program until it has one) and its line in the
// manual page and the README, which a test checks against this table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "core/ExitStatus.h"
#include "platform/DosDrives.h"

namespace brim {

// The plugin's grades, as the protocol numbers them.
enum class [[nodiscard]] MonitoringStatus : int { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

struct VolumeStateRow {
  VolumeState state = VolumeState::NoVolume;
  // The state's name in the JSON ("state") and in brimwarn_state's label state.
  std::string_view name;
  // What /N says after the letter and its mount point; empty: the figures speak (a measured volume).
  std::string_view pluginText;
  // What the drive map of /? says in place of the figures; empty: the figures.
  std::string_view mapText;
  // The grade the state gives a watched drive under /N: a measured one is OK until its figures pass a level.
  MonitoringStatus grade = MonitoringStatus::Unknown;
  // The status a /N run ends with when this grade is the worst.
  ExitStatus exitStatus = ExitStatus::PluginUnknown;
};

inline constexpr VolumeStateRow kVolumeStates[] = {
    {VolumeState::NoVolume, "not-a-volume", "is not a volume", "not a volume", MonitoringStatus::Unknown,
     ExitStatus::PluginUnknown},
    {VolumeState::NotMounted, "not-mounted", "is not mounted", "not mounted", MonitoringStatus::Unknown,
     ExitStatus::PluginUnknown},
    {VolumeState::NoAnswer, "no-answer", "did not answer", "did not answer", MonitoringStatus::Unknown,
     ExitStatus::PluginUnknown},
    {VolumeState::NotMeasured, "not-measured", "could not be measured", "could not be measured",
     MonitoringStatus::Unknown, ExitStatus::PluginUnknown},
    {VolumeState::Measured, "measured", "", "", MonitoringStatus::Ok, ExitStatus::PluginOk},
    {VolumeState::OtherVolume, "other-volume", "shows another volume", "shows another volume",
     MonitoringStatus::Unknown, ExitStatus::PluginUnknown},
};

// The row of a state: the table is in the enum's order (checked below).
constexpr const VolumeStateRow& StateRow(VolumeState state) { return kVolumeStates[static_cast<std::size_t>(state)]; }

// The status a /N run ends with for a grade.
constexpr ExitStatus ExitStatusOf(MonitoringStatus grade) {
  constexpr ExitStatus kByGrade[] = {ExitStatus::PluginOk, ExitStatus::PluginWarning, ExitStatus::PluginCritical,
                                     ExitStatus::PluginUnknown};
  return kByGrade[static_cast<std::size_t>(grade)];
}

namespace volume_state_checks {

// Whether value names an enumerator of VolumeState: GCC and Clang write an enumerator's name into the signature
// of a function templated on it, and a value that names none as a cast number, "(brim::VolumeState)6".
template <VolumeState value>
constexpr bool IsEnumerator() {
  constexpr std::string_view signature = __PRETTY_FUNCTION__;
  return signature.find("(brim::VolumeState)") == std::string_view::npos;
}

template <std::size_t... values>
constexpr std::size_t CountEnumerators(std::index_sequence<values...>) {
  return (std::size_t{0} + ... + (IsEnumerator<static_cast<VolumeState>(values)>() ? 1 : 0));
}

// The number of states, every value of the underlying type tried.
inline constexpr std::size_t kStateCount =
    CountEnumerators(std::make_index_sequence<std::size_t{1} << (8 * sizeof(VolumeState))>());

constexpr bool RowsInEnumOrder() {
  for (std::size_t i = 0; i < std::size(kVolumeStates); ++i)
    if (static_cast<std::size_t>(kVolumeStates[i].state) != i) return false;
  return true;
}

// Every row names its state for the JSON, the map and the plugin line (a measured volume speaks by its figures),
// and its exit status is its grade's.
constexpr bool RowsComplete() {
  for (const VolumeStateRow& row : kVolumeStates) {
    const bool measured = row.state == VolumeState::Measured;
    if (row.name.empty() || row.pluginText.empty() != measured || row.mapText.empty() != measured ||
        row.exitStatus != ExitStatusOf(row.grade))
      return false;
  }
  return true;
}

}  // namespace volume_state_checks

static_assert(std::size(kVolumeStates) == volume_state_checks::kStateCount,
              "every VolumeState needs its row in kVolumeStates");
static_assert(volume_state_checks::RowsInEnumOrder(), "kVolumeStates must list the states in the enum's order");
static_assert(volume_state_checks::RowsComplete(), "a state row lacks a word, or its exit status is not its grade's");

}  // namespace brim
