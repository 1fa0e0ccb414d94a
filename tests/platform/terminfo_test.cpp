// The terminal's abilities from terminfo: entries of the machine's database, one compiled by tic into a folder of
// the test's own (found through TERMINFO), a name with no entry; and how they decide the terminal's description.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/terminal/TerminalEnvironment.h"
#include "platform/linux/terminal/Terminfo.h"
#include "tests/support/TerminalAbilitiesOf.h"

namespace brim::linuxpc {
namespace {

// A folder with two entries compiled by tic, pointed at by TERMINFO while the test runs.
class TestTerminfo : public ::testing::Test {
 protected:
  // Builds the database before TERMINFO points at it. mkdtemp writes the final name over the X's,
  // so the pattern has to be a writable array and folder_ is copied from it afterwards.
  void SetUp() override {
    char pattern[] = "/tmp/brim-terminfo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    const std::string source = folder_ + "/entries.src";
    // The stream is a temporary, closed at the end of this statement, so the whole source is on
    // disk before tic reads it. Each doubled backslash reaches tic as a single one, leaving \E and
    // \t-free escapes such as \r for tic to translate. The count 0x1000000 is 16777216, far above
    // the 32767 that a 16-bit terminfo number can hold.
    std::ofstream(source) << "brimtest-noech|placing the cursor without ech,\n"
                             "\tcols#80, lines#24, colors#8, pairs#64,\n"
                             "\tcup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[2J, el=\\E[K,\n"
                             "brimtest-nocup|no cursor addressing,\n"
                             "\tcols#80, bel=^G, cr=\\r, cud1=\\n, ind=\\n,\n"
                             "brimtest-direct|a direct-colour count beyond the short form,\n"
                             "\tcols#80, colors#0x1000000, cup=\\E[%i%p1%d;%p2%dH, ech=\\E[%p1%dX, bce,\n"
                             "brimtest-padded|an alternate screen with padding,\n"
                             "\tcols#80, cup=\\E[%i%p1%d;%p2%dH, smcup=\\E7\\E[?47h$<10>, rmcup=\\E[?47l$<2*/>\\E8,\n"
                             "brimtest-halfalt|an alternate screen that cannot be left,\n"
                             "\tcols#80, cup=\\E[%i%p1%d;%p2%dH, smcup=\\E[?1049h,\n";
    // -o sends the compiled entries to the test's folder and -x keeps capabilities tic does not
    // know. A missing tic also gives a nonzero status, so such a machine skips these tests rather
    // than failing them.
    const std::string command = "tic -x -o '" + folder_ + "' '" + source + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "tic could not compile the test entries";
    const char* old = getenv("TERMINFO");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (old != nullptr) oldTerminfo_ = old;
    setenv("TERMINFO", folder_.c_str(), 1);
  }
  // Puts the environment back for the tests that follow in the same process, then deletes the
  // source and the compiled entries together.
  void TearDown() override {
    if (oldTerminfo_) {
      setenv("TERMINFO", oldTerminfo_->c_str(), 1);
    } else {
      unsetenv("TERMINFO");
    }
    std::filesystem::remove_all(folder_);
  }

  std::string folder_;
  // Empty means TERMINFO was unset, which differs from set to an empty string: the first is undone
  // with unsetenv, the second with setenv.
  std::optional<std::string> oldTerminfo_;
};

TEST_F(TestTerminfo, EntriesGiveColoursCursorAddressingEchAndBce) {
  // The arguments of Abilities are colours, cursor addressing, ech and bce. brimtest-noech, for
  // example, has colors#8 and cup but neither ech nor bce, hence 8, true, false, false. A nullopt
  // expects that no entry is found, which is not the same as dumb, whose entry exists and offers
  // none of these.
  const struct {
    const char* term;
    std::optional<TerminalAbilities> abilities;
  } cases[] = {
      {"brimtest-noech", Abilities(8, true, false, false)},
      {"brimtest-nocup", Abilities(0, false, false, false)},
      {"brimtest-direct", Abilities(0x1000000, true, true, true)},
      {"xterm-256color", Abilities(256, true, true, true)},  // the machine's own database behind TERMINFO
      {"xterm", Abilities(8, true, true, true)},
      {"tmux-256color", Abilities(256, true, false, false)},  // tmux's own entry: neither ech nor bce
      {"dumb", Abilities(0, false, false, false)},
      {"vt100", Abilities(0, true, false, false)},
      {"brimtest-no-such-terminal", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<TerminalAbilities> read = ReadTerminfo(c.term);
    // Fatal on a mismatch, so past the next line both optionals hold a value and can be
    // dereferenced.
    ASSERT_EQ(read.has_value(), c.abilities.has_value()) << c.term;
    if (!read) continue;
    EXPECT_EQ(read->colours, c.abilities->colours) << c.term;
    EXPECT_EQ(read->cursorAddressing, c.abilities->cursorAddressing) << c.term;
    EXPECT_EQ(read->eraseCharacters, c.abilities->eraseCharacters) << c.term;
    EXPECT_EQ(read->backColourErase, c.abilities->backColourErase) << c.term;
  }
}

// The alternate screen as the entries give it, padding left out; none where the entry has no way to leave it.
TEST_F(TestTerminfo, TheAlternateScreenIsTheEntrysSmcupAndRmcup) {
  const struct {
    const char* term;
    std::string enter, leave;
  } cases[] = {
      {"xterm-256color", "\x1b[?1049h\x1b[22;0;0t", "\x1b[?1049l\x1b[23;0;0t"},
      {"tmux-256color", "\x1b[?1049h", "\x1b[?1049l"},
      {"brimtest-padded", "\x1b" "7\x1b[?47h", "\x1b[?47l\x1b" "8"},
      {"brimtest-halfalt", "", ""},
      {"brimtest-noech", "", ""},
      {"vt100", "", ""},
  };
  for (const auto& c : cases) {
    const std::optional<TerminalAbilities> read = ReadTerminfo(c.term);
    ASSERT_TRUE(read) << c.term;
    EXPECT_EQ(read->enterAlternateScreen, c.enter) << c.term;
    EXPECT_EQ(read->leaveAlternateScreen, c.leave) << c.term;
    // The description must agree with the direct read: brimtest-halfalt has smcup but no rmcup, so
    // both strings come back empty and no alternate screen is reported.
    const TerminalEnvironment described =
        DescribeTerminal({.noColor = {}, .term = c.term, .colorTerm = {}, .codeset = "UTF-8"}, true);
    EXPECT_EQ(described.HasAlternateScreen(), !c.enter.empty()) << c.term;
  }
  // This name did have an alternate screen in the loop above; only the false differs, so the entry
  // cannot have been used.
  EXPECT_FALSE(DescribeTerminal({.noColor = {}, .term = "xterm-256color", .colorTerm = {}, .codeset = "UTF-8"}, false)
                   .HasAlternateScreen())
      << "not looked up off a terminal";
  EXPECT_FALSE(ClassifyTerminal({.noColor = {}, .term = "brandnew-term", .colorTerm = {}, .codeset = "UTF-8"})
                   .HasAlternateScreen())
      << "none by name";
  EXPECT_EQ(WithoutPadding("a$<5>b$<1.5*/>c$<"), "abc$<") << "an unclosed $< is kept";
}

// The entry decides over the name; a name without an entry keeps the rule by its name; NO_COLOR and COLORTERM
// keep theirs.
TEST(TerminalDescription, TheEntryDecidesAndANameWithoutOneKeepsItsRule) {
  using S = std::optional<std::string>;
  using A = std::optional<TerminalAbilities>;
  // The entry is handed in, so names like "odd" need not exist on the machine and no TERMINFO is
  // set. An empty optional is an unset variable or, for entry, a lookup that found nothing. Counts
  // of 8 and 16 both give Ansi16, 256 gives Palette256, and 2 or 0 gives Monochrome. COLORTERM
  // lifts 256 to TrueColour, while NO_COLOR takes away colour but leaves cursor addressing and ech
  // as the entry has them.
  const struct {
    const char* name;
    S noColor, term, colorTerm;
    A entry;
    bool colour, cursorAddressing, eraseCharacters;
    ColourDepth depth;
  } cases[] = {
      {"xterm entry", {}, "xterm-256color", {}, A{Abilities(256, true, true)}, true, true, true, ColourDepth::Palette256},
      {"an 8-colour entry", {}, "xterm", {}, A{Abilities(8, true, true)}, true, true, true, ColourDepth::Ansi16},
      {"a 16-colour entry", {}, "rxvt", {}, A{Abilities(16, true, true)}, true, true, true, ColourDepth::Ansi16},
      {"truecolor", {}, "xterm-256color", "24bit", A{Abilities(256, true, true)}, true, true, true, ColourDepth::TrueColour},
      {"NO_COLOR", "1", "xterm-256color", {}, A{Abilities(256, true, true)}, false, true, true, ColourDepth::Monochrome},
      {"an entry without ech", {}, "brimtest-noech", {}, A{Abilities(8, true, false)}, true, true, false, ColourDepth::Ansi16},
      {"an entry without colours", {}, "vt220", {}, A{Abilities(0, true, true)}, false, true, true, ColourDepth::Monochrome},
      {"two colours are none", {}, "odd", {}, A{Abilities(2, true, true)}, false, true, true, ColourDepth::Monochrome},
      {"dumb entry", {}, "dumb", {}, A{Abilities(0, false, false)}, false, false, false, ColourDepth::Monochrome},
      {"an entry without cup", {}, "xterm-ish", {}, A{Abilities(8, false, true)}, true, false, true, ColourDepth::Ansi16},
      {"dumb without a database", {}, "dumb", {}, {}, false, false, true, ColourDepth::Monochrome},
      {"vt100 by name", {}, "vt100", {}, {}, false, true, false, ColourDepth::Monochrome},
      {"a new name", {}, "brandnew-term", {}, {}, true, true, true, ColourDepth::Ansi16},
      {"a new 256-colour name", {}, "brandnew-256color", {}, {}, true, true, true, ColourDepth::Palette256},
      {"TERM unset", {}, {}, {}, {}, false, true, true, ColourDepth::Monochrome},
  };
  for (const auto& c : cases) {
    const TerminalEnvironment env =
        ClassifyTerminal({.noColor = c.noColor, .term = c.term, .colorTerm = c.colorTerm, .codeset = "UTF-8"}, c.entry);
    EXPECT_EQ(env.colour, c.colour) << c.name;
    EXPECT_EQ(env.cursorAddressing, c.cursorAddressing) << c.name;
    EXPECT_EQ(env.eraseCharacters, c.eraseCharacters) << c.name;
    EXPECT_EQ(env.depth, c.depth) << c.name;
  }
  // Erasing in the current background is the entry's word alone: a name without one is not taken for it.
  EXPECT_TRUE(ClassifyTerminal({.noColor = {}, .term = "xterm", .colorTerm = {}, .codeset = "UTF-8"},
                               Abilities(8, true, true, true))
                  .backColourErase);
  // Same name as above with only the last flag changed, so the result follows the entry and not
  // the name xterm.
  EXPECT_FALSE(ClassifyTerminal({.noColor = {}, .term = "xterm", .colorTerm = {}, .codeset = "UTF-8"},
                                Abilities(8, true, true, false))
                   .backColourErase);
  EXPECT_FALSE(ClassifyTerminal({.noColor = {}, .term = "xterm", .colorTerm = {}, .codeset = "UTF-8"}).backColourErase);
}

TEST_F(TestTerminfo, OnlyATerminalIsLookedUp) {
  // The name is unknown to the rules by name, which grant ech to a new name, as the brandnew-term
  // row shows. A false for eraseCharacters can therefore only come from the entry, and the true
  // that follows shows that the entry was left unread.
  const EnvironmentValues values{.noColor = {}, .term = "brimtest-noech", .colorTerm = {}, .codeset = "UTF-8"};
  EXPECT_FALSE(DescribeTerminal(values, true).eraseCharacters);
  EXPECT_TRUE(DescribeTerminal(values, false).eraseCharacters);  // by name: not a VT
  const EnvironmentValues nocup{.noColor = {}, .term = "brimtest-nocup", .colorTerm = {}, .codeset = "UTF-8"};
  // The same proof for cup: by name alone a new terminal would be given cursor addressing.
  EXPECT_FALSE(DescribeTerminal(nocup, true).cursorAddressing);
}

}  // namespace
}  // namespace brim::linuxpc
