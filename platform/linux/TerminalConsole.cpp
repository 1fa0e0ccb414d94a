#include "platform/linux/TerminalConsole.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/linux/TerminalKeyTable.h"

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

TerminalConsole::TerminalConsole(VideoMemory& video, TerminalConsoleOptions options)
    : video_(video), options_(std::move(options)), renderer_(RendererOptions{}) {
  storesAtStart_ = storesAtDump_ = video_.StoreCount();
  // Nothing more until the terminal is taken: a run that never draws or reads (the silent check, /N) costs no
  // signal handlers, no line settings and no size.
  terminal_ = isatty(options_.inputFd) == 1 && isatty(options_.outputFd) == 1;
}

// The locale alone decides it, so the text of /N and the help never has terminfo read for it.
Charset TerminalConsole::OutputCharset() {
  const bool utf8 = environment_ ? environment_->utf8 : options_.describe(false).utf8;
  return utf8 ? Charset::Utf8 : Charset::Ascii;
}

const TerminalEnvironment& TerminalConsole::Environment() {
  if (environment_) return *environment_;
  environment_ = options_.describe(terminal_);
  adapter_ = AdapterOf(*environment_);
  renderer_.SetOptions(RendererOptions{environment_->depth, environment_->utf8, environment_->eraseCharacters});
  // Nothing is taken yet: the screen goes out as text.
  if (terminal_ && !environment_->cursorAddressing) terminal_ = false;
  return *environment_;
}

const EmulatedAdapter& TerminalConsole::Adapter() {
  Environment();
  return adapter_;
}

bool TerminalConsole::OnTerminal() {
  Environment();
  return terminal_;
}

bool TerminalConsole::Drawn() const { return video_.StoreCount() != storesAtStart_ || cleared_; }

void TerminalConsole::TakeTerminal() {
  // Not at construction: a run that never reads or draws (/N, --version) leaves the line settings alone.
  if (taken_) return;
  taken_ = true;
  mode_ = std::make_unique<TerminalMode>(options_.inputFd);
  if (options_.handleSignals && mode_->Saved()) {
    signals_ = std::make_unique<TerminalSignals>(options_.inputFd, options_.outputFd, mode_->SavedSettings());
    signals_->SetSettingsTaken();
  }
  TakeTerminalSize();
  mode_->Enter();
}

TerminalConsole::~TerminalConsole() {
  if (terminal_ && !ended_) GiveBack();
  signals_.reset();
  mode_.reset();
}

// ---- BIOS and ports ---------------------------------------------------------------------

BiosCursor TerminalConsole::GetCursorPosition(std::uint8_t) {
  return {static_cast<std::uint8_t>(cursor_.row - 1), static_cast<std::uint8_t>(cursor_.column - 1)};
}

std::uint8_t TerminalConsole::In(std::uint16_t port) {
  if (port == kMonoStatusPort) return Adapter().monoStatus;  // constant: no Hercules card
  // The CGA status alternates between drawing and retrace, so that a retrace wait ends at its next read.
  if (port == kCgaStatusPort) return (cgaReads_++ & 1) ? 0x01 : 0x00;
  return 0xFF;
}

// ---- cursor and screen -------------------------------------------------------------------

void TerminalConsole::PlaceCursor(std::uint8_t row, std::uint8_t column) {
  PlaceCursor(row, column, cursor_.visible);
}

void TerminalConsole::PlaceCursor(std::uint8_t row, std::uint8_t column, bool visible) {
  cursor_.visible = visible;
  cursor_.atStart = row == kStartCursor.row && column == kStartCursor.column;
  cursor_.row = cursor_.atStart ? 1 : std::clamp<int>(row, 1, kPageRows);
  cursor_.column = cursor_.atStart ? 1 : std::clamp<int>(column, 1, kPageColumns);
}

CursorPosition TerminalConsole::ReadCursor() {
  // The terminal is never asked: its answer might come after the program has ended, into the shell.
  if (cursor_.atStart) return kStartCursor;
  return {static_cast<std::uint8_t>(cursor_.row), static_cast<std::uint8_t>(cursor_.column)};
}

void TerminalConsole::ClearScreen() {
  const std::uint16_t segment = Segment();
  for (std::uint32_t offset = 0; offset < kPageCells * 2; offset += 2) {
    video_.WriteCell(segment, offset, kBlankCell);
  }
  cursor_.row = 1;
  cursor_.column = 1;
  cursor_.atStart = false;
  cleared_ = true;
  clearedSinceDump_ = true;
  if (terminal_) renderer_.RequestClear();
}

// ---- keyboard ----------------------------------------------------------------------------

void TerminalConsole::ReadAvailable() {
  std::array<std::uint8_t, 256> buffer{};
  for (;;) {
    pollfd in{options_.inputFd, POLLIN, 0};
    const int ready = poll(&in, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (in.revents & POLLIN) {
      const ssize_t n = read(options_.inputFd, buffer.data(), buffer.size());
      if (n > 0) {
        input_.insert(input_.end(), buffer.begin(), buffer.begin() + n);
        lastInput_ = Clock::now();
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    }
    // The terminal hung up: as with SIGHUP, the program ends with the terminal given back.
    inputClosed_ = true;
    if (signals_) signals_->HangUp();
    break;
  }
}

KeyString TerminalConsole::PollKey() {
  if (!OnTerminal()) {
    DumpIfDrawn();
    return "\r";
  }
  if (inputClosed_) return "\r";
  TakeTerminal();
  HandleSignalEvents();
  Flush();
  ReadAvailable();
  if (input_.empty()) return {};
  const bool quiet = Clock::now() - lastInput_ >= options_.escapeWait;
  const KeyDecode decoded = DecodeKey(input_, !quiet);
  if (decoded.status != Decoded::Found) return {};
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
  return decoded.key;
}

void TerminalConsole::WaitForInput() {
  if (!OnTerminal() || inputClosed_) return;
  TakeTerminal();
  HandleSignalEvents();
  Flush();
  int timeout = -1;  // no key pending: sleep until a byte or a signal arrives
  if (!input_.empty()) {
    if (DecodeKey(input_, true).status == Decoded::Found) return;
    // Part of a sequence: wait for its rest, but no longer than the pause that makes a lone ESC the Esc key.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        options_.escapeWait - (Clock::now() - lastInput_));
    if (left.count() <= 0) return;
    timeout = static_cast<int>(left.count()) + 1;
  }
  std::array<pollfd, 2> fds{{{options_.inputFd, POLLIN, 0}, {signals_ ? signals_->EventFd() : -1, POLLIN, 0}}};
  poll(fds.data(), fds.size(), timeout);
}

void TerminalConsole::HandleSignalEvents() {
  if (!signals_) return;
  const SignalEvents events = signals_->TakeEvents();
  if (events.resumed && taken_) {
    // Back from Ctrl-Z: the shell has had the terminal; take it again and draw everything anew.
    mode_->Enter();
    renderer_.ForgetTerminal();
  }
  if (events.resized || events.resumed) TakeTerminalSize();
}

void TerminalConsole::TakeTerminalSize() {
  winsize size{};
  if (ioctl(options_.outputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    renderer_.SetSize(size.ws_row, size.ws_col);
  } else {
    renderer_.SetSize(kPageRows, kPageColumns);
  }
}

// ---- output ------------------------------------------------------------------------------

void TerminalConsole::Flush(std::string_view extra) {
  const bool drawn = Drawn();
  const bool cursorChanged = !cursor_.atStart || !cursor_.visible;
  std::string out;
  // Until the program draws or moves the cursor, the terminal is left exactly as it was.
  if (drawn || cursorChanged) {
    TakeTerminal();  // its size first; and keys typed while the screen is drawn are not echoed into it
    if (!startSaved_) {
      out += "\x1b" "7";  // the start position, for the restore where the program puts the cursor back
      startSaved_ = true;
    }
    renderer_.Flush(out, ReadPage0(video_, Segment()), drawn, cursor_);
  }
  out += extra;
  if (out.empty()) return;
  TakeTerminal();  // keys typed while the screen is drawn are not echoed into it
  // Marked before the write: a signal in the middle of it may already find the cursor hidden.
  sent_ = true;
  if (signals_) signals_->SetRestoreNeeded(true);
  WriteOut(out);
}

void TerminalConsole::Bell() {
  if (OnTerminal()) Flush("\a");
}

void TerminalConsole::DumpIfDrawn() {
  if (video_.StoreCount() == storesAtDump_ && !clearedSinceDump_) return;
  storesAtDump_ = video_.StoreCount();
  clearedSinceDump_ = false;
  const PageCells page = ReadPage0(video_, Segment());
  WriteOut(PageAsText(page, Environment().utf8));
}

void TerminalConsole::ShowScreen() {
  if (OnTerminal()) {
    Flush();
  } else {
    DumpIfDrawn();
  }
}

void TerminalConsole::WriteOutput(const std::string& text) { WriteOut(text); }

void TerminalConsole::EndProgram() {
  if (ended_) return;
  ended_ = true;
  if (!environment_ && !Drawn()) {
    // Nothing asked of the terminal and nothing to show (/N, the help): its description is never read.
    GiveBack();
    return;
  }
  if (!OnTerminal()) {
    DumpIfDrawn();
    return;
  }
  HandleSignalEvents();
  Flush();
  GiveBack();
}

void TerminalConsole::GiveBack() {
  if (sent_) {
    std::string out;
    renderer_.Release(out);
    if (!out.empty()) WriteOut(out);
  }
  if (signals_) signals_->SetRestoreNeeded(false);
  if (mode_) mode_->Restore();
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
  std::optional<std::string> fault = WriteAll(options_.outputFd, bytes);
  if (fault && !outputFault_) outputFault_ = std::move(fault);
}

void TerminalConsole::WriteError(const std::string& text) {
  // Standard error is where a fault is told: when that fails too, nothing is left to tell it on.
  WriteAll(options_.errorFd, text);
}

}  // namespace brim::linuxpc
