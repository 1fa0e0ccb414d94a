#pragma once
// A pseudo-terminal for the tests of the Linux terminal side: the test is the terminal on the master side, the
// code under test has the slave side. Both are closed when the pair goes; a side closed early is set to -1.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace brim::testing {

struct PseudoTerminalPair {
  // A terminal of rows x columns; a side the system refused is -1.
  PseudoTerminalPair(unsigned short rows, unsigned short columns) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    winsize size{rows, columns, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
  }
  ~PseudoTerminalPair() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  PseudoTerminalPair(const PseudoTerminalPair&) = delete;
  PseudoTerminalPair& operator=(const PseudoTerminalPair&) = delete;

  int master = -1;
  int slave = -1;
};

}  // namespace brim::testing
