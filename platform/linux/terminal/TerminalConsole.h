#pragma once
// The console on a real terminal. With a terminal on standard input and
// output, page 0 is drawn through the renderer and keys come from the key table; without one (cron, a pipe)
// nothing waits: every key poll answers Enter and the screen is written out as plain text. A terminal that cannot
// place the cursor (dumb) counts as none.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Console.h"
#include "platform/VideoMemory.h"
#include "platform/linux/terminal/TerminalEnvironment.h"
#include "platform/linux/terminal/TerminalFlusher.h"
#include "platform/linux/terminal/TerminalKeyReader.h"
#include "platform/linux/terminal/TerminalSession.h"

namespace brim::linuxpc {

// The program's arguments as DOS gives its command tail: joined with single blanks, then as MakeCommandTail leaves it.
std::string CommandTailOf(const std::vector<std::string>& arguments);
// The same arguments joined with single blanks as MakeTypedCommandTail leaves them: the tail as typed.
std::string TypedCommandTailOf(const std::vector<std::string>& arguments);
// The last part of the path the program was run by (argv[0]); "BRIMWARN.EXE" when it gives none.
std::string ProgramNameOf(std::string_view path);

struct TerminalConsoleOptions {
  int inputFd = 0;
  int outputFd = 1;
  int errorFd = 2;
  // What the terminal is, asked once, when something first needs it (the adapter, a drawing, a key, a wait), so
  // that a run that needs none of it (/N, the help) never reads terminfo. onTerminal: standard input and output
  // are a terminal.
  std::function<TerminalEnvironment(bool onTerminal)> describe = [](bool) { return TerminalEnvironment{}; };
  // The arguments one by one, as given: the tail as typed (TypedCommandTailOf) and as DOS gives it (CommandTailOf)
  // are made of them. And the name the program was run by (ProgramNameOf).
  std::vector<std::string> arguments{};
  std::string programName = "BRIMWARN.EXE";
  bool handleSignals = true;  // off in tests, where the handlers would belong to the test program
  std::chrono::milliseconds escapeWait{50};
};

// The console on the terminal, in three parts that it puts together: the session (line settings, signals,
// giving the terminal back), the flusher (what page 0 and the cursor should show, through the renderer) and the key
// reader. It reads the terminal's description once, when something first needs it, and answers the adapter from it;
// the emulated BIOS and ports (TerminalBiosAndPorts) ask it here.
class TerminalConsole : public Console {
 public:
  TerminalConsole(VideoMemory& video, TerminalConsoleOptions options);
  ~TerminalConsole() override;  // gives the terminal back, also when EndProgram was never reached
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // The adapter the program finds on this terminal (AdapterOf its environment).
  const EmulatedAdapter& Adapter();
  // The segment whose page 0 is shown, as the emulated adapter places it.
  std::uint16_t Segment() { return Adapter().segment; }

  // Console
  std::string CommandTail() override { return CommandTailOf(options_.arguments); }
  std::string TypedCommandTail() override { return TypedCommandTailOf(options_.arguments); }
  std::vector<std::string> Arguments() override { return options_.arguments; }
  std::string ProgramName() override { return options_.programName; }
  void PlaceCursor(std::uint8_t row, std::uint8_t column) override;
  void PlaceCursor(std::uint8_t row, std::uint8_t column, bool visible) override;
  CursorPosition ReadCursor() override;
  void ClearScreen() override;
  KeyString PollKey() override;
  // Told by the bytes: those waiting (read or not) when the terminal last got something to show were typed before it.
  bool LastKeyTypedAhead() override { return lastKeyTypedAhead_; }
  void Bell() override;
  void WaitForInput() override;
  bool HasPerson() override { return OnTerminal() && !keys_.Closed(); }
  void ShowScreen() override;
  Charset OutputCharset() override;
  void WriteOutput(const std::string& text) override;
  std::optional<std::string> OutputFault() override { return outputFault_; }
  void WriteError(const std::string& text) override;
  void EndProgram() override;
  void ShowAsMonochrome() override;
  ScreenSize Size() override;
  void NeedWholePage() override { needWholePage_ = true; }
  void WordsWhileSmall(std::vector<std::string> lines) override;
  void DrawingStays() override { flusher_.KeepDrawing(); }

 private:
  // The renderer's options from the terminal's description and /M.
  void ApplyRendererOptions();
  // True while the terminal is too small for the page and shows lines instead: setup's request for a larger
  // one, or the report's words. They are sent once per size, and the page is drawn anew once the terminal
  // holds it.
  bool AwaitingRoom();
  // The rows that a drawing takes on the terminal, for the handlers' move below it.
  int DrawingRows() const;
  // The terminal's description, taken once; a terminal that cannot place the cursor is then given up.
  const TerminalEnvironment& Environment();
  bool OnTerminal();
  // Tells the flusher what was stored on the page since it was last told.
  void NoteStores();
  // Takes the session, once; the flusher is then told the terminal's size.
  void Take();
  // A resize or a resume since: the flusher is told the new size, after a resume to draw everything anew.
  void ApplySignalEvents();
  // Brings the terminal up to date and writes that (and extra, such as a bell) in one go.
  void Flush(std::string_view extra = {});
  // Tells the session that something goes out now, and how the handlers are to give the drawing back.
  void Sending();
  // Without a terminal: the page as text, when it changed since the last time.
  void WriteTextIfChanged();
  // Writes the program's output; a failed or short write is kept as the output fault.
  void WriteOut(std::string_view bytes);
  // Writes all of bytes to fd; the reason when that fails.
  std::optional<std::string> Write(int fd, std::string_view bytes);
  void GiveBack();

  VideoMemory& video_;
  TerminalConsoleOptions options_{};
  bool terminal_ = false;
  bool ended_ = false;
  bool brokenPipeIgnored_ = false;
  bool monochrome_ = false;     // /M: drawn as a monochrome monitor shows it
  bool needWholePage_ = false;  // setup: shown only on a terminal that holds the page
  std::vector<std::string> smallWords_{};  // the report's words for a terminal too small for the page
  bool roomAsked_ = false;      // the request for a larger terminal, or the words, are on it
  ScreenSize roomAskedAt_{};      // the size it was asked at
  int requestRows_ = 0;         // the rows the request takes
  std::optional<TerminalEnvironment> environment_{};
  std::optional<Charset> charset_{};  // the locale's, once asked
  EmulatedAdapter adapter_{};
  TerminalSession session_;
  TerminalKeyReader keys_;
  std::uint64_t typedAheadEnd_ = 0;  // the key reader's Taken() at the end of the bytes typed before the last drawing
  bool lastKeyTypedAhead_ = false;
  std::optional<std::string> outputFault_{};
  TerminalFlusher flusher_;  // last, with the page's copy at its end, which only a run that draws writes
};

}  // namespace brim::linuxpc
