#pragma once
// The /? help: the switches and the drive map of this machine, as plain text.
#include <optional>
#include <string>
#include <string_view>

#include "platform/Console.h"
#include "platform/DosDrives.h"

namespace brim {

// True when the tail holds the two characters "/?" as they stand (not as a wildcard pattern), or --HELP or -H
// as a whole word.
bool AskedForHelp(std::string_view commandTail);
// True when the tail holds --VERSION as a whole word.
bool AskedForVersion(std::string_view commandTail);
// The first word of the typed tail that starts with '-' and is none of -h, --help and --version (in any case),
// as typed; none when every such word is known.
std::optional<std::string> UnknownOption(std::string_view typedTail);
// What standard error says of an unknown option: the option, and where the switches are told.
std::string UnknownOptionText(std::string_view option, Charset charset);
// "BRIMWARN" and the version, one line.
std::string VersionLine();
// A byte count in readable binary units: "512 B", "1.5 KiB", "931.5 GiB".
std::string ReadableBytes(std::int64_t bytes);
// The whole help text: name and version, one line per switch, and every drive letter with its volume, the volume's
// names written safely for the console's character set.
std::string HelpText(DosDrives& drives, Charset charset);

}  // namespace brim
