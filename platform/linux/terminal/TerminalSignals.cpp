#include "platform/linux/terminal/TerminalSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/linux/EndingSignals.h"

namespace brim::linuxpc {

namespace {

constexpr std::size_t kLeaveRoom = 64;
// The longest text a handler writes: the erase and restore, the move below a drawing, the rmcup.
constexpr std::size_t kTextRoom = 48 + kLeaveRoom;

// A signal handler can reach only static storage; this is the one place the program keeps any. Everything
// in it is written before the handlers are installed, or is a sig_atomic_t.
struct HandlerState {
  int terminalFd = -1;
  int outputFd = -1;
  int pipeRead = -1;
  int pipeWrite = -1;
  termios saved{};
  volatile sig_atomic_t restoreNeeded = 0;
  volatile sig_atomic_t settingsTaken = 0;
  volatile sig_atomic_t drawingRows = 0;
  volatile sig_atomic_t drawingEnd = static_cast<int>(DrawingEnd::Kept);
  char leaveAlternate[kLeaveRoom] = {};
  std::size_t leaveAlternateLength = 0;
  volatile sig_atomic_t measuringChildren[kMeasuringChildren] = {};  // pids; 0 for a free place
};
HandlerState handlerState;

constexpr std::array<int, 3> kEventSignals = {SIGTSTP, SIGCONT, SIGWINCH};

struct SavedActions {
  std::array<struct sigaction, kEndingSignals.size()> ending{};
  std::array<struct sigaction, kEventSignals.size()> events{};
};
SavedActions previousActions;

// Only async-signal-safe calls from here on: write, fcntl, tcflow, tcsetattr, sigaction, sigprocmask, raise, kill.

// Writes what the output takes at once and gives up on the rest: a handler that waited on a terminal that does
// not read (output stopped, a full pseudo-terminal nobody drains) would keep the program from ending. The flag
// belongs to the open file that the shell shares, so it is put back at once.
void WriteWithoutWaiting(int fd, std::string_view text) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  if ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags);
}

// Appends text to buffer at n, without allocating.
void Append(char (&buffer)[kTextRoom], std::size_t& n, std::string_view text) {
  for (const char c : text) {
    if (n < kTextRoom) buffer[n++] = c;
  }
}

// What gives the terminal back with a drawing of rows rows on it that ends so (stopping: for Ctrl-Z, when only the
// alternate screen is left and any other drawing stays), built without allocating. Returns its length in buffer.
std::size_t BuildRestoreText(char (&buffer)[kTextRoom], int rows, DrawingEnd end, std::string_view leave,
                             bool stopping) {
  std::size_t n = 0;
  if (end == DrawingEnd::LeavesAlternate || (end == DrawingEnd::Erased && !stopping)) {
    // The cursor back where it stood at the start, also for a terminal that ignores the alternate screen (GNU
    // screen's altscreen off), which leaving it would not put back; the colours reset before the erase, so that
    // it blanks in the terminal's own and such a terminal is left clean too.
    Append(buffer, n, "\x1b" "8\x1b[m\x1b[2J\x1b[?25h");
    if (end == DrawingEnd::LeavesAlternate) Append(buffer, n, leave);
    return n;
  }
  Append(buffer, n, TerminalSignals::kRestoreText);
  if (rows <= 0) return n;
  Append(buffer, n, "\x1b[");
  char digits[12];
  std::size_t count = 0;
  for (int r = rows; r > 0 && count < sizeof digits; r /= 10) digits[count++] = static_cast<char>('0' + r % 10);
  while (count > 0) Append(buffer, n, std::string_view(&digits[--count], 1));
  Append(buffer, n, ";1H\r\n");
  return n;
}

void GiveBack(bool stopping) {
  const int savedErrno = errno;
  if (handlerState.restoreNeeded) {
    // Output stopped by the terminal's flow control (a Ctrl-S from before the program took the terminal, or
    // from another program on it) would swallow the restore text.
    tcflow(handlerState.outputFd, TCOON);
    char text[kTextRoom];
    const std::size_t length =
        BuildRestoreText(text, handlerState.drawingRows, static_cast<DrawingEnd>(handlerState.drawingEnd),
                         std::string_view(handlerState.leaveAlternate, handlerState.leaveAlternateLength), stopping);
    WriteWithoutWaiting(handlerState.outputFd, std::string_view(text, length));
    // While stopped the terminal is the shell's: what was drawn is sent again after the resume, and only then
    // is there anything to give back again.
    if (stopping) handlerState.restoreNeeded = 0;
  }
  // Settings the program never changed are left as they are: somebody else may have changed them since.
  if (handlerState.settingsTaken) tcsetattr(handlerState.terminalFd, TCSANOW, &handlerState.saved);
  errno = savedErrno;
}

void Post(char event) {
  ssize_t ignored = write(handlerState.pipeWrite, &event, 1);
  (void)ignored;
}

void RaiseWithDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // the default action happens here
}

void KillMeasuringChildren() {
  for (const volatile sig_atomic_t& pid : handlerState.measuringChildren) {
    if (pid > 0) kill(pid, SIGKILL);
  }
}

void OnEnding(int signal) {
  KillMeasuringChildren();
  GiveBack(false);
  RaiseWithDefault(signal);
}

void OnEvent(int signal);

void Install(int signal, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, previous);
}

void OnEvent(int signal) {
  const int savedErrno = errno;
  if (signal == SIGTSTP) {
    GiveBack(true);
    RaiseWithDefault(SIGTSTP);  // stops here until SIGCONT
    Install(SIGTSTP, OnEvent, nullptr);
    // The kernel drops the stop of an orphaned process group, and then no SIGCONT follows: either way the
    // console takes the terminal again.
    Post('c');
  } else if (signal == SIGCONT) {
    Post('c');
  } else {
    Post('w');
  }
  errno = savedErrno;
}

}  // namespace

TerminalSignals::TerminalSignals(int terminalFd, int outputFd, const termios& saved) {
  std::array<int, 2> fds{-1, -1};
  if (pipe2(fds.data(), O_NONBLOCK | O_CLOEXEC) != 0) fds = {-1, -1};
  handlerState.terminalFd = terminalFd;
  handlerState.outputFd = outputFd;
  handlerState.pipeRead = fds[0];
  handlerState.pipeWrite = fds[1];
  handlerState.saved = saved;
  handlerState.restoreNeeded = 0;
  handlerState.settingsTaken = 0;
  handlerState.drawingRows = 0;
  handlerState.drawingEnd = static_cast<int>(DrawingEnd::Kept);
  handlerState.leaveAlternateLength = 0;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    // A signal that the caller ignores (nohup's SIGHUP) stays ignored.
    struct sigaction current {};
    sigaction(kEndingSignals[i], nullptr, &current);
    previousActions.ending[i] = current;
    if (current.sa_handler != SIG_IGN) Install(kEndingSignals[i], OnEnding, nullptr);
  }
  for (std::size_t i = 0; i < kEventSignals.size(); ++i) {
    Install(kEventSignals[i], OnEvent, &previousActions.events[i]);
  }
}

TerminalSignals::~TerminalSignals() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) sigaction(kEndingSignals[i], &previousActions.ending[i], nullptr);
  for (std::size_t i = 0; i < kEventSignals.size(); ++i) sigaction(kEventSignals[i], &previousActions.events[i], nullptr);
  if (handlerState.pipeRead >= 0) close(handlerState.pipeRead);
  if (handlerState.pipeWrite >= 0) close(handlerState.pipeWrite);
  handlerState.pipeRead = handlerState.pipeWrite = -1;
}

int TerminalSignals::EventFd() const { return handlerState.pipeRead; }

SignalEvents TerminalSignals::TakeEvents() {
  SignalEvents events;
  if (handlerState.pipeRead < 0) return events;
  std::array<char, 64> buffer{};
  for (;;) {
    const ssize_t n = read(handlerState.pipeRead, buffer.data(), buffer.size());
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == 'c') events.resumed = true;
      if (buffer[i] == 'w') events.resized = true;
    }
  }
  return events;
}

void TerminalSignals::SetRestoreNeeded(bool needed) { handlerState.restoreNeeded = needed ? 1 : 0; }

void TerminalSignals::SetDrawingRows(int rows) { handlerState.drawingRows = rows; }

void TerminalSignals::SetDrawingEnd(DrawingEnd end) { handlerState.drawingEnd = static_cast<int>(end); }

bool TerminalSignals::SetLeaveAlternate(std::string_view text) {
  // Written while no handler reads it: only a drawing that ends by leaving the alternate screen has it read, and
  // that is set after this.
  handlerState.leaveAlternateLength = 0;
  if (text.size() > kLeaveRoom) return false;
  for (std::size_t i = 0; i < text.size(); ++i) handlerState.leaveAlternate[i] = text[i];
  handlerState.leaveAlternateLength = text.size();
  return true;
}

std::string TerminalSignals::RestoreText(int rows, DrawingEnd end, std::string_view leave, bool stopping) {
  char text[kTextRoom];
  return std::string(text, BuildRestoreText(text, rows, end, leave, stopping));
}

HeldTerminalSignals::HeldTerminalSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : kEndingSignals) sigaddset(&held, signal);
  sigaddset(&held, SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

HeldTerminalSignals::~HeldTerminalSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void TerminalSignals::SetSettingsTaken() { handlerState.settingsTaken = 1; }

void TerminalSignals::HangUp() { OnEnding(SIGHUP); }

void NoteMeasuringChild(pid_t pid) {
  for (volatile sig_atomic_t& place : handlerState.measuringChildren) {
    if (place == 0) {
      place = pid;
      return;
    }
  }
}

void ForgetMeasuringChild(pid_t pid) {
  for (volatile sig_atomic_t& place : handlerState.measuringChildren) {
    if (place == pid) place = 0;
  }
}

}  // namespace brim::linuxpc
