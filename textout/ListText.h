#pragma once
// The list as text for scripts (--list, --list --json), the drive map as JSON (/? --json), and what --set says of
// its save. Outside text (mount points, file-system names, the words given) is written safely as everywhere; in
// JSON it is the real text, as textout/JsonText.h writes it.
#include <span>
#include <string>
#include <string_view>

#include "core/CommandLine.h"
#include "core/ProgramFile.h"
#include "core/SettingsRecord.h"
#include "core/UsageCheck.h"
#include "platform/Console.h"
#include "textout/TextOutput.h"

namespace brim {

// One line per entry of the list: letter, flag value and the mount point the letter is pinned to ("/" for C:,
// empty for a letter without a pin), separated by tabs; or, in the form the command line asks (--json), the same as
// one JSON object. It takes the whole line so that a new form is an option's row and its case here.
std::string ListText(const DriveList& list, std::span<const LetterPin> pins, const CommandLine& asked, Charset charset);
// The drive map as one JSON object: each letter with its mount point, file system, state and figures, whether the
// list watches it and at which flag value, its device and mount source (the schema is in the manual page).
std::string DriveMapJson(std::span<const DriveMapRow> map, const DriveList& watched, Charset charset);
// What --set and --list say when the program file could not be loaded, naming the file: missing, unreadable or
// not a sound BRIMWARN program; status 1.
TextOutput NoProgramFileText(const ProgramFileCause& cause, Charset charset);
// What --set says of a word the program cannot take: status 2, nothing saved.
TextOutput BadListText(std::string_view problem, Charset charset);
// What --set says of its save: nothing when it is saved (status 0), else why not, naming the file (status 1).
TextOutput SaveOutcomeText(const SaveOutcome& outcome, std::string_view path, Charset charset);

}  // namespace brim
