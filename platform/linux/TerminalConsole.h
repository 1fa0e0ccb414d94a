#pragma once
// The console, the BIOS video services and the ports on a real terminal. With a terminal on standard input and
// output, page 0 is drawn through the renderer and keys come from the key table; without one (cron, a pipe)
// nothing waits: every key poll answers Enter and the screen is written out as plain text. A terminal that cannot
// place the cursor (dumb) counts as none.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bios.h"
#include "platform/Console.h"
#include "platform/Ports.h"
#include "platform/VideoMemory.h"
#include "platform/linux/TerminalEnvironment.h"
#include "platform/linux/TerminalMode.h"
#include "platform/linux/TerminalRenderer.h"
#include "platform/linux/TerminalSignals.h"

namespace brim::linuxpc {

// The program's arguments as DOS gives its command tail: joined with single blanks, then as MakeCommandTail leaves it.
std::string CommandTailOf(const std::vector<std::string>& arguments);
// The same arguments joined with single blanks as MakeTypedCommandTail leaves them: the tail as typed.
std::string TypedCommandTailOf(const std::vector<std::string>& arguments);

struct TerminalConsoleOptions {
  int inputFd = 0;
  int outputFd = 1;
  int errorFd = 2;
  // What the terminal is, asked once, when something first needs it (the adapter, a drawing, a key, a wait), so
  // that a run that needs none of it (/N, the help) never reads terminfo. onTerminal: standard input and output
  // are a terminal.
  std::function<TerminalEnvironment(bool onTerminal)> describe = [](bool) { return TerminalEnvironment{}; };
  std::string commandTail;
  std::string typedCommandTail;
  bool handleSignals = true;  // off in tests, where the handlers would belong to the test program
  std::chrono::milliseconds escapeWait{50};
};

class TerminalConsole : public Console, public Bios, public Ports {
 public:
  TerminalConsole(VideoMemory& video, TerminalConsoleOptions options);
  ~TerminalConsole() override;  // gives the terminal back, also when EndProgram was never reached
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // The segment whose page 0 is shown, as the emulated adapter places it.
  std::uint16_t Segment() { return Adapter().segment; }

  // Console
  std::string CommandTail() override { return options_.commandTail; }
  std::string TypedCommandTail() override { return options_.typedCommandTail; }
  void PlaceCursor(std::uint8_t row, std::uint8_t column) override;
  void PlaceCursor(std::uint8_t row, std::uint8_t column, bool visible) override;
  CursorPosition ReadCursor() override;
  void ClearScreen() override;
  KeyString PollKey() override;
  void Bell() override;
  void WaitForInput() override;
  bool HasPerson() override { return OnTerminal() && !inputClosed_; }
  void ShowScreen() override;
  Charset OutputCharset() override;
  void WriteOutput(const std::string& text) override;
  std::optional<std::string> OutputFault() override { return outputFault_; }
  void WriteError(const std::string& text) override;
  void EndProgram() override;

  // Bios
  VideoModeInfo GetVideoMode() override { return {80, 0}; }
  BiosCursor GetCursorPosition(std::uint8_t page) override;
  DisplayCombination ReadDisplayCombination() override { return Adapter().combination; }
  EgaInformation GetEgaInformation() override { return Adapter().ega; }
  std::uint8_t CrtPortLowByte() override { return Adapter().crtPortLow; }
  std::uint16_t PageSizeWord() override { return 4096; }

  // Ports
  std::uint8_t In(std::uint16_t port) override;
  void MaskInterrupts() override {}
  void UnmaskInterrupts() override {}

 private:
  using Clock = std::chrono::steady_clock;

  // The terminal's description, taken once; a terminal that cannot place the cursor is then given up.
  const TerminalEnvironment& Environment();
  const EmulatedAdapter& Adapter();
  bool OnTerminal();
  // Something was drawn on page 0 or the screen cleared since the start.
  bool Drawn() const;
  // Switches the terminal to key-at-a-time input without echo, once, at the first read or drawing.
  void TakeTerminal();
  void ReadAvailable();
  void HandleSignalEvents();
  void TakeTerminalSize();
  // Builds the flush (and extra, such as a bell) and writes it in one go.
  void Flush(std::string_view extra = {});
  void DumpIfDrawn();
  // Writes the program's output; a failed or short write is kept as the output fault.
  void WriteOut(std::string_view bytes);
  void GiveBack();

  VideoMemory& video_;
  TerminalConsoleOptions options_;
  bool terminal_ = false;
  bool inputClosed_ = false;
  bool ended_ = false;
  bool taken_ = false;  // the line settings have been switched
  std::unique_ptr<TerminalMode> mode_;
  std::unique_ptr<TerminalSignals> signals_;
  TerminalRenderer renderer_;
  std::optional<TerminalEnvironment> environment_;
  EmulatedAdapter adapter_;

  // The program's cursor, from 1; at the start where the terminal's cursor stood.
  TerminalCursor cursor_{1, 1, true, true};
  bool startSaved_ = false;  // the save-cursor has gone out, ahead of the first drawing
  std::optional<std::string> outputFault_;

  std::uint64_t storesAtStart_ = 0;
  bool cleared_ = false;
  bool sent_ = false;  // anything was written to the terminal
  std::uint64_t storesAtDump_ = 0;
  bool clearedSinceDump_ = false;

  std::vector<std::uint8_t> input_;
  Clock::time_point lastInput_{};
  std::uint64_t cgaReads_ = 0;
};

}  // namespace brim::linuxpc
