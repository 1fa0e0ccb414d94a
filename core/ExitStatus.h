#pragma once
// Every exit status the program ends with, in one place: the plain modes', the plugin protocol's and the signals'.
#include <cstdint>

namespace brim {

enum class [[nodiscard]] ExitStatus : std::uint8_t {
  Ok = 0,
  // The run could not do what it was asked: no sound program file, setup without a terminal, a --set that did not
  // save, output that could not be written.
  Failed = 1,
  // A command line the program cannot take.
  Refused = 2,
  // The plugin protocol of /N: the worst state of the watched drives.
  PluginOk = 0,
  PluginWarning = 1,
  PluginCritical = 2,
  PluginUnknown = 3,
};

// The status as the process ends with it.
constexpr int ExitCode(ExitStatus status) { return static_cast<int>(status); }

}  // namespace brim
