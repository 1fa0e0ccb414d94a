#pragma once
// The plain-text answers of /?, --help and --version: the switches and the drive map of this machine, the
// version line, and what standard error says of an option the program does not know.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/UsageCheck.h"
#include "platform/Console.h"
#include "textout/TextOutput.h"

namespace brim {

// What a refused command line gets: on standard error why (CommandLine::Refusal, written safely) and how to see the
// help, under the name the program was run by; status 2, as other command-line tools give it.
TextOutput RefusedText(std::string_view refusal, std::string_view programName, Charset charset);
// "BRIMWARN" and the version, one line.
std::string VersionLine();
// A byte count in readable binary units: "512 B", "1.5 KiB", "931.5 GiB".
std::string ReadableBytes(std::int64_t bytes);
// The whole help text: name and version, one line per switch, the file whose list this run uses (listFile, empty
// when there is none), and every drive letter with its volume, the names written safely for the console's
// character set.
// passedOver: why the current directory's BRIMWARN.EXE was not taken (empty: none was).
std::string HelpText(std::span<const DriveMapRow> map, Charset charset, std::string_view listFile,
                     std::string_view passedOver = {});

}  // namespace brim
