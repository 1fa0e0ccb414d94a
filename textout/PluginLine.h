#pragma once
// /N's answer for a monitoring system (Icinga, Nagios and the like): one plugin line on standard output,
// "BRIMWARN OK - ...", "BRIMWARN WARNING - ...", "BRIMWARN CRITICAL - ..." or "BRIMWARN UNKNOWN - ...", with
// perfdata per measured drive, and the plugin's exit status.
#include <string_view>

#include "core/CommandLine.h"
#include "core/ExitStatus.h"
#include "core/ProgramFile.h"
#include "core/UsageCheck.h"
#include "platform/Console.h"
#include "textout/TextOutput.h"
#include "textout/VolumeStates.h"

namespace brim {

// The answer for a check of these rows (the list's entries as measured) against the levels: the status is the
// worst of the drives, CRITICAL over WARNING over UNKNOWN over OK. perfdataBytes (--perfdata=bytes) adds each
// measured drive's used bytes with its levels and total as bytes.
TextOutput PluginAnswer(const DriveUsage& usage, const PluginThresholds& thresholds, Charset charset,
                        bool perfdataBytes = false);
// The answers when there is nothing to check: no sound program file (naming the file that was read, where one
// was), an empty list.
TextOutput NoProgramFileAnswer(const ProgramFileCause& cause, Charset charset);
TextOutput EmptyListAnswer();
// The answer when the check could not be made at all: the program itself failed, for the reason what (written
// safely, as all outside text is).
TextOutput FailedCheckAnswer(std::string_view what, Charset charset);
// The answer to a refused command line (an option the program does not know, ...): why (CommandLine::Refusal),
// and where the help is, under the name the program was run by.
TextOutput RefusedAnswer(std::string_view refusal, std::string_view programName, Charset charset);

}  // namespace brim
