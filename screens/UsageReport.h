#pragma once
// The check run's screen: the usage table of the listed drives and, when one is over its flag value, the warning.
#include "core/CommandLine.h"
#include "core/Ui.h"
#include "core/UsageCheck.h"

namespace brim {

// How a check run shows its report, worked out at each check from the run's switches and its setup mode.
enum class ReportMode {
  Login,           // no /S, not in setup: the table only when a drive is over its value, the screen blanked after
  ShowAlways,      // /S: the terminal cleared, the table always, the screen blanked after
  SetupSession,    // Run BRIMWARN in a setup started with /U: the table always, the menu bar's row and the table kept
  EmptyListSetup,  // Run BRIMWARN in the setup that an empty list opened: the table always, the screen blanked after
};

// The mode of a check run under these switches, in the setup that an empty list opened or not.
ReportMode ReportModeOf(const RunSwitches& switches, bool fromEmptyList);

// True when the report draws anything: the table and the wait, with the warning when a drive is over its value.
bool ReportShowsTable(ReportMode mode, const DriveUsage& usage);

// The usage table (a row per measured entry, in list order), the warning box and the wait, as far as the check's result and the mode call for them.
// On a screen too small to hold the page, a report outside setup says in words instead what the table would
// show (each flagged drive, marked; under /S each drive), asks for a key, waits, and ends on the line below,
// leaving the page alone; a screen that shrinks so while the table waits is given the same words
// (Console::WordsWhileSmall). Setup's own screen waits for room instead (Console::NeedWholePage).
void ShowUsageReport(Ui& ui, ReportMode mode, const DriveUsage& usage);

}  // namespace brim
