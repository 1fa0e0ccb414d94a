#pragma once
// Where the run goes next: one stage value, carrying what that stage needs. Only the main line makes them.
#include <cstdint>
#include <variant>
#include <vector>

#include "setup/MenuTable.h"

namespace brim {

// A check run: load the list, measure it, show the report.
struct CheckStage {
  bool NoDrivesNotice = false;  // carried back to the menu bar when the check returns to setup
  // The check is run from the setup that a check opened when it found the list empty (not one that /U asked for,
  // which every setup is when /U was given): its report blanks the screen after the key, and it goes back to the
  // menu bar.
  bool FromEmptyList = false;
  bool operator==(const CheckStage&) const = default;
};
// The menu bar with one menu open.
struct MenuStage {
  std::int16_t MenuNumber = 1;
  bool NoDrivesNotice = false;  // the menu bar first clears the screen and says that no drives are listed
  bool operator==(const MenuStage&) const = default;
};
// The action chosen from the menu bar.
struct ActionStage {
  MenuChoice Choice{};
  bool NoDrivesNotice = false;
  bool operator==(const ActionStage&) const = default;
};
// The end of the run with its exit status.
struct EndStage {
  int Status = 0;
  bool operator==(const EndStage&) const = default;
};

using Stage = std::variant<CheckStage, MenuStage, ActionStage, EndStage>;

// The stages a run passed through, in order, the last one its end.
using StageTrail = std::vector<Stage>;

}  // namespace brim
