#pragma once
// /N: the check for a monitoring system (Icinga, Nagios and the like), answered as one plugin line on standard
// output, "BRIMWARN OK - ...", "BRIMWARN WARNING - ..." or "BRIMWARN UNKNOWN - ...", with perfdata per watched drive.
#include <string>
#include <string_view>

#include "core/Program.h"

namespace brim {

// The plugin's exit statuses.
enum class MonitoringStatus : int { Ok = 0, Warning = 1, Unknown = 3 };

// True when the command tail asks for /N (anywhere, in either case, as the other switches are found).
bool AsksForMonitoring(std::string_view commandTail);
// The one line that answers when the check could not be made at all: the program itself failed.
std::string FailedCheckLine(std::string_view what);

// Loads the list, measures it as a check run does and writes the line; draws nothing, never waits, never writes
// the file. Returns the exit status.
int RunMonitoringCheck(Program& program);

}  // namespace brim
