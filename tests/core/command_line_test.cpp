// The command line read once from the arguments: what each word asks, which mode runs, and what is refused.
#include "core/CommandLine.h"

#include <gtest/gtest.h>

#include <cctype>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CommandLineOf.h"

namespace brim {
namespace {

using brim::testing::CommandLineOf;

// The two characters count in this order and also behind another switch; the reversed pair and an
// empty tail ask nothing.
TEST(CommandLine, HelpIsAskedForOnlyByTheLiteralTwoCharacters) {
  EXPECT_TRUE(CommandLineOf("/?").Help);
  EXPECT_TRUE(CommandLineOf("/S /?").Help);
  EXPECT_FALSE(CommandLineOf("/S").Help);
  EXPECT_FALSE(CommandLineOf("?/").Help);
  EXPECT_FALSE(CommandLineOf("").Help);
}

// Blanks and tabs bound a word. In "X\t--HELP " the tab and the trailing blank set the word free,
// while "X-H" and "/S/-H" leave the short form glued to what precedes it, so they ask nothing.
// Letter case does not matter, but the dashes do: "-HELP" with one dash is not the long word.
TEST(CommandLine, HelpAndVersionWordsCountOnlyAsWholeWords) {
  struct Case {
    const char* tail;
    bool help;
    bool version;
  };
  for (const Case c : {Case{"--HELP", true, false}, Case{"-H", true, false}, Case{"/S -H", true, false},
                       Case{"X\t--HELP ", true, false}, Case{"--VERSION", false, true},
                       Case{"/S --VERSION /M", false, true}, Case{"--HELPME", false, false}, Case{"X-H", false, false},
                       Case{"-HELP", false, false}, Case{"--VERSION2", false, false}, Case{"-V", false, false},
                       Case{"/S/-H", false, false}, Case{"--help", true, false}, Case{"--Version", false, true}}) {
    const CommandLine line = CommandLineOf(c.tail);
    EXPECT_EQ(line.Help, c.help) << c.tail;
    EXPECT_EQ(line.Version, c.version) << c.tail;
  }
}

// Each command line, the mode it runs and what it carries; a refused one says why, as the messages quote it.
TEST(CommandLine, ModesAndRefusalsByTheTable) {
  struct Case {
    std::vector<std::string> arguments;
    RunMode mode;
    std::string refusal;  // empty unless refused
  };
  const std::vector<Case> cases = {
      {{}, RunMode::Check, ""},
      {{"/S/U"}, RunMode::Check, ""},
      {{"/n", "/S"}, RunMode::Monitoring, ""},
      {{"/N", "--help"}, RunMode::Monitoring, ""},
      {{"--help", "--version"}, RunMode::Help, ""},
      {{"--list"}, RunMode::ShowList, ""},
      {{"--LIST", "--json"}, RunMode::ShowList, ""},
      {{"/?", "--json"}, RunMode::Help, ""},
      {{"--set", "D:80", "/srv/u:90"}, RunMode::SetList, ""},
      {{"/N", "--critical=90", "--inode-warning=80", "--inode-critical=95"}, RunMode::Monitoring, ""},
      {{"-N"}, RunMode::Refused, "unknown option '-N'"},
      {{"--Bogus", "-x"}, RunMode::Refused, "unknown option '--Bogus'"},
      {{"/N", "--critical=abc"}, RunMode::Refused, "'--critical=abc': the value must be a whole percentage from 0 to 100"},
      {{"/N", "--critical=101"}, RunMode::Refused, "'--critical=101': the value must be a whole percentage from 0 to 100"},
      {{"/N", "--inode-warning="}, RunMode::Refused, "'--inode-warning=': the value must be a whole percentage from 0 to 100"},
      {{"--critical=90"}, RunMode::Refused, "--critical, --inode-warning and --inode-critical go with /N"},
      {{"/N", "--list"}, RunMode::Refused, "--list, --set and --json do not go with /N"},
      {{"--list", "--set", "D:80"}, RunMode::Refused, "--list and --set do not go together"},
      {{"--json"}, RunMode::Refused, "--json goes with --list, --largest or /?"},
      {{"--set"}, RunMode::Refused, "--set needs the new list, as in --set C:90 D:80"},
      // After "--" nothing is an option or a switch.
      {{"--", "-x"}, RunMode::Check, ""},
      {{"--", "/N", "--help"}, RunMode::Check, ""},
      {{"/S", "--", "/U"}, RunMode::Check, ""},
      {{"-x", "--", "/N"}, RunMode::Refused, "unknown option '-x'"},
  };
  for (const Case& c : cases) {
    const CommandLine line = CommandLine::Of(c.arguments);
    std::string shown;
    for (const std::string& word : c.arguments) shown += word + " ";
    EXPECT_EQ(line.Mode(), c.mode) << shown;
    EXPECT_EQ(line.Mode() == RunMode::Refused ? line.Refusal() : "", c.refusal) << shown;
  }
}

// The words of --set are its own: a mount point that holds "/s", "/u" or "/n" is no switch, and the words end at
// the next option.
TEST(CommandLine, SetWordsAreNeverSwitches) {
  // "/mnt/n d:90" is a single argument with a blank inside and must come back as one word, so the
  // line is built from a vector and not from one joined text.
  const CommandLine line = CommandLine::Of(std::vector<std::string>{"--set", "/srv/usb:80", "/mnt/n d:90", "d:70", "--version"});
  EXPECT_EQ(line.SetWords, (std::vector<std::string>{"/srv/usb:80", "/mnt/n d:90", "d:70"}));
  // One sum stands for four checks. "/srv/usb:80" contains "/s" and "/u", and "/mnt/n" contains
  // "/m" and "/n", so a search for switches inside these words would show here or in Monitoring.
  EXPECT_EQ(line.Switches.S + line.Switches.U + line.Switches.C + line.Switches.M, 0);
  EXPECT_FALSE(line.Monitoring);
  EXPECT_TRUE(line.Version);
  // A bare "--" ends the words of --set as an option does, and the /U behind it becomes neither a
  // list word nor a switch.
  const CommandLine after = CommandLine::Of(std::vector<std::string>{"--set", "D:80", "--", "/U"});
  EXPECT_EQ(after.SetWords, std::vector<std::string>{"D:80"});
  EXPECT_EQ(after.Switches.U, 0);
}

// Without options both critical levels are 99, while the inode warning has no level at all. The
// given flag tells levels that were typed from these defaults, which the values alone could not
// do.
TEST(CommandLine, ThresholdsDefaultToTodaysLevels) {
  const CommandLine plain = CommandLineOf("/N");
  EXPECT_EQ(plain.Thresholds.critical, 99);
  EXPECT_EQ(plain.Thresholds.inodeWarning, std::nullopt);
  EXPECT_EQ(plain.Thresholds.inodeCritical, 99);
  EXPECT_FALSE(plain.Thresholds.given);
  // 0 and 100 are the ends of the accepted range, and the upper-case option name is read like the
  // lower-case ones.
  const CommandLine set = CommandLineOf("/N --CRITICAL=90 --inode-warning=0 --inode-critical=100");
  EXPECT_EQ(set.Thresholds.critical, 90);
  // A typed 0 must arrive as a value: it is a level of its own, not the same as an absent option.
  EXPECT_EQ(set.Thresholds.inodeWarning, std::optional<std::int16_t>(0));
  EXPECT_EQ(set.Thresholds.inodeCritical, 100);
  EXPECT_TRUE(set.Thresholds.given);
}

// Every option of the table that takes a value takes it as --opt=V and as --opt V, in either case of its name, to
// the same effect; the value word is the option's and holds no switch, whatever slashes it has.
TEST(CommandLine, EveryValueComesAfterTheSignOrAsTheNextWord) {
  for (const OptionRow& row : kOptions) {
    std::string value;
    switch (row.value) {
      case OptionValue::None:
      case OptionValue::Words:
        continue;
      case OptionValue::Percentage:
        value = "50";
        break;
      case OptionValue::WholeNumber:
        value = std::to_string(row.most);
        break;
      case OptionValue::Duration:
        value = "8h";
        break;
      case OptionValue::Word:
        value = std::string(row.word);
        break;
      case OptionValue::Path:
      case OptionValue::OptionalPath:
        value = "/srv/users/N/M/C/?";
        break;
    }
    const std::string name(row.name);
    std::string raised = name;
    for (char& c : raised) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const CommandLine joined = CommandLine::Of(std::vector<std::string>{name + "=" + value});
    const CommandLine apart = CommandLine::Of(std::vector<std::string>{raised, value});
    EXPECT_EQ(joined, apart) << name;
    EXPECT_EQ(apart.Switches, RunSwitches{}) << name;
    EXPECT_FALSE(apart.Monitoring) << name;
    EXPECT_FALSE(apart.Help) << name;
    // The value reached its field: the line differs from one without the option's value.
    EXPECT_NE(apart, CommandLine::Of(std::vector<std::string>{})) << name;
  }
}

// The forms engines and people type, and where each word goes.
TEST(CommandLine, ValueWordsAreTheOptionsAndNeverSwitches) {
  const CommandLine prometheus =
      CommandLineOf("--prometheus --output /var/lib/prometheus/node-exporter/x.prom --timeout 5");
  EXPECT_EQ(prometheus.Mode(), RunMode::Prometheus);
  EXPECT_EQ(prometheus.OutputFile, std::optional<std::string>("/var/lib/prometheus/node-exporter/x.prom"));
  EXPECT_EQ(prometheus.AnswerTime, std::chrono::seconds(5));
  EXPECT_FALSE(prometheus.Monitoring);

  const CommandLine largest = CommandLineOf("--largest /mnt/nas --top 50 --within 1d");
  EXPECT_EQ(largest.Mode(), RunMode::Largest);
  EXPECT_TRUE(largest.Largest);
  EXPECT_EQ(largest.LargestTarget, std::optional<std::string>("/mnt/nas"));
  EXPECT_EQ(largest.Top, 50);
  EXPECT_EQ(largest.Within, std::chrono::seconds(86400));
  EXPECT_EQ(largest.Switches, RunSwitches{});
  EXPECT_FALSE(largest.Monitoring);

  // --largest's value may be left out: then the next option, or the end, follows it.
  for (const char* tail : {"--largest", "--largest --top=5", "--largest /a --largest", "--top 5 --largest"}) {
    const CommandLine line = CommandLineOf(tail);
    EXPECT_EQ(line.Mode(), RunMode::Largest) << tail;
    EXPECT_EQ(line.LargestTarget, std::nullopt) << tail;
  }
  EXPECT_EQ(CommandLineOf("--largest D:").LargestTarget, std::optional<std::string>("D:"));
  EXPECT_EQ(CommandLineOf("--largest=/srv/u /S").LargestTarget, std::optional<std::string>("/srv/u"));
  EXPECT_EQ(CommandLineOf("--largest=/srv/u /S").Switches.S, 1);  // a word after the value is the tail's again

  const CommandLine check = CommandLineOf("/N --critical 90 --inode-warning 80 --perfdata bytes --timeout=10");
  EXPECT_EQ(check.Mode(), RunMode::Monitoring);
  EXPECT_EQ(check.Thresholds.critical, 90);
  EXPECT_EQ(check.Thresholds.inodeWarning, std::optional<std::int16_t>(80));
  EXPECT_TRUE(check.Thresholds.given);
  EXPECT_TRUE(check.PerfdataBytes);
  EXPECT_EQ(check.AnswerTime, std::chrono::seconds(10));

  const CommandLine again = CommandLineOf("--again-after 30m /C");
  EXPECT_EQ(again.Mode(), RunMode::Check);
  EXPECT_EQ(again.AgainAfter, std::chrono::seconds(1800));
  EXPECT_EQ(again.Switches.C, 1);

  // A required value takes the next word whatever it is, as getopt does: a dash or a slash is the value's.
  EXPECT_EQ(CommandLineOf("--prometheus --output -x").OutputFile, std::optional<std::string>("-x"));
  EXPECT_EQ(CommandLineOf("--prometheus --output /N").Monitoring, false);
  // --set=W gives the first of its words.
  EXPECT_EQ(CommandLineOf("--set=C:90 /srv:80").SetWords, (std::vector<std::string>{"C:90", "/srv:80"}));
  EXPECT_EQ(CommandLineOf("--set=").Refusal(), "--set needs the new list, as in --set C:90 D:80");
}

TEST(CommandLine, UntouchedFieldsKeepTheirDefaults) {
  const CommandLine plain = CommandLineOf("");
  EXPECT_EQ(plain.AgainAfter, std::nullopt);
  EXPECT_FALSE(plain.Largest);
  EXPECT_EQ(plain.Top, 20);
  EXPECT_EQ(plain.Within, std::nullopt);
  EXPECT_EQ(plain.AnswerTime, std::chrono::seconds(2));
  EXPECT_FALSE(plain.PerfdataBytes);
  EXPECT_FALSE(plain.Prometheus);
  EXPECT_EQ(plain.OutputFile, std::nullopt);
}

// An option given twice takes its last value, as getopt's programs do, so that a wrapper can append an override.
TEST(CommandLine, TheLastValueOfAnOptionCounts) {
  const CommandLine line =
      CommandLineOf("/N --critical=80 --critical 95 --timeout 9 --timeout=3 --inode-warning=1 --inode-warning 70");
  EXPECT_EQ(line.Mode(), RunMode::Monitoring);
  EXPECT_EQ(line.Thresholds.critical, 95);
  EXPECT_EQ(line.Thresholds.inodeWarning, std::optional<std::int16_t>(70));
  EXPECT_EQ(line.AnswerTime, std::chrono::seconds(3));
  const CommandLine largest = CommandLineOf("--largest /a --top 10 --largest /b --top=30 --within 1d --within=2h");
  EXPECT_EQ(largest.LargestTarget, std::optional<std::string>("/b"));
  EXPECT_EQ(largest.Top, 30);
  EXPECT_EQ(largest.Within, std::chrono::seconds(7200));
  EXPECT_EQ(CommandLineOf("--prometheus --output=a --output b").OutputFile, std::optional<std::string>("b"));
  EXPECT_EQ(CommandLineOf("--again-after=1d --again-after=8h").AgainAfter, std::chrono::seconds(8 * 3600));
}

// Each value an option may be given, and the refusal of one it cannot take: no sign, no blank, nothing outside the
// range, the unit of a DURATION in either case.
TEST(CommandLine, ValuesByTheTable) {
  const std::string percent = "the value must be a whole percentage from 0 to 100";
  const std::string duration = "the value must be a whole number from 1 to 99999 with m, h or d, as in 30m, 8h or 1d";
  struct Case {
    std::string tail;
    std::string refusal;  // empty: taken
  };
  const std::vector<Case> cases = {
      {"/N --critical=0", ""},
      {"/N --critical=100", ""},
      {"/N --critical=-0", "'--critical=-0': " + percent},
      {"/N --critical=+5", "'--critical=+5': " + percent},
      {"/N --critical -0", "'--critical -0': " + percent},
      {"/N --inode-critical 101", "'--inode-critical 101': " + percent},
      {"/N --critical", "'--critical' needs a value: a whole percentage from 0 to 100"},
      {"/N --critical=99999999999999999999", "'--critical=99999999999999999999': " + percent},
      {"--largest --top=5", ""},
      {"--largest --top=200", ""},
      {"--largest --top=4", "'--top=4': the value must be a whole number from 5 to 200"},
      {"--largest --top 201", "'--top 201': the value must be a whole number from 5 to 200"},
      {"--largest --top=+10", "'--top=+10': the value must be a whole number from 5 to 200"},
      {"/N --timeout=1", ""},
      {"/N --timeout=60", ""},
      {"/N --timeout=0", "'--timeout=0': the value must be a whole number from 1 to 60"},
      {"/N --timeout 61", "'--timeout 61': the value must be a whole number from 1 to 60"},
      {"/N --timeout=2s", "'--timeout=2s': the value must be a whole number from 1 to 60"},
      {"--again-after=30m", ""},
      {"--again-after=8H", ""},
      {"--again-after 99999d", ""},
      {"--again-after=0m", "'--again-after=0m': " + duration},
      {"--again-after=100000d", "'--again-after=100000d': " + duration},
      {"--again-after=1w", "'--again-after=1w': " + duration},
      {"--again-after=30", "'--again-after=30': " + duration},
      {"--again-after=d", "'--again-after=d': " + duration},
      {"--again-after=-1d", "'--again-after=-1d': " + duration},
      {"--largest --within=+2h", "'--within=+2h': " + duration},
      {"/N --perfdata=bytes", ""},
      {"/N --perfdata BYTES", ""},
      {"/N --perfdata=bits", "'--perfdata=bits': the value must be bytes"},
      {"/N --perfdata", "'--perfdata' needs a value: bytes"},
      {"--prometheus --output=", "'--output=': the value must be a file name"},
      {"--prometheus --output", "'--output' needs a value: a file name"},
      {"--largest=", "'--largest=': the value must be a drive (D:) or a path"},
      // An unknown option is said first, then the first value the program cannot take, then the options that do
      // not go together.
      {"/N --critical=x --timeout=0", "'--critical=x': " + percent},
      {"--critical=x -q", "unknown option '-q'"},
      {"--top=1 --list", "'--top=1': the value must be a whole number from 5 to 200"},
      // A flag takes no value.
      {"--list=yes", "unknown option '--list=yes'"},
      {"--prometheus=1", "unknown option '--prometheus=1'"},
  };
  for (const Case& c : cases) {
    const CommandLine line = CommandLineOf(c.tail);
    EXPECT_EQ(line.Refusal(), c.refusal) << c.tail;
    EXPECT_EQ(line.Mode() == RunMode::Refused, !c.refusal.empty()) << c.tail;
  }
}

// Every option goes with its runs only: said in the option's own words, and under /N as the plugin's UNKNOWN.
TEST(CommandLine, NewOptionsGoWithTheirRunsOnly) {
  struct Case {
    std::string tail;
    RunMode mode;
    std::string refusal;  // empty unless refused
  };
  const std::string again =
      "--again-after goes with the plain check run only, not with /S, /U, /N, --list, --set, --prometheus or --largest";
  const std::vector<Case> cases = {
      {"--again-after=8h /C /M", RunMode::Check, ""},
      {"--again-after=8h /S", RunMode::Refused, again},
      {"/u --again-after=8h", RunMode::Refused, again},
      {"/N --again-after=8h", RunMode::Refused, again},
      {"--list --again-after=8h", RunMode::Refused, again},
      {"--set C:90 --again-after=8h", RunMode::Refused, again},
      {"--prometheus --again-after=8h", RunMode::Refused, again},
      {"--prometheus", RunMode::Prometheus, ""},
      {"/S /U /C --prometheus --output=x.prom --timeout=4", RunMode::Prometheus, ""},
      {"/N --prometheus", RunMode::Refused, "--prometheus does not go with /N"},
      {"--list --prometheus", RunMode::Refused, "--prometheus does not go with --list or --set"},
      {"--output=x.prom", RunMode::Refused, "--output goes with --prometheus"},
      {"/N --output=x.prom", RunMode::Refused, "--output goes with --prometheus"},
      {"--largest --output=x", RunMode::Refused, "--output goes with --prometheus"},
      {"--largest D: --top=10 --within=30m --timeout=5", RunMode::Largest, ""},
      {"/N --largest", RunMode::Refused, "--largest does not go with /N"},
      {"--set C:90 --largest", RunMode::Refused, "--largest does not go with --list, --set or --prometheus"},
      {"--prometheus --largest", RunMode::Refused, "--largest does not go with --list, --set or --prometheus"},
      {"--top=10", RunMode::Refused, "--top and --within go with --largest"},
      {"--prometheus --within=1d", RunMode::Refused, "--top and --within go with --largest"},
      {"--timeout=5", RunMode::Refused, "--timeout goes with /N, --prometheus or --largest"},
      {"--list --timeout=5", RunMode::Refused, "--timeout goes with /N, --prometheus or --largest"},
      {"/N --timeout 5", RunMode::Monitoring, ""},
      {"--perfdata=bytes", RunMode::Refused, "--perfdata goes with /N"},
      {"--prometheus --perfdata=bytes", RunMode::Refused, "--perfdata goes with /N"},
      {"/N --json", RunMode::Refused, "--list, --set and --json do not go with /N"},
      {"--prometheus --json", RunMode::Refused, "--json goes with --list, --largest or /?"},
      // The help and the version answer whatever else is asked, but for /N.
      {"/? --prometheus --output=x --largest --top=9 --perfdata=bytes --again-after=1d", RunMode::Help, ""},
      {"--version --timeout=3 --within=2h", RunMode::Version, ""},
  };
  for (const Case& c : cases) {
    const CommandLine line = CommandLineOf(c.tail);
    EXPECT_EQ(line.Mode(), c.mode) << c.tail;
    EXPECT_EQ(line.Refusal(), c.refusal) << c.tail;
  }
}

TEST(CommandLine, EveryOptionIsFoundByItsNameInEitherCaseAndSaysWhereItsValueGoes) {
  for (const OptionRow& row : kOptions) {
    EXPECT_NE(row.take, nullptr) << row.name;
    std::string raised(row.name);
    for (char& c : raised) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(OptionNamed(raised), &row) << row.name;
    EXPECT_EQ(OptionNamed(std::string(row.name) + "x"), nullptr) << row.name;
  }
}

}  // namespace
}  // namespace brim
