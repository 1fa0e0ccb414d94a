// The command line read once from the arguments: what each word asks, which mode runs, and what is refused.
#include "core/CommandLine.h"

#include <gtest/gtest.h>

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
  // The rows fix which request wins. /N outranks --help, --help outranks --version, and of two
  // unknown options the first is named, in the case it was typed. --list beside /N is refused
  // although --help beside it is not. The percentage range includes both ends, so 101 is refused,
  // as is an empty value.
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
      {{"--json"}, RunMode::Refused, "--json goes with --list or /?"},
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
    // Refusal() is read only from a refused line. An accepted line is compared as an empty text,
    // which matches the empty third column of its row.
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

}  // namespace
}  // namespace brim
