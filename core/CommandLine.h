#pragma once
// What the command line asks of a run, read once at start from the arguments: the slash switches, the help, the
// version, the monitoring check with its thresholds, the list as text, a new list to set, and what it holds that the
// program cannot take. Every mode reads this value; nothing reads the arguments again.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brim {

// Counts of "/S", "/U", "/C" and "/M" in the command tail.
struct RunSwitches {
  std::int16_t S = 0;
  std::int16_t U = 0;
  std::int16_t C = 0;
  std::int16_t M = 0;
};

// The levels an engine may give /N, in whole percent of a drive's space or inodes: a level is passed when more
// than that share is used. The space's warning level is each drive's flag value.
struct PluginThresholds {
  std::int16_t critical = 99;
  std::optional<std::int16_t> inodeWarning;
  std::int16_t inodeCritical = 99;
  bool given = false;  // a threshold word was on the command line: the perfdata then names every level
};

// What runs, in this order of precedence: a command line the program cannot take is refused before anything runs.
enum class RunMode { Refused, Monitoring, Help, Version, SetList, ShowList, Prometheus, Check };

struct CommandLine {
  RunSwitches Switches;
  bool Monitoring = false;  // /N
  bool Help = false;        // /?, --help, -h
  bool Version = false;     // --version
  bool List = false;        // --list
  bool Json = false;        // --json, with --list or the help
  bool Set = false;         // --set, with its words
  std::vector<std::string> SetWords;
  PluginThresholds Thresholds;
  bool PerfdataBytes = false;               // --perfdata=bytes, with /N
  bool Prometheus = false;                  // --prometheus
  std::optional<std::string> OutputFile;    // --output=FILE, with --prometheus
  // The first word that starts with '-' and is no option of the program, as typed.
  std::optional<std::string> UnknownOption;
  // Else what else makes the command line one the program cannot take (an option's value, options that do not go
  // together), said as a sentence without the program's name.
  std::optional<std::string> Problem;
  // The name the program was run by, for the hint that points to the help.
  std::string ProgramName = "BRIMWARN.EXE";

  // The command line of these arguments (each as given, after the program's name). The slash switches are found
  // anywhere in the words that are not options, in either case and run together ("/S/U"), as they always were;
  // the options count only as whole words, in either case. The words after --set, up to the next option, are its
  // own, so that a mount point such as /srv is never taken for a switch; after "--" nothing is an option or a
  // switch.
  static CommandLine Of(std::span<const std::string> arguments, std::string programName = "BRIMWARN.EXE");

  RunMode Mode() const;
  // Why a refused command line is refused, as the messages say it: "unknown option '-x'", or the problem.
  std::string Refusal() const;
  // True when /U asked for setup.
  bool SetupMode() const { return Switches.U > 0; }
};

}  // namespace brim
