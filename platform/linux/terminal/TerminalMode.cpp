#include "platform/linux/terminal/TerminalMode.h"

namespace brim::linuxpc {

TerminalMode::TerminalMode(int fd) : fd_(fd) { saved_ = tcgetattr(fd_, &original_) == 0; }

TerminalMode::~TerminalMode() { Restore(); }

void TerminalMode::Enter() {
  if (!saved_) return;
  termios raw = original_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_lflag |= ISIG;  // Ctrl-C still ends the program, Ctrl-Z still stops it
  // CR stays CR, so that Enter is told from Ctrl-J by what the terminal sends, not by the line discipline.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  // No output flow control: a stray Ctrl-S would otherwise freeze every write of the program, including the
  // restore that a signal handler sends on the way out. Ctrl-S and Ctrl-Q then come in as ordinary keys.
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed ahead before the program started are kept.
  if (tcsetattr(fd_, TCSANOW, &raw) == 0) entered_ = true;
}

void TerminalMode::Restore() {
  if (!entered_) return;
  tcsetattr(fd_, TCSANOW, &original_);
  entered_ = false;
}

}  // namespace brim::linuxpc
