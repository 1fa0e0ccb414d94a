#include "core/CommandLine.h"

#include <charconv>

#include "dos/StringList.h"
#include "platform/Console.h"

namespace brim {

namespace {

// A whole percentage from 0 to 100, nothing else.
std::optional<std::int16_t> Percentage(std::string_view text) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0 || value > 100)
    return std::nullopt;
  return static_cast<std::int16_t>(value);
}

// The options of /N that take a percentage, as the upper-cased word begins.
struct ThresholdOption {
  std::string_view prefix;
  void (*take)(PluginThresholds&, std::int16_t);
};
constexpr ThresholdOption kThresholdOptions[] = {
    {"--CRITICAL=", [](PluginThresholds& t, std::int16_t v) { t.critical = v; }},
    {"--INODE-WARNING=", [](PluginThresholds& t, std::int16_t v) { t.inodeWarning = v; }},
    {"--INODE-CRITICAL=", [](PluginThresholds& t, std::int16_t v) { t.inodeCritical = v; }},
};

// Takes one option word (raised: upper-cased); false when it is none of the program's.
bool TakeOption(CommandLine& line, std::string_view word, std::string_view raised) {
  if (raised == "-H" || raised == "--HELP") return line.Help = true;
  if (raised == "--VERSION") return line.Version = true;
  if (raised == "--LIST") return line.List = true;
  if (raised == "--JSON") return line.Json = true;
  if (raised == "--SET") return line.Set = true;
  if (raised == "--PERFDATA=BYTES") return line.PerfdataBytes = true;
  if (raised == "--PROMETHEUS") return line.Prometheus = true;
  if (raised.starts_with("--OUTPUT=")) {
    line.OutputFile = std::string(word.substr(std::string_view("--OUTPUT=").size()));
    if (line.OutputFile->empty() && !line.Problem) line.Problem = "--output needs a file name, as in --output=FILE";
    return true;
  }
  for (const ThresholdOption& option : kThresholdOptions) {
    if (!raised.starts_with(option.prefix)) continue;
    line.Thresholds.given = true;
    if (const std::optional<std::int16_t> value = Percentage(raised.substr(option.prefix.size()))) {
      option.take(line.Thresholds, *value);
    } else if (!line.Problem) {
      line.Problem = "'" + std::string(word) + "': the value must be a whole percentage from 0 to 100";
    }
    return true;
  }
  return false;
}

// What the options ask that does not go together, or nothing.
std::optional<std::string> Mismatch(const CommandLine& line) {
  if (line.Monitoring && (line.List || line.Set || line.Json)) return "--list, --set and --json do not go with /N";
  if (line.Monitoring && line.Prometheus) return "--prometheus does not go with /N";
  if (line.OutputFile && !line.Prometheus) return "--output goes with --prometheus";
  if (line.Monitoring || line.Help || line.Version) return std::nullopt;
  if (line.Thresholds.given) return "--critical, --inode-warning and --inode-critical go with /N";
  if (line.PerfdataBytes) return "--perfdata goes with /N";
  if (line.Prometheus && (line.List || line.Set || line.Json)) return "--prometheus does not go with --list, --set or --json";
  if (line.List && line.Set) return "--list and --set do not go together";
  if (line.Json && !line.List) return "--json goes with --list or /?";
  if (line.Set && line.SetWords.empty()) return "--set needs the new list, as in --set C:90 D:80";
  return std::nullopt;
}

}  // namespace

CommandLine CommandLine::Of(std::span<const std::string> arguments, std::string programName) {
  CommandLine line;
  line.ProgramName = std::move(programName);
  // The words that may hold slash switches, joined as DOS gave its tail, upper-cased.
  std::string tail;
  bool optionsEnded = false;
  bool inSetWords = false;
  for (const std::string& word : arguments) {
    if (optionsEnded || word.empty()) continue;
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const bool option = word.front() == '-';
    if (inSetWords && !option) {
      line.SetWords.push_back(word);
      continue;
    }
    inSetWords = false;
    std::string raised = word;
    MakeCommandTail(raised);
    if (!option) {
      tail += raised + " ";
      continue;
    }
    if (!TakeOption(line, word, raised)) {
      if (!line.UnknownOption) line.UnknownOption = word;
      continue;
    }
    inSetWords = raised == "--SET";
  }
  line.Switches.S = CountOccurrences(tail, "/S");
  line.Switches.U = CountOccurrences(tail, "/U");
  line.Switches.C = CountOccurrences(tail, "/C");
  line.Switches.M = CountOccurrences(tail, "/M");
  line.Monitoring = CountOccurrences(tail, "/N") > 0;
  // "/?" as the two characters stand, not as a wildcard pattern.
  line.Help = line.Help || tail.find("/?") != std::string::npos;
  if (!line.Problem) line.Problem = Mismatch(line);
  return line;
}

RunMode CommandLine::Mode() const {
  if (UnknownOption || Problem) return RunMode::Refused;
  if (Monitoring) return RunMode::Monitoring;
  if (Help) return RunMode::Help;
  if (Version) return RunMode::Version;
  if (Set) return RunMode::SetList;
  if (List) return RunMode::ShowList;
  if (Prometheus) return RunMode::Prometheus;
  return RunMode::Check;
}

std::string CommandLine::Refusal() const {
  if (UnknownOption) return "unknown option '" + *UnknownOption + "'";
  return Problem.value_or("");
}

}  // namespace brim
