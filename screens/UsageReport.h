#pragma once
// The check run's screen: the usage table of the listed drives and, when one is over its flag value, the warning.
#include "core/Program.h"
#include "core/SettingsRecord.h"
#include "core/UsageCheck.h"

namespace brim {

// The usage table, the warning box and the wait, as far as the check's result and the run mode call for them.
void ShowUsageReport(Program& program, const DriveList& list, const DriveUsage& usage);

}  // namespace brim
