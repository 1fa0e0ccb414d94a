#pragma once
// /N: the check for a monitoring system (Icinga, Nagios and the like), answered as one plugin line on standard
// output, "BRIMWARN OK - ...", "BRIMWARN WARNING - ...", "BRIMWARN CRITICAL - ..." or "BRIMWARN UNKNOWN - ...",
// with perfdata per measured drive.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Program.h"
#include "core/SettingsRecord.h"
#include "core/UsageCheck.h"

namespace brim {

// The plugin's exit statuses.
enum class [[nodiscard]] MonitoringStatus : int { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// True when the command tail asks for /N (anywhere, in either case, as the other switches are found).
bool AsksForMonitoring(std::string_view commandTail);
// The one line that answers when the check could not be made at all: the program itself failed.
std::string FailedCheckLine(std::string_view what);
// The one line that answers a tail that holds an option the program does not know; the option as typed.
std::string UnknownOptionLine(std::string_view option, Charset charset);

// Measures the list of these settings (nothing: no sound program file) as a check run does and writes the line;
// draws nothing, never waits, never writes the file. Returns the exit status: the worst of the drives, CRITICAL
// over WARNING over UNKNOWN over OK.
int RunMonitoringCheck(Program& program, const std::optional<SettingsRecord>& settings);

}  // namespace brim
