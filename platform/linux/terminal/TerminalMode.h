#pragma once
// The terminal's line settings: saved once, switched to key-at-a-time input, given back on every way out.
#include <termios.h>

namespace brim::linuxpc {

class TerminalMode {
 public:
  // Saves the settings of fd; Saved() is false when fd is not a terminal.
  explicit TerminalMode(int fd);
  ~TerminalMode();
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  bool Saved() const { return saved_; }
  const termios& SavedSettings() const { return original_; }
  // Non-canonical input without echo and without output flow control, one byte at a time and no waiting in read;
  // the signal keys stay on.
  void Enter();
  // The settings as they were found; harmless when nothing was changed.
  void Restore();

 private:
  int fd_ = -1;
  bool saved_ = false;
  bool entered_ = false;
  termios original_{};
};

}  // namespace brim::linuxpc
