#pragma once
// The words of the command tail that are not slash switches: the help, the version, the monitoring switch and the
// options the program does not know.
#include <optional>
#include <string>
#include <string_view>

namespace brim {

// True when the tail holds the two characters "/?" as they stand (not as a wildcard pattern), or --HELP or -H
// as a whole word.
bool AskedForHelp(std::string_view commandTail);
// True when the tail holds --VERSION as a whole word.
bool AskedForVersion(std::string_view commandTail);
// True when the command tail asks for /N (anywhere, in either case, as the other switches are found).
bool AsksForMonitoring(std::string_view commandTail);
// The first word of the typed tail that starts with '-' and is none of -h, --help and --version (in any case),
// as typed; none when every such word is known.
std::optional<std::string> UnknownOption(std::string_view typedTail);

}  // namespace brim
