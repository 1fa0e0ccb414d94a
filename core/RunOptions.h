#pragma once
// What the command tail asks of a run: the counts of its switches, taken once at start.
#include <cstdint>
#include <string_view>

namespace brim {

// Counts of "/S", "/U", "/C" and "/M" in the command tail.
struct RunSwitches {
  std::int16_t S = 0;
  std::int16_t U = 0;
  std::int16_t C = 0;
  std::int16_t M = 0;
};

struct RunOptions {
  RunSwitches Switches;
  bool StartedWithSwitch = false;  // S + U was not 0 at start; never updated

  // True when /U asked for setup.
  bool SetupMode() const { return Switches.U > 0; }
};

// The switches of the (upper-cased) command tail.
RunOptions ParseRunOptions(std::string_view commandTail);

}  // namespace brim
