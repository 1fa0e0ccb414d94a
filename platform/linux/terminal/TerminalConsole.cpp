#include "platform/linux/terminal/TerminalConsole.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>


namespace brim::linuxpc {

std::string TypedCommandTailOf(const std::vector<std::string>& arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  MakeTypedCommandTail(tail);
  return tail;
}

std::string CommandTailOf(const std::vector<std::string>& arguments) {
  std::string tail = TypedCommandTailOf(arguments);
  MakeCommandTail(tail);
  return tail;
}

std::string ProgramNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.empty() ? std::string("BRIMWARN.EXE") : std::string(name);
}

TerminalConsole::TerminalConsole(VideoMemory& video, TerminalConsoleOptions options)
    : video_(video),
      options_(std::move(options)),
      session_(options_.inputFd, options_.outputFd, options_.handleSignals),
      keys_(options_.inputFd, options_.escapeWait) {
  video_.TakeStored();  // what was stored before the console existed is no drawing of its run
  // Nothing more until the terminal is described: a run that never draws or reads (the silent check, /N) costs no
  // question of its descriptors, no signal handlers, no line settings and no size.
}

TerminalConsole::~TerminalConsole() {
  if (!ended_) GiveBack();
}

// The locale alone decides it, so the text of /N and the help never has terminfo read for it. Derived once: it is
// asked for every drive line.
Charset TerminalConsole::OutputCharset() {
  if (!charset_) {
    const bool utf8 = environment_ ? environment_->utf8 : options_.describe(false).utf8;
    charset_ = utf8 ? Charset::Utf8 : Charset::Ascii;
  }
  return *charset_;
}

const TerminalEnvironment& TerminalConsole::Environment() {
  if (environment_) return *environment_;
  terminal_ = isatty(options_.inputFd) == 1 && isatty(options_.outputFd) == 1;
  environment_ = options_.describe(terminal_);
  adapter_ = AdapterOf(*environment_);
  ApplyRendererOptions();
  // Nothing is taken yet: the screen goes out as text.
  if (terminal_ && !environment_->cursorAddressing) terminal_ = false;
  return *environment_;
}

void TerminalConsole::ApplyRendererOptions() {
  const TerminalEnvironment& e = *environment_;
  flusher_.SetOptions(RendererOptions{.depth = monochrome_ ? ColourDepth::Monochrome : e.depth,
                                      .utf8 = e.utf8,
                                      .eraseCharacters = e.eraseCharacters,
                                      .backColourErase = e.backColourErase});
}

void TerminalConsole::ShowAsMonochrome() {
  monochrome_ = true;
  if (environment_) ApplyRendererOptions();
}

ScreenSize TerminalConsole::Size() {
  if (!OnTerminal()) return {};
  return session_.Size();
}

int TerminalConsole::DrawingRows() const {
  if (roomAsked_) return requestRows_;
  // The size the page was drawn at, as the renderer has it: no question to the terminal at every flush.
  return flusher_.Drawn() ? std::min(flusher_.Rows(), kPageRows) : 0;
}

namespace {

// What the terminal shows instead of the page while it is too small to hold it, cut to its width.
std::vector<std::string> RoomRequest(ScreenSize size) {
  std::vector<std::string> lines = {
      "BRIMWARN needs a terminal of at least " + std::to_string(kLeastScreen.columns) + " x " +
          std::to_string(kLeastScreen.rows) + ".",
      "This one is " + std::to_string(size.columns) + " x " + std::to_string(size.rows) + ".",
      "Make it larger, or press Ctrl-C to end.",
  };
  for (std::string& line : lines) {
    if (line.size() > static_cast<std::size_t>(size.columns)) line.resize(static_cast<std::size_t>(size.columns));
  }
  if (lines.size() > static_cast<std::size_t>(size.rows)) lines.resize(static_cast<std::size_t>(size.rows));
  return lines;
}

// The report's words wrapped to the terminal's width (at a blank where the line has one), as many of them as its
// height leaves beside the last line (the request for a key), which is always in sight.
std::vector<std::string> WordsToFit(const std::vector<std::string>& words, ScreenSize size) {
  const auto wrap = [&](std::string_view line, std::vector<std::string>& into) {
    do {
      std::size_t bytes = BytesOfColumns(line, size.columns);
      std::size_t next = bytes;
      if (bytes < line.size()) {
        const std::size_t blank = line.rfind(' ', bytes);
        if (blank != std::string_view::npos && blank > 0) {
          bytes = blank;
          next = blank + 1;
        }
      }
      into.emplace_back(line.substr(0, bytes));
      line.remove_prefix(next);
    } while (!line.empty());
  };
  std::vector<std::string> lines;
  std::vector<std::string> last;
  for (std::size_t i = 0; i < words.size(); ++i) wrap(words[i], i + 1 < words.size() ? lines : last);
  const std::size_t rows = static_cast<std::size_t>(std::max(size.rows, 1));
  if (last.size() > rows) last.erase(last.begin(), last.end() - static_cast<std::ptrdiff_t>(rows));
  if (lines.size() + last.size() > rows) lines.resize(rows - last.size());
  lines.insert(lines.end(), last.begin(), last.end());
  return lines;
}

}  // namespace

bool TerminalConsole::AwaitingRoom() {
  if (!needWholePage_ && smallWords_.empty()) return false;
  const ScreenSize size = Size();
  if (HoldsPage(size)) {
    if (roomAsked_) {
      // The renderer forgot the terminal when the request went out: all is drawn anew, at the size it has now
      // (which the resize signal may not have told yet).
      flusher_.SetSize(size.rows, size.columns);
      roomAsked_ = false;
    }
    return false;
  }
  if (!roomAsked_ || !(size == roomAskedAt_)) {
    const std::vector<std::string> lines = needWholePage_ ? RoomRequest(size) : WordsToFit(smallWords_, size);
    std::string out;
    flusher_.ShowInstead(out, lines);
    roomAsked_ = true;
    roomAskedAt_ = size;
    requestRows_ = static_cast<int>(lines.size());
    Sending();
    WriteOut(out);
  }
  return true;
}

void TerminalConsole::WordsWhileSmall(std::vector<std::string> lines) {
  smallWords_ = std::move(lines);
  // Withdrawn: the page is drawn at the next flush, whatever the size (the renderer forgot the terminal when the
  // words went out).
  if (smallWords_.empty() && !needWholePage_) roomAsked_ = false;
}

const EmulatedAdapter& TerminalConsole::Adapter() {
  Environment();
  return adapter_;
}

bool TerminalConsole::OnTerminal() {
  Environment();
  return terminal_;
}

void TerminalConsole::NoteStores() {
  if (video_.TakeStored()) flusher_.PageChanged();
}

void TerminalConsole::Take() {
  // Not at construction: a run that never reads or draws (/N, --version) leaves the line settings alone.
  const TerminalEnvironment& environment = Environment();
  if (!session_.Take(environment.leaveAlternateScreen)) return;
  // A drawing that waits for a key is made on the alternate screen where the terminal has one (and the handlers
  // can leave it on every way out), so that the end gives the earlier screen back.
  if (environment.HasAlternateScreen() && session_.CanLeaveAlternate()) {
    flusher_.UseAlternateScreen(environment.enterAlternateScreen, environment.leaveAlternateScreen);
  }
  const ScreenSize size = session_.Size();
  flusher_.SetSize(size.rows, size.columns);
}

void TerminalConsole::ApplySignalEvents() {
  const SignalEvents events = session_.TakeEvents();
  if (events.resumed) {
    // The shell has had the terminal: everything is drawn anew (on the alternate screen again, where Ctrl-Z
    // left it), or the lines for a small terminal shown again.
    flusher_.Resumed();
    roomAsked_ = false;
  }
  if (events.resized || events.resumed) {
    const ScreenSize size = session_.Size();
    flusher_.SetSize(size.rows, size.columns);
  }
}

// ---- cursor and screen -------------------------------------------------------------------

void TerminalConsole::PlaceCursor(std::uint8_t row, std::uint8_t column) {
  PlaceCursor(row, column, flusher_.CursorVisible());
}

void TerminalConsole::PlaceCursor(std::uint8_t row, std::uint8_t column, bool visible) {
  flusher_.PlaceCursor(row, column, visible);
}

// The terminal is never asked: its answer might come after the program has ended, into the shell.
CursorPosition TerminalConsole::ReadCursor() { return flusher_.Cursor(); }

void TerminalConsole::ClearScreen() {
  const std::uint16_t segment = Segment();
  for (std::uint32_t offset = 0; offset < kPageCells * 2; offset += 2) {
    video_.WriteCell(segment, offset, kBlankCell);
  }
  flusher_.Cleared();
}

// ---- keyboard ----------------------------------------------------------------------------

KeyString TerminalConsole::PollKey() {
  if (!OnTerminal()) {
    WriteTextIfChanged();
    return "\r";
  }
  if (keys_.Closed()) return "\r";
  Take();
  ApplySignalEvents();
  if (AwaitingRoom() && needWholePage_) {
    // Keys typed at a screen that cannot be seen would act unseen: they are read and dropped.
    if (!keys_.ReadAvailable()) session_.HangUp();
    while (!keys_.Next(TerminalKeyReader::Clock::now()).empty()) {
    }
    return {};
  }
  // The report's words stand in for the page: the key that ends the report is taken there as well.
  if (!roomAsked_) Flush();
  // The terminal hung up: as with SIGHUP, the program ends with the terminal given back.
  if (!keys_.ReadAvailable()) session_.HangUp();
  const std::uint64_t takenBefore = keys_.Taken();
  KeyString key = keys_.Next(TerminalKeyReader::Clock::now());
  if (!key.empty()) lastKeyTypedAhead_ = takenBefore < typedAheadEnd_;
  return key;
}

void TerminalConsole::WaitForInput() {
  if (!OnTerminal() || keys_.Closed()) return;
  Take();
  ApplySignalEvents();
  if (!AwaitingRoom()) Flush();
  // With no key pending: sleep until a byte or a signal arrives.
  const std::optional<int> bound = keys_.WaitBound(TerminalKeyReader::Clock::now());
  if (!bound) return;
  std::array<pollfd, 2> fds{{{options_.inputFd, POLLIN, 0}, {session_.EventFd(), POLLIN, 0}}};
  poll(fds.data(), fds.size(), *bound);
}

// ---- output ------------------------------------------------------------------------------

void TerminalConsole::Flush(std::string_view extra) {
  NoteStores();
  if (!flusher_.Pending() && extra.empty()) return;
  Take();  // its size first; and keys typed while the screen is drawn are not echoed into it
  std::string out;
  flusher_.Flush(out, video_, Segment());  // nothing while nothing is pending
  out += extra;
  Sending();
  WriteOut(out);
}

void TerminalConsole::Sending() { session_.Sending(DrawingRows(), flusher_.Ending()); }

void TerminalConsole::Bell() {
  if (OnTerminal()) Flush("\a");
}

void TerminalConsole::WriteTextIfChanged() {
  NoteStores();
  const std::optional<std::string> text = flusher_.TakeText(video_, Segment(), Environment().utf8);
  if (text) WriteOut(*text);
}

void TerminalConsole::ShowScreen() {
  if (OnTerminal()) {
    Flush();
  } else {
    WriteTextIfChanged();
  }
}

void TerminalConsole::WriteOutput(const std::string& text) { WriteOut(text); }

void TerminalConsole::EndProgram() {
  if (ended_) return;
  ended_ = true;
  NoteStores();
  if (!environment_ && !flusher_.Drawn()) {
    // Nothing asked of the terminal and nothing to show (/N, the help): its description is never read.
    GiveBack();
    return;
  }
  if (!OnTerminal()) {
    WriteTextIfChanged();
    return;
  }
  ApplySignalEvents();
  Flush();
  GiveBack();
}

void TerminalConsole::GiveBack() {
  // Nothing taken and nothing sent (the silent check, /N): nothing to give back, and no signal to hold.
  if (!session_.Taken() && !session_.Sent()) return;
  // From here the terminal is given back by this alone: a handler giving it back again would erase the earlier
  // screen that leaving the alternate one has brought back.
  const HeldTerminalSignals held;
  if (session_.Sent()) {
    std::string out;
    flusher_.Release(out);
    if (!out.empty()) WriteOut(out);
  }
  session_.GiveBack();
}

namespace {

// Writes all of bytes to fd; the reason when that fails, "short write" where the system gives none.
std::optional<std::string> WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd out{fd, POLLOUT, 0};
      poll(&out, 1, 1000);
      continue;
    }
    return n < 0 ? std::string(std::strerror(errno)) : std::string("short write");
  }
  return std::nullopt;
}

}  // namespace

void TerminalConsole::WriteOut(std::string_view bytes) {
  if (!bytes.empty() && session_.Taken()) {
    // Every byte of input that is waiting now was typed before what goes out could be seen.
    int unread = 0;
    if (ioctl(options_.inputFd, FIONREAD, &unread) != 0 || unread < 0) unread = 0;
    typedAheadEnd_ = keys_.Taken() + keys_.Buffered() + static_cast<std::uint64_t>(unread);
  }
  std::optional<std::string> fault = Write(options_.outputFd, bytes);
  if (fault && !outputFault_) outputFault_ = std::move(fault);
}

void TerminalConsole::WriteError(const std::string& text) {
  // Standard error is where a fault is told: when that fails too, nothing is left to tell it on.
  Write(options_.errorFd, text);
}

std::optional<std::string> TerminalConsole::Write(int fd, std::string_view bytes) {
  // A reader that went away (`brimwarn /? | head -1`, a monitoring agent that gave up) is a write error like any
  // other, said with its status (under /N: UNKNOWN), not an end by SIGPIPE with status 141. Settled before the
  // first byte goes out, so that a run that writes nothing (the silent check) pays nothing for it.
  if (!bytes.empty() && !brokenPipeIgnored_) {
    std::signal(SIGPIPE, SIG_IGN);
    brokenPipeIgnored_ = true;
  }
  return WriteAll(fd, bytes);
}

}  // namespace brim::linuxpc
