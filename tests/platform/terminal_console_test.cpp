// The console on a pseudo-terminal and without a terminal: the command tail, the adapter answers, the start
// position kept by the terminal itself, keys typed ahead, the Esc wait, the terminal given back, the plain-text
// screens of a run without a terminal (or on one that cannot place the cursor), and output that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/linux/terminal/TerminalBiosAndPorts.h"
#include "platform/linux/terminal/TerminalConsole.h"
#include "tests/support/PseudoTerminalPair.h"

namespace brim::linuxpc {
namespace {

std::string ReadAll(int fd, int waitMs = 50) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0 || !(p.revents & POLLIN)) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void Send(int fd, std::string_view bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

void Put(VideoMemory& video, std::uint16_t segment, int row, int column, std::string_view text, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t offset = PageCellOffset(row, column + static_cast<int>(i));
    video.WriteCell(segment, offset, static_cast<std::uint16_t>((attribute << 8) | static_cast<std::uint8_t>(text[i])));
  }
}

TerminalEnvironment Environment(bool colour, ColourDepth depth, bool utf8) {
  TerminalEnvironment environment;
  environment.colour = colour;
  environment.depth = depth;
  environment.utf8 = utf8;
  return environment;
}
TerminalEnvironment Colour() { return Environment(true, ColourDepth::Ansi16, true); }
TerminalEnvironment Mono() { return Environment(false, ColourDepth::Monochrome, false); }

TEST(CommandTail, ArgumentsJoinedWithBlanksAndRaised) {
  const struct {
    std::vector<std::string> arguments;
    std::string tail;
  } cases[] = {
      {{}, ""},
      {{"/s"}, "/S"},
      {{"/s", "/u"}, "/S /U"},
      {{"  /c", "x"}, "/C X"},
      {{"", "/m"}, "/M"},
      {{"\xe4/s"}, "\xe4/S"},  // only a to z change
  };
  for (const auto& c : cases) EXPECT_EQ(CommandTailOf(c.arguments), c.tail);
}

TEST(TerminalEnvironment, ColourClassDepthAndCharacterSet) {
  using S = std::optional<std::string>;
  const struct {
    S noColor, term, colorTerm;
    std::string codeset;
    bool colour;
    ColourDepth depth;
    bool utf8;
  } cases[] = {
      {{}, "xterm-256color", {}, "UTF-8", true, ColourDepth::Palette256, true},
      {{}, "xterm-256color", "truecolor", "UTF-8", true, ColourDepth::TrueColour, true},
      {{}, "tmux-256color", "24bit", "ANSI_X3.4-1968", true, ColourDepth::TrueColour, false},
      {"1", "xterm-256color", "truecolor", "UTF-8", false, ColourDepth::Monochrome, true},
      {"", "xterm", {}, "utf8", true, ColourDepth::Ansi16, true},
      {{}, {}, {}, "UTF-8", false, ColourDepth::Monochrome, true},
      {{}, "dumb", {}, "UTF-8", false, ColourDepth::Monochrome, true},
      {{}, "vt100", {}, "UTF-8", false, ColourDepth::Monochrome, true},
      {{}, "xterm-mono", {}, "ISO-8859-1", false, ColourDepth::Monochrome, false},
      {{}, "linux", {}, "UTF-8", true, ColourDepth::Ansi16, true},
  };
  for (const auto& c : cases) {
    const TerminalEnvironment env = ClassifyTerminal({c.noColor, c.term, c.colorTerm, c.codeset});
    const std::string name = c.term.value_or("(unset)");
    EXPECT_EQ(env.colour, c.colour) << name;
    EXPECT_EQ(env.depth, c.depth) << name;
    EXPECT_EQ(env.utf8, c.utf8) << name;
  }
}

TEST(TerminalEnvironment, CharacterSetFromTheLocaleName) {
  using S = std::optional<std::string>;
  const struct {
    S lcAll, lcCtype, lang;
    std::string codeset;
  } cases[] = {
      {{}, {}, {}, "ANSI_X3.4-1968"},
      {{}, {}, "C.UTF-8", "UTF-8"},
      {{}, {}, "en_GB.utf8", "utf8"},
      {{}, "de_DE.ISO-8859-1", "en_GB.UTF-8", "ISO-8859-1"},
      {"C", "en_GB.UTF-8", "en_GB.UTF-8", "ANSI_X3.4-1968"},
      {"", "", "sr_RS.UTF-8@latin", "UTF-8"},
      {{}, {}, "POSIX", "ANSI_X3.4-1968"},
      {{}, {}, "en_US", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LocaleCodeset(c.lcAll, c.lcCtype, c.lang), c.codeset) << c.lang.value_or("(unset)");
}

// Standard input and output on pipes: no terminal.
class NoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(in_), 0);
    ASSERT_EQ(pipe(out_), 0);
    ASSERT_EQ(pipe(err_), 0);
  }
  void TearDown() override {
    for (int fd : {in_[0], in_[1], out_[0], out_[1], err_[0], err_[1]}) close(fd);
  }
  TerminalConsoleOptions Options(TerminalEnvironment env) {
    TerminalConsoleOptions o;
    o.inputFd = in_[0];
    o.outputFd = out_[1];
    o.errorFd = err_[1];
    o.describe = [env](bool) { return env; };
    o.handleSignals = false;
    return o;
  }
  std::string Output() { return ReadAll(out_[0], 0); }
  std::string Errors() { return ReadAll(err_[0], 0); }

  VideoMemory video_;
  int in_[2]{}, out_[2]{}, err_[2]{};
};

TEST_F(NoTerminal, TheAdapterIsAVgaOnTheColourPortAndFollowsTheColourClass) {
  for (bool colour : {true, false}) {
    TerminalConsole console(video_, Options(colour ? Colour() : Mono()));
    TerminalBiosAndPorts pc(console);
    EXPECT_EQ(pc.CrtPortLowByte(), 0xD4);
    EXPECT_EQ(console.Segment(), kColourSegment);
    const DisplayCombination dc = pc.ReadDisplayCombination();
    EXPECT_EQ(dc.al, 0x1A);
    EXPECT_EQ(dc.activeCode, colour ? 8 : 7);
    const EgaInformation ega = pc.GetEgaInformation();
    EXPECT_NE(ega.bl, 0x10);
    EXPECT_NE(ega.cl & 6, 6);
    EXPECT_EQ(ega.bh, colour ? 0 : 1);
    EXPECT_EQ(pc.PageSizeWord(), 4096);
    EXPECT_EQ(pc.GetVideoMode().columns, 80);
    EXPECT_EQ(pc.GetVideoMode().activePage, 0);
    // 3BAh never changes; 3DAh ends any retrace wait at its next read.
    const std::uint8_t mono = pc.In(kMonoStatusPort);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(pc.In(kMonoStatusPort), mono);
    for (int i = 0; i < 10; ++i) {
      while (pc.In(kCgaStatusPort) & 1) {}
      EXPECT_EQ(pc.In(kCgaStatusPort) & 1, 1);
    }
  }
}

// The BIOS cursor is the console's, from 0; the start position reads as the top-left corner.
TEST_F(NoTerminal, TheBiosCursorIsTheConsolesFromZero) {
  TerminalConsole console(video_, Options(Colour()));
  TerminalBiosAndPorts pc(console);
  const struct {
    std::uint8_t row, column;
    std::uint8_t biosRow, biosColumn;
  } cases[] = {
      {kStartCursor.row, kStartCursor.column, 0, 0},
      {5, 10, 4, 9},
      {25, 80, 24, 79},
      {1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    console.PlaceCursor(c.row, c.column);
    EXPECT_EQ(pc.GetCursorPosition(0).row, c.biosRow) << int(c.row);
    EXPECT_EQ(pc.GetCursorPosition(0).column, c.biosColumn) << int(c.column);
  }
}

TEST_F(NoTerminal, EveryWaitEndsAtOnceAndShowsTheScreenDrawnSince) {
  TerminalConsole console(video_, Options(Mono()));
  EXPECT_FALSE(console.HasPerson());
  EXPECT_EQ(console.ReadCursor().row, kStartCursor.row);
  EXPECT_EQ(console.PollKey(), "\r");  // nothing drawn: nothing written
  EXPECT_EQ(Output(), "");
  Put(video_, kColourSegment, 2, 3, "Drive C:", 0x0F);
  Put(video_, kColourSegment, 4, 1, "\xC9\xCD\xBB   ", 0x07);
  console.Bell();
  console.WaitForInput();
  EXPECT_EQ(console.PollKey(), "\r");
  EXPECT_EQ(Output(), "\n  Drive C:\n\n+-+\n");
  EXPECT_EQ(console.PollKey(), "\r");  // nothing new since
  EXPECT_EQ(Output(), "");
  // Blanking the screen and ending: the blank screen writes nothing.
  for (int r = 1; r <= 25; ++r) Put(video_, kColourSegment, r, 1, std::string(80, ' '), 0x07);
  console.EndProgram();
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Errors(), "");
}

TEST_F(NoTerminal, EndShowsWhatWasDrawnSinceTheLastWait) {
  TerminalConsole console(video_, Options(Colour()));
  Put(video_, kColourSegment, 1, 1, "Missing", 0x1F);
  console.EndProgram();
  EXPECT_EQ(Output(), "Missing\n");
}

TEST_F(NoTerminal, ShowScreenWritesTheScreenSoFarOnceAndErrorsGoApart) {
  TerminalConsole console(video_, Options(Colour()));
  Put(video_, kColourSegment, 3, 2, "BRIMWARN", 0x1F);
  console.ShowScreen();
  console.WriteError("BRIMWARN: setup needs a terminal\n");
  console.EndProgram();
  EXPECT_EQ(Output(), "\n\n BRIMWARN\n");
  EXPECT_EQ(Errors(), "BRIMWARN: setup needs a terminal\n");
}

TEST_F(NoTerminal, ClearScreenBlanksPage0AndHomesTheCursor) {
  TerminalConsole console(video_, Options(Colour()));
  Put(video_, kColourSegment, 5, 5, "x", 0x1F);
  console.PlaceCursor(9, 9, false);
  console.ClearScreen();
  EXPECT_EQ(video_.Page0Cell(kColourSegment, 5, 5), 0x0720);
  EXPECT_EQ(console.ReadCursor().row, 1);
  EXPECT_EQ(console.ReadCursor().column, 1);
  EXPECT_EQ(TerminalBiosAndPorts(console).GetCursorPosition(0).row, 0);
}

// Output that cannot be written: the first reason is kept, for the write error the run ends with; standard error
// failing is no fault of the output.
TEST_F(NoTerminal, AFailedWriteOfTheOutputIsKeptAsItsFault) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const int closedLike = open("/dev/null", O_RDONLY);  // as a closed standard output is held
  ASSERT_GE(closedLike, 0);
  const struct {
    const char* name;
    int fd;
    std::function<void(TerminalConsole&, VideoMemory&)> write;
    std::string fault;
  } cases[] = {
      {"output on a full disk", full, [](TerminalConsole& c, VideoMemory&) { c.WriteOutput("BRIMWARN 3.1\n"); },
       "No space left on device"},
      {"screen as text on a full disk", full,
       [](TerminalConsole& c, VideoMemory& v) {
         Put(v, kColourSegment, 1, 1, "Drive C:", 0x1F);
         c.EndProgram();
       },
       "No space left on device"},
      {"output closed", closedLike, [](TerminalConsole& c, VideoMemory&) { c.WriteOutput("x"); },
       "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    VideoMemory video;
    TerminalConsoleOptions o = Options(Colour());
    o.outputFd = c.fd;
    TerminalConsole console(video, o);
    EXPECT_FALSE(console.OutputFault()) << c.name;
    c.write(console, video);
    console.WriteOutput("more");  // a later failure does not replace the first
    EXPECT_EQ(console.OutputFault().value_or("(none)"), c.fault) << c.name;
  }
  {
    TerminalConsoleOptions o = Options(Colour());
    o.errorFd = full;
    TerminalConsole console(video_, o);
    console.WriteOutput("fine\n");
    console.WriteError("BRIMWARN: lost\n");
    EXPECT_FALSE(console.OutputFault());
    EXPECT_EQ(Output(), "fine\n");
  }
  close(full);
  close(closedLike);
}

// The terminal is described once and only when something needs it, with whether it is one: a run that only
// writes its line (/N, the help) never reads terminfo.
TEST_F(NoTerminal, TheTerminalIsDescribedOnceAndOnlyWhenNeeded) {
  int asked = 0;
  std::optional<bool> onTerminal;
  auto options = [&] {
    TerminalConsoleOptions o = Options(Colour());
    o.describe = [&](bool terminal) {
      ++asked;
      onTerminal = terminal;
      return Colour();
    };
    return o;
  };
  {
    TerminalConsole console(video_, options());
    console.WriteOutput("BRIMWARN OK\n");
    console.ReadCursor();
    console.PlaceCursor(kStartCursor.row, kStartCursor.column);
    console.EndProgram();
    EXPECT_EQ(asked, 0);
  }
  Output();
  {
    TerminalConsole console(video_, options());
    TerminalBiosAndPorts pc(console);
    pc.CrtPortLowByte();
    pc.ReadDisplayCombination();
    console.Segment();
    console.PollKey();
    console.EndProgram();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(onTerminal, false);
  }
}

// The character set of the program's text is the locale's: asked of the description once, as off a terminal
// (no terminfo), however many lines ask for it; and the same once the terminal has been described.
TEST_F(NoTerminal, TheOutputCharsetIsTheLocalesAskedOnce) {
  for (const auto& [environment, charset] : {std::pair{Colour(), Charset::Utf8}, std::pair{Mono(), Charset::Ascii}}) {
    int asked = 0;
    std::optional<bool> onTerminal;
    TerminalConsoleOptions o = Options(environment);
    o.describe = [&, environment](bool terminal) {
      ++asked;
      onTerminal = terminal;
      return environment;
    };
    TerminalConsole console(video_, o);
    for (int line = 0; line < 3; ++line) EXPECT_EQ(console.OutputCharset(), charset);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(onTerminal, false);
    console.Segment();
    EXPECT_EQ(console.OutputCharset(), charset);
    console.EndProgram();
  }
}

// A pseudo-terminal: the test is the terminal on the master side.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(master_, 0);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  TerminalConsoleOptions Options() {
    TerminalConsoleOptions o;
    o.inputFd = slave_;
    o.outputFd = slave_;
    o.errorFd = slave_;
    o.describe = [](bool) { return Colour(); };
    o.handleSignals = false;
    return o;
  }

  VideoMemory video_;
  testing::PseudoTerminalPair pty_{25, 80};
  int& master_ = pty_.master;
  int& slave_ = pty_.slave;
  termios before_{};
};

TEST_F(PseudoTerminal, ARunThatDrawsNothingSendsNothingAndNeverSwitchesTheLineSettings) {
  {
    TerminalConsole console(video_, Options());
    EXPECT_TRUE(console.HasPerson());
    // The start position is never asked: no answer can come late into the shell.
    const CursorPosition start = console.ReadCursor();
    EXPECT_EQ(start.row, kStartCursor.row);
    EXPECT_EQ(start.column, kStartCursor.column);
    console.PlaceCursor(start.row, start.column);  // the main line puts the cursor back where it was
    console.ShowScreen();
    console.EndProgram();
    EXPECT_EQ(ReadAll(master_), "");
  }
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
}

TEST_F(PseudoTerminal, ARunThatOnlyWritesOutputSendsJustThatAndNeverSwitchesTheLineSettings) {
  const auto expectSettingsAsBefore = [&](const char* when) {
    termios now{};
    tcgetattr(slave_, &now);
    EXPECT_EQ(now.c_lflag, before_.c_lflag) << when;
    EXPECT_EQ(now.c_iflag, before_.c_iflag) << when;
  };
  {
    TerminalConsole console(video_, Options());
    EXPECT_TRUE(console.HasPerson());
    expectSettingsAsBefore("after construction");
    console.WriteOutput("BRIMWARN OK\n");
    console.EndProgram();
    expectSettingsAsBefore("at the end");
  }
  expectSettingsAsBefore("after the console is gone");
  EXPECT_EQ(ReadAll(master_), "BRIMWARN OK\r\n");  // the terminal's own newline translation, nothing else
}

TEST_F(PseudoTerminal, KeysTypedAheadAreKeptAndNothingIsAsked) {
  TerminalConsole console(video_, Options());
  Send(master_, "a\x1b[A" "bc");
  // Typed before the program takes the terminal, the keys are echoed by the terminal itself; that echo is waited
  // out first, so that what comes back afterwards is the program's alone.
  const std::string echo = "a^[[Abc";
  std::string echoed;
  const auto echoDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (echoed.size() < echo.size() && std::chrono::steady_clock::now() < echoDeadline) echoed += ReadAll(master_);
  EXPECT_EQ(echoed, echo);
  console.ReadCursor();
  // The keys are on their way through the terminal: each is waited for as WaitKey does.
  const auto nextKey = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      const KeyString key = console.PollKey();
      if (!key.empty() || std::chrono::steady_clock::now() > deadline) return key;
      console.WaitForInput();
    }
  };
  EXPECT_EQ(nextKey(), "a");
  EXPECT_EQ(nextKey(), KeyString("\0H", 2));
  EXPECT_EQ(nextKey(), "b");
  EXPECT_EQ(nextKey(), "c");
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_EQ(ReadAll(master_), "");
}

// Which key answers a drawing: the bytes waiting when a drawing or words went out (typed before the program took
// the terminal, or read already) were typed ahead of it; a key typed after it was not, until the next drawing.
TEST_F(PseudoTerminal, AKeyTypedBeforeTheDrawingIsToldFromOneTypedAfterIt) {
  TerminalConsole console(video_, Options());
  const auto typed = [&](const char* keys) {
    Send(master_, keys);
    usleep(20000);
  };
  const auto draw = [&](const char* text) {
    Put(video_, kColourSegment, 1, 1, text, 0x1F);
    console.Bell();
    ReadAll(master_);
  };
  typed("a\x1b[A");  // before the terminal is the program's: its own line settings hold the keys
  draw("ONE");
  typed("b");
  struct Step {
    KeyString key;
    bool typedAhead;
  };
  for (const Step& step : std::vector<Step>{{"a", true}, {KeyString("\0H", 2), true}, {"b", false}}) {
    EXPECT_EQ(console.PollKey(), step.key);
    EXPECT_EQ(console.LastKeyTypedAhead(), step.typedAhead) << step.key;
  }
  typed("c");
  EXPECT_EQ(console.PollKey(), "c");  // read now, taken later: typed ahead of the next drawing all the same
  typed("d");
  draw("TWO");
  typed("e");
  for (const Step& step : std::vector<Step>{{"d", true}, {"e", false}}) {
    EXPECT_EQ(console.PollKey(), step.key);
    EXPECT_EQ(console.LastKeyTypedAhead(), step.typedAhead) << step.key;
  }
  // Words instead of the page (a terminal too small for it) are a drawing too.
  typed("f");
  console.WriteOutput("D: (/srv) is 91 % used");
  typed("g");
  for (const Step& step : std::vector<Step>{{"f", true}, {"g", false}}) {
    EXPECT_EQ(console.PollKey(), step.key);
    EXPECT_EQ(console.LastKeyTypedAhead(), step.typedAhead) << step.key;
  }
  console.EndProgram();
}

// The start position: saved by the terminal with the first drawing, given back where the program puts the cursor
// at the place ReadCursor gave, and the save never repeated (it would overwrite the start).
TEST_F(PseudoTerminal, TheStartPositionIsSavedWithTheFirstDrawingAndRestoredAtTheStartCursor) {
  TerminalConsole console(video_, Options());
  const CursorPosition start = console.ReadCursor();
  Put(video_, kColourSegment, 3, 5, "HI", 0x1F);
  console.PlaceCursor(25, 27, false);
  console.Bell();
  const std::string first = ReadAll(master_);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first.substr(0, 2), "\x1b" "7");
  EXPECT_NE(first.find("HI"), std::string::npos);
  EXPECT_EQ(console.ReadCursor().row, 25);  // placed: no longer the start
  Put(video_, kColourSegment, 4, 5, "HO", 0x1F);
  console.PlaceCursor(start.row, start.column);
  EXPECT_EQ(console.ReadCursor().row, kStartCursor.row);
  console.EndProgram();
  const std::string rest = ReadAll(master_);
  EXPECT_EQ(rest.find("\x1b" "7"), std::string::npos);
  const std::size_t restore = rest.find("\x1b" "8");
  ASSERT_NE(restore, std::string::npos) << rest;
  EXPECT_LT(rest.find("HO"), restore);
  // Restore-cursor also brings back the style saved with the place: the default style is set after it, and
  // the drawing is erased in it (this terminal has no alternate screen).
  EXPECT_EQ(rest.substr(restore), "\x1b" "8\x1b[m\x1b[2J\x1b[?25h");
}

// TERM=dumb and the like: no terminal to draw on. The screen goes out as plain text, nothing waits, the line
// settings stay as they were.
TEST_F(PseudoTerminal, ATerminalThatCannotPlaceTheCursorIsNoTerminal) {
  TerminalConsoleOptions o = Options();
  bool describedOnTerminal = false;
  o.describe = [&](bool onTerminal) {
    describedOnTerminal = onTerminal;
    TerminalEnvironment dumb = Environment(false, ColourDepth::Monochrome, true);
    dumb.eraseCharacters = false;
    dumb.cursorAddressing = false;
    return dumb;
  };
  {
    TerminalConsole console(video_, o);
    EXPECT_FALSE(console.HasPerson());
    EXPECT_TRUE(describedOnTerminal);
    Put(video_, console.Segment(), 2, 3, "W A R N", 0x0F);
    console.PlaceCursor(25, 27, false);
    EXPECT_EQ(console.PollKey(), "\r");
    console.WaitForInput();
    console.Bell();
    console.EndProgram();
  }
  const std::string sent = ReadAll(master_);
  EXPECT_EQ(sent, "\r\n  W A R N\r\n");
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
}

TEST_F(PseudoTerminal, ALoneEscIsTheEscKeyOnceTheTerminalIsQuiet) {
  TerminalConsole console(video_, Options());
  Send(master_, "\x1b");
  usleep(10000);
  EXPECT_EQ(console.PollKey(), "");  // may still be the start of a sequence
  console.WaitForInput();            // waits out the rest of the pause, no longer
  console.WaitForInput();
  EXPECT_EQ(console.PollKey(), "\x1b");
  Send(master_, "\x1b[B\x7f\r");
  usleep(10000);
  EXPECT_EQ(console.PollKey(), KeyString("\0P", 2));
  EXPECT_EQ(console.PollKey(), "\b");
  EXPECT_EQ(console.PollKey(), "\r");
}

TEST_F(PseudoTerminal, DrawingIsShownAtTheWaitAndTheEndGivesBackStyleAndCursor) {
  TerminalConsole console(video_, Options());
  Put(video_, kColourSegment, 25, 79, "HI", 0x1F);  // the last cells drawn leave the terminal in colour
  console.PlaceCursor(25, 27, false);
  console.Bell();
  const std::string shown = ReadAll(master_);
  EXPECT_NE(shown.find("HI"), std::string::npos);
  EXPECT_NE(shown.find("\x1b[?25l"), std::string::npos);
  EXPECT_EQ(shown.back(), '\a');
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_EQ(ReadAll(master_), "");  // nothing changed: nothing sent
  console.EndProgram();
  EXPECT_EQ(ReadAll(master_), "\x1b" "8\x1b[m\x1b[2J\x1b[?25h");
}

// How a drawing ends, by the terminal and the drawing: the cursor back at the start, the drawing erased in the
// default colours, and the alternate screen left where the terminal has one (the earlier screen comes back); a drawing that stays (the missing-executable
// screen) is made on the screen itself whatever the terminal, and the shell's line comes below its last text,
// what lies below erased in the default colours.
TEST_F(PseudoTerminal, TheEndErasesTheDrawingOrLeavesTheAlternateScreenOrKeepsADrawingThatStays) {
  TerminalEnvironment alternate = Colour();
  alternate.enterAlternateScreen = "\x1b[?1049h";
  alternate.leaveAlternateScreen = "\x1b[?1049l";
  const struct {
    const char* name;
    TerminalEnvironment environment;
    bool stays;
    std::string start;  // what goes out first
    std::string end;    // the last the terminal gets
  } cases[] = {
      {"alternate screen", alternate, false, "\x1b[?1049h\x1b" "7", "\x1b" "8\x1b[m\x1b[2J\x1b[?1049l"},
      {"no alternate screen", Colour(), false, "\x1b" "7", "\x1b" "8\x1b[m\x1b[2J"},
      // The last text on row 21: the cursor goes to row 22, and the blue rows below are erased.
      {"stays, alternate screen", alternate, true, "\x1b" "7", "\x1b[m\x1b[22H\x1b[J"},
      {"stays, no alternate screen", Colour(), true, "\x1b" "7", "\x1b[m\x1b[22H\x1b[J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoMemory video;
    TerminalConsoleOptions o = Options();
    o.describe = [&](bool) { return c.environment; };
    TerminalConsole console(video, o);
    if (c.stays) console.DrawingStays();
    for (int r = 1; r <= 25; ++r) Put(video, kColourSegment, r, 1, std::string(80, ' '), 0x1F);
    Put(video, kColourSegment, 10, 20, "BRIMWARN  has  detected a  major error.", 0x1F);
    Put(video, kColourSegment, 21, 20, "It was looked for", 0x1F);
    console.PlaceCursor(19, 44);
    console.Bell();
    const std::string drawn = ReadAll(master_);
    EXPECT_EQ(drawn.substr(0, c.start.size()), c.start);
    console.EndProgram();
    const std::string end = ReadAll(master_);
    ASSERT_GE(end.size(), c.end.size()) << end;
    EXPECT_EQ(end.substr(end.size() - c.end.size()), c.end) << end;
  }
}

// A drawing that stays, begun inside a run on the alternate screen (setup's Run BRIMWARN when the program file
// has gone): the alternate screen is left first, erased, and the page drawn anew on the terminal's own screen,
// where it stays.
TEST_F(PseudoTerminal, ADrawingThatStaysBegunOnTheAlternateScreenIsDrawnAgainOnTheTerminalsOwn) {
  TerminalConsoleOptions o = Options();
  o.describe = [](bool) {
    TerminalEnvironment environment = Colour();
    environment.enterAlternateScreen = "\x1b[?1049h";
    environment.leaveAlternateScreen = "\x1b[?1049l";
    return environment;
  };
  TerminalConsole console(video_, o);
  Put(video_, kColourSegment, 1, 1, "QUIT", 0x1F);
  console.PlaceCursor(25, 27, false);
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_EQ(ReadAll(master_).substr(0, 10), "\x1b[?1049h\x1b" "7");
  console.DrawingStays();
  Put(video_, kColourSegment, 10, 20, "major error", 0x1F);
  console.PlaceCursor(19, 44);
  console.EndProgram();
  const std::string sent = ReadAll(master_);
  const std::size_t left = sent.find("\x1b[m\x1b[2J\x1b[?25h\x1b[?1049l\x1b" "7");
  ASSERT_NE(left, std::string::npos) << sent;
  EXPECT_NE(sent.find("QUIT", left), std::string::npos) << "the whole page drawn anew";
  EXPECT_NE(sent.find("major error", left), std::string::npos);
  EXPECT_EQ(sent.find("\x1b[?1049h", left), std::string::npos) << "not on the alternate screen again";
  const std::string end = "\x1b[11H\x1b[J";  // the shell below the last text, the rest erased
  EXPECT_EQ(sent.substr(sent.size() - end.size()), end) << sent;
}

// A drawing that stays and has text on the terminal's last row: the line feed that gives the shell its line
// scrolls in the default colours, set ahead of it.
TEST_F(PseudoTerminal, ADrawingThatStaysDownToTheLastRowScrollsByALineInTheDefaultColours) {
  winsize size{24, 80, 0, 0};
  ioctl(master_, TIOCSWINSZ, &size);
  TerminalConsole console(video_, Options());
  console.DrawingStays();
  Put(video_, kColourSegment, 24, 1, "LAST", 0x1F);
  console.PlaceCursor(10, 1);
  console.EndProgram();
  const std::string sent = ReadAll(master_);
  const std::string end = "\x1b[m\x1b[24H\r\r\n";  // the terminal's ONLCR adds a CR
  ASSERT_GE(sent.size(), end.size()) << sent;
  EXPECT_EQ(sent.substr(sent.size() - end.size()), end) << sent;
}

// The report's words for a terminal that shrinks while it waits: shown instead of the page, wrapped to the width
// with the request for a key in sight, the key taken there; grown back, the page is drawn again. (The terminal's
// ONLCR makes each LF a CR LF.)
TEST_F(PseudoTerminal, AReportThatShrinksWhileItWaitsShowsItsWordsAndTheKeyStillEndsIt) {
  auto resize = [this](unsigned short rows, unsigned short columns) {
    winsize size{rows, columns, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
  };
  TerminalConsole console(video_, Options());
  Put(video_, kColourSegment, 7, 5, "C:", 0x1F);
  console.PlaceCursor(25, 27, false);
  console.WordsWhileSmall({"> BRIMWARN: C: (/) is 97 % used (flag 95 %), over its flag value",
                           "  BRIMWARN: D: (/srv) is 20 % used (flag 90 %)", "[press any key to continue]"});
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_NE(ReadAll(master_).find("C:"), std::string::npos) << "the page while the terminal holds it";
  resize(2, 40);
  EXPECT_EQ(console.PollKey(), "");
  const std::string words = ReadAll(master_);
  EXPECT_NE(words.find("\x1b[2J\x1b[H> BRIMWARN: C: (/) is 97 % used (flag 95\r\r\n[press any key to continue]"),
            std::string::npos)
      << words;
  EXPECT_EQ(words.find("D:"), std::string::npos) << "no room for it beside the request for a key";
  resize(20, 60);
  EXPECT_EQ(console.PollKey(), "");
  const std::string wrapped = ReadAll(master_);
  EXPECT_NE(wrapped.find("(flag 95 %), over its flag\r\r\nvalue\r\r\n  BRIMWARN: D:"), std::string::npos) << wrapped;
  resize(25, 80);
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_NE(ReadAll(master_).find("C:"), std::string::npos) << "the page again";
  resize(20, 60);
  Send(master_, "x");
  usleep(10000);
  EXPECT_EQ(console.PollKey(), "x") << "the key, taken while the words are up";
  EXPECT_NE(ReadAll(master_).find("[press any key to continue]"), std::string::npos);
}

// Setup's screen on a terminal too small for the page: the console says how large it must be and how large it is,
// drops the keys typed meanwhile, and draws the page as soon as the terminal has grown.
TEST_F(PseudoTerminal, ATooSmallTerminalIsAskedToGrowAndThePageComesWhenItHas) {
  auto resize = [this](unsigned short rows, unsigned short columns) {
    winsize size{rows, columns, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
  };
  resize(20, 60);
  TerminalConsole console(video_, Options());
  EXPECT_EQ(console.Size(), (ScreenSize{20, 60}));
  console.NeedWholePage();
  Put(video_, kColourSegment, 1, 1, "MENU", 0x70);
  Send(master_, "x");
  usleep(10000);
  EXPECT_EQ(console.PollKey(), "") << "a key typed at a screen that cannot be seen";
  const std::string asked = ReadAll(master_);
  EXPECT_NE(asked.find("BRIMWARN needs a terminal of at least 80 x 24."), std::string::npos) << asked;
  EXPECT_NE(asked.find("This one is 60 x 20."), std::string::npos);
  EXPECT_EQ(asked.find("MENU"), std::string::npos) << "no cut-off page";
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_EQ(ReadAll(master_), "") << "asked once per size";
  resize(30, 100);
  EXPECT_EQ(console.PollKey(), "");
  const std::string drawn = ReadAll(master_);
  EXPECT_NE(drawn.find("\x1b[2J"), std::string::npos) << "cleared: the request goes";
  EXPECT_NE(drawn.find("MENU"), std::string::npos);
  Send(master_, "y");
  usleep(10000);
  EXPECT_EQ(console.PollKey(), "y");
}

// The ways out that end the process, each in a child with the real signal handlers on the pseudo-terminal.
class PseudoTerminalEnding : public PseudoTerminal {
 protected:
  // Runs body in a child (which ends with status 7 if body returns) and gives its wait status, or -1 when it
  // has not ended within five seconds; what the child sent is left in sent_. closeTerminal: the terminal's
  // other side is closed once the child has rung the bell.
  int RunChild(const std::function<void(TerminalConsole&)>& body, bool closeTerminal,
               std::optional<TerminalEnvironment> environment = std::nullopt) {
    const pid_t child = fork();
    if (child == 0) {
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      close(master_);
      TerminalConsoleOptions o = Options();
      o.handleSignals = true;
      if (environment) o.describe = [environment](bool) { return *environment; };
      TerminalConsole console(video_, o);
      body(console);
      _exit(7);
    }
    if (closeTerminal) {
      // Once the child has the terminal (it rings the bell), the terminal goes away.
      while (sent_.find('\a') == std::string::npos && waitpid(child, nullptr, WNOHANG) == 0) sent_ += ReadAll(master_);
      close(master_);
      master_ = -1;
    }
    int status = -1;
    for (int i = 0; i < 500; ++i) {
      if (master_ >= 0) sent_ += ReadAll(master_, 0);
      if (waitpid(child, &status, WNOHANG) == child) {
        if (master_ >= 0) sent_ += ReadAll(master_, 0);
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
  }

  static TerminalEnvironment WithAlternateScreen() {
    TerminalEnvironment environment = Colour();
    environment.enterAlternateScreen = "\x1b[?1049h";
    environment.leaveAlternateScreen = "\x1b[?1049l";
    return environment;
  }

  std::string sent_;
};

TEST_F(PseudoTerminalEnding, AnAbortAsOfAnExceptionNoOneCatchesGivesTheTerminalBack) {
  const int status = RunChild(
      [this](TerminalConsole& console) {
        Put(video_, kColourSegment, 1, 1, "X", 0x1F);
        console.PlaceCursor(25, 27, false);
        console.Bell();
        std::terminate();  // what an exception that leaves main comes to
      },
      false);
  ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_NE(sent_.find("\x1b[?25l"), std::string::npos);
  // Given back with the drawing erased in the default colours and the cursor where it stood at the start.
  const std::string restore = "\x1b" "8\x1b[m\x1b[2J\x1b[?25h";
  ASSERT_GE(sent_.size(), restore.size());
  EXPECT_EQ(sent_.substr(sent_.size() - restore.size()), restore);
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
}

// What the handlers write for each way a drawing ends, for an ending signal and for Ctrl-Z: the alternate screen
// is left on both, erased first; a drawing made on the screen itself is erased at the end but stays while the
// program is stopped, with "Stopped" below it; one that stays, stays.
TEST(TerminalSignals, TheRestoreTextOfEachEndingAndOfCtrlZ) {
  const std::string below = std::string(TerminalSignals::kRestoreText) + "\x1b[25;1H\r\n";
  const std::string erase = "\x1b[m\x1b[2J\x1b[?25h";
  const struct {
    const char* name;
    int rows;
    DrawingEnd end;
    bool stopping;
    std::string text;
  } cases[] = {
      {"kept", 25, DrawingEnd::Kept, false, below},
      {"kept, stopped", 25, DrawingEnd::Kept, true, below},
      {"nothing drawn", 0, DrawingEnd::Kept, false, std::string(TerminalSignals::kRestoreText)},
      {"erased", 25, DrawingEnd::Erased, false, "\x1b" "8" + erase},
      {"erased, stopped", 25, DrawingEnd::Erased, true, below},
      {"alternate", 25, DrawingEnd::LeavesAlternate, false, "\x1b" "8" + erase + "\x1b[?1049l\x1b[23;0;0t"},
      {"alternate, stopped", 25, DrawingEnd::LeavesAlternate, true, "\x1b" "8" + erase + "\x1b[?1049l\x1b[23;0;0t"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalSignals::RestoreText(c.rows, c.end, "\x1b[?1049l\x1b[23;0;0t", c.stopping), c.text) << c.name;
  }
}

// The ending signals on the alternate screen, in the child with the real handlers: the drawing erased in the
// default colours, then the alternate screen left, so that the earlier screen comes back.
TEST_F(PseudoTerminalEnding, ASignalOnTheAlternateScreenErasesItAndLeavesIt) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sent_.clear();
    const int status = RunChild(
        [this, signal](TerminalConsole& console) {
          Put(video_, kColourSegment, 1, 1, "X", 0x1F);
          console.PlaceCursor(25, 27, false);
          console.Bell();
          raise(signal);
        },
        false, WithAlternateScreen());
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(sent_.substr(0, 10), "\x1b[?1049h\x1b" "7") << signal;
    const std::string end = "\x1b" "8\x1b[m\x1b[2J\x1b[?25h\x1b[?1049l";
    ASSERT_GE(sent_.size(), end.size());
    EXPECT_EQ(sent_.substr(sent_.size() - end.size()), end) << signal;
  }
}

// Ctrl-Z on the alternate screen leaves it; the terminal taken again, the page is drawn anew on the alternate
// screen entered again, with the start kept anew.
TEST_F(PseudoTerminalEnding, CtrlZLeavesTheAlternateScreenAndTheResumeEntersItAgain) {
  const int status = RunChild(
      [this](TerminalConsole& console) {
        setsid();  // an orphaned process group: the stop is dropped and the handler goes on at once
        Put(video_, kColourSegment, 1, 1, "X", 0x1F);
        console.PlaceCursor(25, 27, false);
        console.Bell();
        raise(SIGTSTP);
        console.PollKey();
        _exit(0);
      },
      false, WithAlternateScreen());
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << status;
  const std::size_t left = sent_.find("\x1b" "8\x1b[m\x1b[2J\x1b[?25h\x1b[?1049l");
  ASSERT_NE(left, std::string::npos) << sent_;
  const std::size_t again = sent_.find("\x1b[?1049h\x1b" "7", left);
  ASSERT_NE(again, std::string::npos) << sent_;
  EXPECT_NE(sent_.find('X', again), std::string::npos) << "drawn anew";
}

// A terminal whose input has ended can give no key any more: with SIGHUP ignored the program still ends, as on
// a hangup, instead of reading Enter for ever in a dialog that waits for Y or N.
TEST_F(PseudoTerminalEnding, EndOfInputEndsTheProgramEvenWithTheHangupSignalIgnored) {
  const int status = RunChild(
      [](TerminalConsole& console) {
        signal(SIGHUP, SIG_IGN);
        console.Bell();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
          const KeyString key = console.PollKey();
          if (key == "Y") break;
          if (key.empty()) console.WaitForInput();
        }
      },
      true);
  ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

// Ctrl-Z where the stop is not carried out (a process group with no shell to resume it, for which the kernel drops
// the stop): the terminal, given back for the stop, is taken again at the next poll.
TEST_F(PseudoTerminalEnding, ACtrlZThatDoesNotStopTakesTheTerminalAgain) {
  const int status = RunChild(
      [this](TerminalConsole& console) {
        setsid();  // alone in a new session: an orphaned process group
        raise(SIGTSTP);
        console.PollKey();
        termios now{};
        tcgetattr(slave_, &now);
        _exit((now.c_lflag & (ICANON | ECHO)) == 0 ? 0 : 1);
      },
      false);
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace brim::linuxpc
