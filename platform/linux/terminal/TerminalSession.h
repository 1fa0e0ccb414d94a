#pragma once
// The program's hold on the terminal: its line settings switched to key-at-a-time input, the signal handlers that
// give it back on every way out, its size, and the giving back at the end. Nothing is changed before Take: a run
// that never draws or reads (the silent check, /N) costs no handlers, no line settings and no size.
#include <memory>
#include <string_view>

#include "platform/Console.h"
#include "platform/linux/terminal/TerminalMode.h"
#include "platform/linux/terminal/TerminalSignals.h"

namespace brim::linuxpc {

class TerminalSession {
 public:
  // handleSignals: off in tests, where the handlers would belong to the test program.
  TerminalSession(int inputFd, int outputFd, bool handleSignals);
  ~TerminalSession();  // the line settings as they were found
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Saves the line settings, installs the handlers and switches to key-at-a-time input without echo, once.
  // True only that first time: the caller then takes the terminal's size. leaveAlternate: what leaves the
  // terminal's alternate screen (rmcup), for the handlers; empty where it has none.
  bool Take(std::string_view leaveAlternate = {});
  // The handlers can leave the alternate screen: what Take was given fits their room (without handlers, always).
  bool CanLeaveAlternate() const { return canLeaveAlternate_; }
  bool Taken() const { return mode_ != nullptr; }
  // The signal events since the last call. Back from Ctrl-Z the line settings are switched again here; the
  // caller draws everything anew.
  SignalEvents TakeEvents();
  // Readable when a signal event waits; -1 without handlers.
  int EventFd() const;
  // The terminal's size as it says it; 25 by 80 when it says nothing usable.
  ScreenSize Size() const;

  // Something is about to be written to the terminal: from now on the handlers give back its style and cursor,
  // and the drawing as end says (Kept: with the cursor below the drawing's rows, the rows from the top that it
  // takes; 0 for none).
  void Sending(int drawingRows, DrawingEnd end = DrawingEnd::Kept);
  bool Sent() const { return sent_; }
  // The terminal's input has ended: the program ends as on SIGHUP (without handlers nothing happens).
  void HangUp();
  // The handlers stop writing the restore text and the line settings go back as they were; harmless when
  // nothing was taken. What the renderer sends to give back style and cursor is the caller's, before this.
  void GiveBack();

 private:
  int inputFd_;
  int outputFd_;
  bool handleSignals_;
  bool sent_ = false;
  bool canLeaveAlternate_ = true;
  std::unique_ptr<TerminalMode> mode_;
  std::unique_ptr<TerminalSignals> signals_;
};

}  // namespace brim::linuxpc
