#pragma once
// What the command line asks of a run, read once at start from the arguments: the slash switches, the help, the
// version, the monitoring check with its thresholds, the list as text, a new list to set, the Prometheus textfile,
// what fills a volume, and the one reason why the program cannot take it. Every mode reads this value; nothing
// reads the arguments again.
//
// The options are one table (kOptions below): each row is an option's name, the kind of value it takes, the runs
// that take it, where its value goes and its line in the help. A new option is a field of CommandLine and a row; the
// parse, the refusals, the help's option lines and the tests follow from the table.
#include <chrono>
#include <cstddef>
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
  bool operator==(const RunSwitches&) const = default;
};

// The levels an engine may give /N, in whole percent of a drive's space or inodes: a level is passed when more
// than that share is used. The space's warning level is each drive's flag value.
struct PluginThresholds {
  std::int16_t critical = 99;
  std::optional<std::int16_t> inodeWarning;
  std::int16_t inodeCritical = 99;
  bool given = false;  // a threshold word was on the command line: the perfdata then names every level
  bool operator==(const PluginThresholds&) const = default;
};

// What runs, in this order of precedence: a command line the program cannot take is refused before anything runs.
enum class RunMode { Refused, Monitoring, Help, Version, SetList, ShowList, Prometheus, Largest, Check };

struct CommandLine {
  RunSwitches Switches;
  bool Monitoring = false;  // /N
  bool Help = false;        // /?, --help, -h
  bool Version = false;     // --version
  bool List = false;        // --list
  bool Json = false;        // --json, with --list, --largest or the help
  bool Set = false;         // --set, with its words
  std::vector<std::string> SetWords;
  PluginThresholds Thresholds;
  // --again-after=DURATION: a warning answered is not shown again within this time (the plain check run only).
  std::optional<std::chrono::seconds> AgainAfter;
  // --largest [D: | PATH]: what fills a volume, of the drive or path given (else the current drive's).
  bool Largest = false;
  std::optional<std::string> LargestTarget;
  std::int16_t Top = 20;                       // --top=N, with --largest: how many branches
  std::optional<std::chrono::seconds> Within;  // --within=DURATION, with --largest: the scan stops after that long
  std::chrono::seconds AnswerTime{2};          // --timeout=S: how long a volume may take to answer
  bool PerfdataBytes = false;                  // --perfdata=bytes, with /N
  bool Prometheus = false;                     // --prometheus
  std::optional<std::string> OutputFile;       // --output=FILE, with --prometheus
  // Why the program cannot take this command line, said as a sentence without the program's name ("unknown option
  // '-x'", a value it cannot take, options that do not go together); nothing when it can.
  std::optional<std::string> Problem;
  // The name the program was run by, for the hint that points to the help.
  std::string ProgramName = "BRIMWARN.EXE";

  // The command line of these arguments (each as given, after the program's name). The slash switches are found
  // anywhere in the words that are not options nor an option's value, in either case and run together ("/S/U"), as
  // they always were; the options count only as whole words, in either case. An option's value is given as
  // --opt=N or as the next word (--opt N); the words after --set, up to the next option, are its own, so that a
  // mount point such as /srv is never taken for a switch; after "--" nothing is an option or a switch. An option
  // given twice takes its last value.
  static CommandLine Of(std::span<const std::string> arguments, std::string programName = "BRIMWARN.EXE");

  RunMode Mode() const;
  // Why a refused command line is refused, as the messages say it: "unknown option '-x'", or the problem.
  std::string Refusal() const;
  // True when /U asked for setup.
  bool SetupMode() const { return Switches.U > 0; }
  bool operator==(const CommandLine&) const = default;
};

// ---- The option table ----

// The kind of value an option takes.
enum class OptionValue : std::uint8_t {
  None,          // a flag: --list
  Percentage,    // a whole percentage from 0 to 100
  WholeNumber,   // a whole number from the row's least to its most
  Duration,      // a whole number with m, h or d: 30m, 8h, 1d
  Word,          // one of the row's words (its least and most unused): --perfdata=bytes
  Path,          // a file or folder name, as given
  OptionalPath,  // a drive (D:) or a path, or nothing: --largest [D: | PATH]
  Words,         // the words up to the next option: --set C:90 D:80
};

// The runs an option goes with, as a set of bits. A check run that shows its table (/S) or opens setup (/U) is
// not the plain check run, which alone takes what only a quiet check can use.
enum class Runs : std::uint16_t {
  Monitoring = 1u << 0,
  Help = 1u << 1,
  Version = 1u << 2,
  SetList = 1u << 3,
  ShowList = 1u << 4,
  Prometheus = 1u << 5,
  Largest = 1u << 6,
  PlainCheck = 1u << 7,
  ShownCheck = 1u << 8,  // a check run with /S or /U
};
constexpr Runs operator|(Runs a, Runs b) {
  return static_cast<Runs>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}
constexpr bool Holds(Runs set, Runs run) {
  return (static_cast<std::uint16_t>(set) & static_cast<std::uint16_t>(run)) != 0;
}
// The help and the version win over everything but /N, so every option goes with them.
inline constexpr Runs kAnswersAnything = Runs::Help | Runs::Version;
inline constexpr Runs kEveryRun = Runs::Monitoring | Runs::Help | Runs::Version | Runs::SetList | Runs::ShowList |
                                  Runs::Prometheus | Runs::Largest | Runs::PlainCheck | Runs::ShownCheck;

// Where an option's line stands in the help: the groups in this order, each group's lines in the table's order.
enum class HelpGroup : std::uint8_t {
  Answers,     // the help and the version
  DriveList,   // the list for scripts and a new list
  CheckRun,    // the plain check run
  Monitoring,  // /N
  Prometheus,
  Largest,
};

// An option's value once it is read: a number (a duration in seconds) or the text as given.
struct TakenValue {
  std::int64_t number = 0;
  std::string_view text{};
};

struct OptionRow {
  std::string_view name{};  // as the user may type it, in lower case; options count in either case
  OptionValue value = OptionValue::None;
  std::int64_t least = 0;  // WholeNumber: the range
  std::int64_t most = 0;
  std::string_view word{};  // Word: the one value it takes
  Runs runs = kAnswersAnything;
  // Said when the run is not one of the option's: under /N (refusalUnderN, where it has one) and in other runs.
  std::string_view refusal{};
  std::string_view refusalUnderN{};
  // The option's line in the help: what follows the program's name and what it does, in the group's place. A row
  // without a usage is named on another row's line.
  std::string_view usage{};
  std::string_view words{};
  HelpGroup helpGroup = HelpGroup::Answers;
  // Where the value goes.
  void (*take)(CommandLine&, const TakenValue&) = nullptr;
};

// What /N says of the list's options, which it does not take.
inline constexpr std::string_view kNotWithN = "--list, --set and --json do not go with /N";
// What other runs say of /N's levels.
inline constexpr std::string_view kThresholdsGoWithN = "--critical, --inode-warning and --inode-critical go with /N";

// In the order their refusals are looked for, the first refusal found being the one said.
inline constexpr OptionRow kOptions[] = {
    {.name = "--help",
     .runs = kEveryRun,
     .usage = "/?",
     .words = "this help (also --help or -h)",
     .take = [](CommandLine& l, const TakenValue&) { l.Help = true; }},
    {.name = "-h", .runs = kEveryRun, .take = [](CommandLine& l, const TakenValue&) { l.Help = true; }},
    {.name = "--version",
     .runs = kEveryRun,
     .usage = "--version",
     .words = "the version",
     .take = [](CommandLine& l, const TakenValue&) { l.Version = true; }},
    {.name = "--critical",
     .value = OptionValue::Percentage,
     .runs = Runs::Monitoring | kAnswersAnything,
     .refusal = kThresholdsGoWithN,
     .usage = "/N --critical=N --inode-warning=N --inode-critical=N",
     .words = "levels for /N",
     .helpGroup = HelpGroup::Monitoring,
     .take =
         [](CommandLine& l, const TakenValue& v) {
           l.Thresholds.given = true;
           l.Thresholds.critical = static_cast<std::int16_t>(v.number);
         }},
    {.name = "--inode-warning",
     .value = OptionValue::Percentage,
     .runs = Runs::Monitoring | kAnswersAnything,
     .refusal = kThresholdsGoWithN,
     .take =
         [](CommandLine& l, const TakenValue& v) {
           l.Thresholds.given = true;
           l.Thresholds.inodeWarning = static_cast<std::int16_t>(v.number);
         }},
    {.name = "--inode-critical",
     .value = OptionValue::Percentage,
     .runs = Runs::Monitoring | kAnswersAnything,
     .refusal = kThresholdsGoWithN,
     .take =
         [](CommandLine& l, const TakenValue& v) {
           l.Thresholds.given = true;
           l.Thresholds.inodeCritical = static_cast<std::int16_t>(v.number);
         }},
    {.name = "--list",
     .runs = Runs::ShowList | kAnswersAnything,
     .refusal = "--list and --set do not go together",
     .refusalUnderN = kNotWithN,
     .usage = "--list [--json]",
     .words = "the drive list as text for scripts (or JSON)",
     .helpGroup = HelpGroup::DriveList,
     .take = [](CommandLine& l, const TakenValue&) { l.List = true; }},
    {.name = "--json",
     .runs = Runs::ShowList | Runs::Largest | kAnswersAnything,
     .refusal = "--json goes with --list, --largest or /?",
     .refusalUnderN = kNotWithN,
     .usage = "/? --json",
     .words = "the drive map below as JSON",
     .take = [](CommandLine& l, const TakenValue&) { l.Json = true; }},
    {.name = "--set",
     .value = OptionValue::Words,
     .runs = Runs::SetList | kAnswersAnything,
     .refusal = "--list and --set do not go together",
     .refusalUnderN = kNotWithN,
     .usage = "--set D:80 /srv:90 ...",
     .words = "replace the drive list, as setup saves it",
     .helpGroup = HelpGroup::DriveList,
     .take = [](CommandLine& l, const TakenValue&) { l.Set = true; }},
    {.name = "--again-after",
     .value = OptionValue::Duration,
     .runs = Runs::PlainCheck | kAnswersAnything,
     .refusal = "--again-after goes with the plain check run only, not with /S, /U, /N, --list, --set, --prometheus "
                "or --largest",
     .usage = "--again-after=8h",
     .words = "a warning seen is not shown again within 8h",
     .helpGroup = HelpGroup::CheckRun,
     .take = [](CommandLine& l, const TakenValue& v) { l.AgainAfter = std::chrono::seconds(v.number); }},
    {.name = "--prometheus",
     .runs = Runs::Prometheus | kAnswersAnything,
     .refusal = "--prometheus does not go with --list or --set",
     .refusalUnderN = "--prometheus does not go with /N",
     .usage = "--prometheus [--output=FILE]",
     .words = "the check for node_exporter",
     .helpGroup = HelpGroup::Prometheus,
     .take = [](CommandLine& l, const TakenValue&) { l.Prometheus = true; }},
    {.name = "--output",
     .value = OptionValue::Path,
     .runs = Runs::Prometheus | kAnswersAnything,
     .refusal = "--output goes with --prometheus",
     .take = [](CommandLine& l, const TakenValue& v) { l.OutputFile = std::string(v.text); }},
    {.name = "--largest",
     .value = OptionValue::OptionalPath,
     .runs = Runs::Largest | kAnswersAnything,
     .refusal = "--largest does not go with --list, --set or --prometheus",
     .refusalUnderN = "--largest does not go with /N",
     .usage = "--largest [D: | PATH] [--top=N] [--within=30m] [--json]",
     .words = "what fills it",
     .helpGroup = HelpGroup::Largest,
     .take =
         [](CommandLine& l, const TakenValue& v) {
           l.Largest = true;
           l.LargestTarget = v.text.empty() ? std::nullopt : std::optional<std::string>(v.text);
         }},
    {.name = "--top",
     .value = OptionValue::WholeNumber,
     .least = 5,
     .most = 200,
     .runs = Runs::Largest | kAnswersAnything,
     .refusal = "--top and --within go with --largest",
     .take = [](CommandLine& l, const TakenValue& v) { l.Top = static_cast<std::int16_t>(v.number); }},
    {.name = "--within",
     .value = OptionValue::Duration,
     .runs = Runs::Largest | kAnswersAnything,
     .refusal = "--top and --within go with --largest",
     .take = [](CommandLine& l, const TakenValue& v) { l.Within = std::chrono::seconds(v.number); }},
    {.name = "--timeout",
     .value = OptionValue::WholeNumber,
     .least = 1,
     .most = 60,
     .runs = Runs::Monitoring | Runs::Prometheus | Runs::Largest | kAnswersAnything,
     .refusal = "--timeout goes with /N, --prometheus or --largest",
     .usage = "/N --timeout=S",
     .words = "seconds a volume may take to answer (1 to 60)",
     .helpGroup = HelpGroup::Monitoring,
     .take = [](CommandLine& l, const TakenValue& v) { l.AnswerTime = std::chrono::seconds(v.number); }},
    {.name = "--perfdata",
     .value = OptionValue::Word,
     .word = "bytes",
     .runs = Runs::Monitoring | kAnswersAnything,
     .refusal = "--perfdata goes with /N",
     .usage = "/N --perfdata=bytes",
     .words = "the perfdata also in bytes, with the levels",
     .helpGroup = HelpGroup::Monitoring,
     .take = [](CommandLine& l, const TakenValue&) { l.PerfdataBytes = true; }},
};

// The longest DURATION's number, so that every duration fits its seconds with room to spare.
inline constexpr std::int64_t kLongestDurationNumber = 99999;

// The row of an option word (in either case, without its "=value"), or nothing.
const OptionRow* OptionNamed(std::string_view name);

namespace option_checks {

constexpr bool IsLowerName(std::string_view name) {
  if (name.size() < 2 || name[0] != '-') return false;
  for (const char c : name)
    if (!(c == '-' || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// Every name is an option word in lower case, none twice; a whole number has a range that fits the fields (at most an
// int16); a word kind has its word; a row that some run refuses says why; a help line has its usage and its words.
// (That every row says where its value goes is a test's: the sanitizers make a function pointer's comparison no
// constant expression.)
constexpr bool RowsAreWhole() {
  const std::size_t count = std::size(kOptions);
  for (std::size_t i = 0; i < count; ++i) {
    const OptionRow& row = kOptions[i];
    if (!IsLowerName(row.name)) return false;
    for (std::size_t j = i + 1; j < count; ++j)
      if (kOptions[j].name == row.name) return false;
    if (row.value == OptionValue::WholeNumber && (row.least < 0 || row.least > row.most || row.most > 32767))
      return false;
    if ((row.value == OptionValue::Word) != !row.word.empty()) return false;
    if (!Holds(row.runs, Runs::Help) || !Holds(row.runs, Runs::Version)) return false;
    if (row.refusal.empty() != (row.runs == kEveryRun)) return false;
    if (row.usage.empty() != row.words.empty()) return false;
  }
  return true;
}

}  // namespace option_checks

static_assert(option_checks::RowsAreWhole(),
              "every option row needs a lower-case name of its own, its "
              "range or word, a refusal where a run refuses it, and words with its help line's usage");

}  // namespace brim
