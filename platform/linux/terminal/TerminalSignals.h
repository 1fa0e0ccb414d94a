#pragma once
// The signals that concern the terminal: the ones that end the program (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, and the
// SIGABRT of an exception that nobody catches) give the terminal back before the default action ends it; Ctrl-Z gives it back before stopping; resume and resize are
// passed to the console through a pipe, so that it takes the terminal again with a full redraw.
#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>

namespace brim::linuxpc {

// How a drawing on the terminal is given back when the program ends (or stops) with it on screen.
enum class DrawingEnd : int {
  Kept,             // it stays to be read (the missing-executable screen), the cursor on the line below it
  Erased,           // erased in the terminal's default colours, the cursor back where it stood at the start
  LeavesAlternate,  // erased so too, then the alternate screen left, which gives the earlier screen back
};

struct SignalEvents {
  bool resized = false;
  bool resumed = false;
};

class TerminalSignals {
 public:
  // terminalFd: the input whose settings are put back to saved; outputFd: where the restore text goes.
  // Only one object may exist at a time: signal handlers are process-wide.
  TerminalSignals(int terminalFd, int outputFd, const termios& saved);
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // The pipe's read end: readable when an event is waiting.
  int EventFd() const;
  // Takes the waiting events.
  SignalEvents TakeEvents();
  // Whether the handlers write the restore text (default style, visible cursor): only once the terminal
  // has been sent something, so that a run that drew nothing leaves nothing behind.
  void SetRestoreNeeded(bool needed);
  // The rows of the terminal that the drawing takes, from the top (0: nothing drawn). A drawing that is kept
  // has the cursor put at the start of the line below them, so that "Stopped" and the shell's prompt come under
  // it (at the bottom of the terminal the drawing scrolls up by a line); so has one that is erased only at the
  // end, while the program is stopped.
  void SetDrawingRows(int rows);
  // How the drawing goes at the end; kept until told.
  void SetDrawingEnd(DrawingEnd end);
  // What leaves the alternate screen (rmcup), before the handlers may need it. False, and nothing kept, when it
  // is longer than the handlers' room for it: the alternate screen is then not to be used.
  bool SetLeaveAlternate(std::string_view text);
  // From now on the handlers put the saved line settings back: the program has changed them.
  void SetSettingsTaken();
  // The terminal's input has ended: the terminal is given back and the program ends as on SIGHUP, also where
  // SIGHUP is ignored, since no key can come any more and a wait for one would never end.
  void HangUp();
  // The raw settings to take again on resume are applied by the console, not by a handler.

  static constexpr std::string_view kRestoreText = "\x1b[m\x1b[?25h";
  // What the ending handlers write for a drawing of rows rows that ends so (leave: the rmcup), and what Ctrl-Z
  // writes (stopping): the alternate screen is left then too, but any other drawing stays while stopped.
  static std::string RestoreText(int rows, DrawingEnd end = DrawingEnd::Kept, std::string_view leave = {},
                                 bool stopping = false);
};

// Holds back the ending signals and Ctrl-Z while the console gives the terminal back itself, so that no handler
// gives it back a second time (a second erase would land on the earlier screen); they take effect afterwards.
class HeldTerminalSignals {
 public:
  HeldTerminalSignals();
  ~HeldTerminalSignals();
  HeldTerminalSignals(const HeldTerminalSignals&) = delete;
  HeldTerminalSignals& operator=(const HeldTerminalSignals&) = delete;

 private:
  sigset_t previous_{};
};

// Measuring children that the ending handlers kill on the way out, so that none that a kill can end outlives the
// run (PR_SET_PDEATHSIG does the same from the kernel's side). A child is forgotten before it is reaped, so that
// the handler never kills a number that another process may have taken since. Beyond kMeasuringChildren at a
// time the kernel's side alone remains.
inline constexpr int kMeasuringChildren = 32;
void NoteMeasuringChild(pid_t pid);
void ForgetMeasuringChild(pid_t pid);

}  // namespace brim::linuxpc
