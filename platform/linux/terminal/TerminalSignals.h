#pragma once
// The signals that concern the terminal: the ones that end the program (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, and the
// SIGABRT of an exception that nobody catches) give the terminal back before the default action ends it; Ctrl-Z gives it back before stopping; resume and resize are
// passed to the console through a pipe, so that it takes the terminal again with a full redraw.
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>

namespace brim::linuxpc {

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
  // The rows of the terminal that the drawing takes, from the top (0: nothing drawn). The restore text then
  // puts the cursor at the start of the line below them, so that "Stopped" and the shell's prompt come under
  // the drawing (at the bottom of the terminal the drawing scrolls up by a line).
  void SetDrawingRows(int rows);
  // From now on the handlers put the saved line settings back: the program has changed them.
  void SetSettingsTaken();
  // The terminal's input has ended: the terminal is given back and the program ends as on SIGHUP, also where
  // SIGHUP is ignored, since no key can come any more and a wait for one would never end.
  void HangUp();
  // The raw settings to take again on resume are applied by the console, not by a handler.

  static constexpr std::string_view kRestoreText = "\x1b[m\x1b[?25h";
  // The restore text of a drawing of rows rows, as the handlers write it.
  static std::string RestoreText(int rows);
};

// Measuring children that the ending handlers kill on the way out, so that none that a kill can end outlives the
// run (PR_SET_PDEATHSIG does the same from the kernel's side). A child is forgotten before it is reaped, so that
// the handler never kills a number that another process may have taken since. Beyond kMeasuringChildren at a
// time the kernel's side alone remains.
inline constexpr int kMeasuringChildren = 32;
void NoteMeasuringChild(pid_t pid);
void ForgetMeasuringChild(pid_t pid);

}  // namespace brim::linuxpc
