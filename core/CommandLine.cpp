#include "core/CommandLine.h"

#include <charconv>

#include "dos/StringList.h"
#include "platform/Console.h"

namespace brim {

namespace {

// A whole number of decimal digits alone (no sign, no blank) that fits an int64, or nothing.
std::optional<std::int64_t> Digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A whole number from least to most, nothing else.
std::optional<std::int64_t> InRange(std::string_view text, std::int64_t least, std::int64_t most) {
  const std::optional<std::int64_t> value = Digits(text);
  if (!value || *value < least || *value > most) return std::nullopt;
  return value;
}

// A DURATION in seconds: a whole number from 1 with m, h or d, in either case.
std::optional<std::int64_t> DurationSeconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t unit = 0;
  switch (text.back()) {
    case 'm':
    case 'M':
      unit = 60;
      break;
    case 'h':
    case 'H':
      unit = 60 * 60;
      break;
    case 'd':
    case 'D':
      unit = 24 * 60 * 60;
      break;
    default:
      return std::nullopt;
  }
  const std::optional<std::int64_t> count = InRange(text.substr(0, text.size() - 1), 1, kLongestDurationNumber);
  if (!count) return std::nullopt;
  return *count * unit;
}

// The same word in either case (ASCII letters, as the options are written).
bool SameWord(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// What a value of this row must be, as the refusal says it.
std::string WhatTheValueMustBe(const OptionRow& row) {
  switch (row.value) {
    case OptionValue::Percentage:
      return "a whole percentage from 0 to 100";
    case OptionValue::WholeNumber:
      return "a whole number from " + std::to_string(row.least) + " to " + std::to_string(row.most);
    case OptionValue::Duration:
      return "a whole number from 1 to " + std::to_string(kLongestDurationNumber) +
             " with m, h or d, as in 30m, 8h or 1d";
    case OptionValue::Word:
      return std::string(row.word);
    case OptionValue::Path:
      return "a file name";
    case OptionValue::OptionalPath:
      return "a drive (D:) or a path";
    case OptionValue::None:
    case OptionValue::Words:
      break;
  }
  return {};
}

// The row's value read from its text, or nothing when the row cannot take it.
std::optional<TakenValue> ValueOf(const OptionRow& row, std::string_view text) {
  switch (row.value) {
    case OptionValue::Percentage:
      if (const auto value = InRange(text, 0, 100)) return TakenValue{*value, text};
      return std::nullopt;
    case OptionValue::WholeNumber:
      if (const auto value = InRange(text, row.least, row.most)) return TakenValue{*value, text};
      return std::nullopt;
    case OptionValue::Duration:
      if (const auto seconds = DurationSeconds(text)) return TakenValue{*seconds, text};
      return std::nullopt;
    case OptionValue::Word:
      if (SameWord(text, row.word)) return TakenValue{0, text};
      return std::nullopt;
    case OptionValue::Path:
    case OptionValue::OptionalPath:
      if (!text.empty()) return TakenValue{0, text};
      return std::nullopt;
    case OptionValue::None:
    case OptionValue::Words:
      break;
  }
  return TakenValue{0, text};
}

// The run the mode words ask for, in the order of precedence of the modes.
RunMode ChosenMode(const CommandLine& line) {
  if (line.Monitoring) return RunMode::Monitoring;
  if (line.Help) return RunMode::Help;
  if (line.Version) return RunMode::Version;
  if (line.Set) return RunMode::SetList;
  if (line.List) return RunMode::ShowList;
  if (line.Prometheus) return RunMode::Prometheus;
  if (line.Largest) return RunMode::Largest;
  return RunMode::Check;
}

// The run as the option table names it.
Runs RunOf(const CommandLine& line) {
  switch (ChosenMode(line)) {
    case RunMode::Monitoring:
      return Runs::Monitoring;
    case RunMode::Help:
      return Runs::Help;
    case RunMode::Version:
      return Runs::Version;
    case RunMode::SetList:
      return Runs::SetList;
    case RunMode::ShowList:
      return Runs::ShowList;
    case RunMode::Prometheus:
      return Runs::Prometheus;
    case RunMode::Largest:
      return Runs::Largest;
    case RunMode::Refused:
    case RunMode::Check:
      break;
  }
  return line.Switches.S > 0 || line.Switches.U > 0 ? Runs::ShownCheck : Runs::PlainCheck;
}

// The first option given (in the table's order) that the run does not take, said as its row says it; or a --set
// without its list.
std::optional<std::string> Mismatch(const CommandLine& line, std::span<const bool> given) {
  const Runs run = RunOf(line);
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionRow& row = kOptions[i];
    if (!given[i] || Holds(row.runs, run)) continue;
    return std::string(run == Runs::Monitoring && !row.refusalUnderN.empty() ? row.refusalUnderN : row.refusal);
  }
  if (run == Runs::SetList && line.SetWords.empty()) return "--set needs the new list, as in --set C:90 D:80";
  return std::nullopt;
}

}  // namespace

const OptionRow* OptionNamed(std::string_view name) {
  for (const OptionRow& row : kOptions)
    if (SameWord(name, row.name)) return &row;
  return nullptr;
}

CommandLine CommandLine::Of(std::span<const std::string> arguments, std::string programName) {
  CommandLine line;
  line.ProgramName = std::move(programName);
  // The words that may hold slash switches, joined as DOS gave its tail, upper-cased.
  std::string tail;
  // Which rows were given, and the first word that is no option and the first value the program cannot take, as
  // typed: an unknown option is said before a value, a value before options that do not go together.
  bool given[std::size(kOptions)] = {};
  std::optional<std::string> unknownOption;
  std::optional<std::string> badValue;
  bool optionsEnded = false;
  bool inSetWords = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& word = arguments[at];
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
    if (!option) {
      std::string raised = word;
      MakeCommandTail(raised);
      tail += raised + " ";
      continue;
    }
    const std::size_t equals = word.find('=');
    const std::string_view name = std::string_view(word).substr(0, equals);
    const OptionRow* row = OptionNamed(name);
    // A flag given a value is no option of the program's.
    if (row == nullptr || (equals != std::string::npos && row->value == OptionValue::None)) {
      if (!unknownOption) unknownOption = word;
      continue;
    }
    given[static_cast<std::size_t>(row - kOptions)] = true;
    if (row->value == OptionValue::Words) {
      row->take(line, {});
      // --set=C:90 gives its first word after the sign; the next words up to the next option are its too.
      if (equals != std::string::npos && equals + 1 < word.size()) line.SetWords.push_back(word.substr(equals + 1));
      inSetWords = true;
      continue;
    }
    if (row->value == OptionValue::None) {
      row->take(line, {});
      continue;
    }
    // The value: after the sign, or the next word, which is then the option's and nothing else. An optional value
    // takes the next word only when it is no option.
    std::optional<std::string_view> text;
    std::string typed = word;
    if (equals != std::string::npos) {
      text = std::string_view(word).substr(equals + 1);
    } else if (at + 1 < arguments.size() &&
               (row->value != OptionValue::OptionalPath || !arguments[at + 1].starts_with("-"))) {
      text = arguments[++at];
      typed += " " + arguments[at];
    } else if (row->value == OptionValue::OptionalPath) {
      text = std::string_view();
    }
    if (!text) {
      if (!badValue) badValue = "'" + typed + "' needs a value: " + WhatTheValueMustBe(*row);
      continue;
    }
    if (row->value == OptionValue::OptionalPath && text->empty() && equals == std::string::npos) {
      row->take(line, {});
      continue;
    }
    if (const std::optional<TakenValue> value = ValueOf(*row, *text)) {
      row->take(line, *value);
    } else if (!badValue) {
      badValue = "'" + typed + "': the value must be " + WhatTheValueMustBe(*row);
    }
  }
  line.Switches.S = CountOccurrences(tail, "/S");
  line.Switches.U = CountOccurrences(tail, "/U");
  line.Switches.C = CountOccurrences(tail, "/C");
  line.Switches.M = CountOccurrences(tail, "/M");
  line.Monitoring = CountOccurrences(tail, "/N") > 0;
  // "/?" as the two characters stand, not as a wildcard pattern.
  line.Help = line.Help || tail.find("/?") != std::string::npos;
  if (unknownOption)
    line.Problem = "unknown option '" + *unknownOption + "'";
  else if (badValue)
    line.Problem = std::move(badValue);
  else
    line.Problem = Mismatch(line, given);
  return line;
}

RunMode CommandLine::Mode() const {
  if (Problem) return RunMode::Refused;
  return ChosenMode(*this);
}

std::string CommandLine::Refusal() const { return Problem.value_or(""); }

}  // namespace brim
