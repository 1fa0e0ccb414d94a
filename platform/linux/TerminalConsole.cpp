#include "platform/linux/TerminalConsole.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/linux/TerminalKeyTable.h"

namespace brim::linuxpc {

namespace {

constexpr std::string_view kCursorQuery = "\x1b[6n";

}  // namespace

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
    : video_(video),
      options_(std::move(options)),
      renderer_(RendererOptions{options_.environment.depth, options_.environment.utf8,
                                options_.environment.eraseCharacters}) {
  storesAtStart_ = storesAtDump_ = video_.StoreCount();
  terminal_ = isatty(options_.inputFd) == 1 && isatty(options_.outputFd) == 1;
  if (!terminal_) return;
  mode_ = std::make_unique<TerminalMode>(options_.inputFd);
  if (!mode_->Saved()) {
    terminal_ = false;
    return;
  }
  if (options_.handleSignals) {
    signals_ = std::make_unique<TerminalSignals>(options_.inputFd, options_.outputFd, mode_->SavedSettings());
  }
  TakeTerminalSize();
}

void TerminalConsole::TakeTerminal() {
  // Not at construction: a run that never reads, asks or draws (/N, --version) leaves the line settings alone.
  if (taken_) return;
  taken_ = true;
  if (signals_) signals_->SetSettingsTaken();
  mode_->Enter();
}

TerminalConsole::~TerminalConsole() {
  if (terminal_ && !ended_) GiveBack();
  signals_.reset();
  mode_.reset();
}

std::uint16_t TerminalConsole::Segment() const {
  return options_.environment.colour ? kColourSegment : kMonoSegment;
}

// ---- BIOS and ports ---------------------------------------------------------------------

BiosCursor TerminalConsole::GetCursorPosition(std::uint8_t) {
  EnsureStartCursor();
  return {static_cast<std::uint8_t>(cursor_.row - 1), static_cast<std::uint8_t>(cursor_.column - 1)};
}

DisplayCombination TerminalConsole::ReadDisplayCombination() {
  return {0x1A, static_cast<std::uint8_t>(options_.environment.colour ? 8 : 7)};
}

EgaInformation TerminalConsole::GetEgaInformation() {
  // An EGA answers, with switch settings that pass the test (bits 1 and 2 not both set).
  return {0x00, static_cast<std::uint8_t>(options_.environment.colour ? 0 : 1), 0x09};
}

std::uint8_t TerminalConsole::CrtPortLowByte() { return options_.environment.colour ? 0xD4 : 0xB4; }

std::uint8_t TerminalConsole::In(std::uint16_t port) {
  if (port == kMonoStatusPort) return 0x00;  // constant: no Hercules card
  // The CGA status alternates between drawing and retrace, so that a retrace wait ends at its next read.
  if (port == kCgaStatusPort) return (cgaReads_++ & 1) ? 0x01 : 0x00;
  return 0xFF;
}

// ---- cursor and screen -------------------------------------------------------------------

void TerminalConsole::PlaceCursor(std::uint8_t row, std::uint8_t column) {
  PlaceCursor(row, column, cursor_.visible);
}

void TerminalConsole::PlaceCursor(std::uint8_t row, std::uint8_t column, bool visible) {
  // Once the program has placed the cursor, a start position read later does not move it.
  placed_ = true;
  cursor_.row = std::clamp<int>(row, 1, kPageRows);
  cursor_.column = std::clamp<int>(column, 1, kPageColumns);
  cursor_.visible = visible;
}

CursorPosition TerminalConsole::ReadCursor() {
  EnsureStartCursor();
  return {static_cast<std::uint8_t>(cursor_.row), static_cast<std::uint8_t>(cursor_.column)};
}

void TerminalConsole::ClearScreen() {
  const std::uint16_t segment = Segment();
  for (std::uint32_t offset = 0; offset < kPageCells * 2; offset += 2) {
    video_.WriteCell(segment, offset, kBlankCell);
  }
  placed_ = true;
  cursor_.row = 1;
  cursor_.column = 1;
  cleared_ = true;
  clearedSinceDump_ = true;
  if (terminal_) renderer_.RequestClear();
}

void TerminalConsole::EnsureStartCursor() {
  if (startKnown_) return;
  startKnown_ = true;
  if (!terminal_ || inputClosed_) return;
  TakeTerminal();  // the answer must come without echo and without waiting for Enter
  WriteAll(options_.outputFd, kCursorQuery);
  const Clock::time_point deadline = Clock::now() + options_.cursorReportWait;
  cursorReportPending_ = true;
  while (cursorReportPending_ && !inputClosed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd in{options_.inputFd, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(left)) <= 0) continue;
    ReadAvailable();  // takes the answer off the input; keys typed ahead stay there
  }
  // A terminal that does not answer leaves the cursor at row 1, column 1; a late answer is still dropped,
  // unused: it tells where the cursor stood before anything since.
  cursorReportLate_ = cursorReportPending_;
}

bool TerminalConsole::TakeCursorReport() {
  // The answer may come after keys typed ahead: the input is walked key by key, and the keys stay in it.
  for (std::size_t start = 0; start < input_.size();) {
    const KeyDecode decoded = DecodeKey(std::span(input_).subspan(start), true);
    if (decoded.status != Decoded::Found) return false;
    if (!decoded.cursorReport) {
      start += decoded.consumed;
      continue;
    }
    const auto first = input_.begin() + static_cast<std::ptrdiff_t>(start);
    input_.erase(first, first + static_cast<std::ptrdiff_t>(decoded.consumed));
    cursorReportPending_ = false;
    if (cursorReportLate_) return true;
    const CursorReport report = *decoded.cursorReport;
    renderer_.SetTerminalCursor(report.row, report.column);
    startCursor_.row = std::clamp(report.row, 1, kPageRows);
    startCursor_.column = std::clamp(report.column, 1, kPageColumns);
    if (!placed_) {
      cursor_.row = startCursor_.row;
      cursor_.column = startCursor_.column;
    }
    return true;
  }
  return false;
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
  if (cursorReportPending_) TakeCursorReport();
}

KeyString TerminalConsole::PollKey() {
  if (!terminal_) {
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
  if (!terminal_ || inputClosed_) return;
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
  const bool drawn = video_.StoreCount() != storesAtStart_ || cleared_;
  const bool cursorChanged = cursor_.row != startCursor_.row || cursor_.column != startCursor_.column ||
                             cursor_.visible != startCursor_.visible;
  std::string out;
  // Until the program draws or moves the cursor, the terminal is left exactly as it was.
  if (drawn || cursorChanged) renderer_.Flush(out, ReadPage0(video_, Segment()), drawn, cursor_);
  out += extra;
  if (out.empty()) return;
  TakeTerminal();  // keys typed while the screen is drawn are not echoed into it
  // Marked before the write: a signal in the middle of it may already find the cursor hidden.
  sent_ = true;
  if (signals_) signals_->SetRestoreNeeded(true);
  WriteAll(options_.outputFd, out);
}

void TerminalConsole::Bell() {
  if (terminal_) Flush("\a");
}

void TerminalConsole::DumpIfDrawn() {
  if (video_.StoreCount() == storesAtDump_ && !clearedSinceDump_) return;
  storesAtDump_ = video_.StoreCount();
  clearedSinceDump_ = false;
  WriteAll(options_.outputFd, PageAsText(ReadPage0(video_, Segment()), options_.environment.utf8));
}

void TerminalConsole::ShowScreen() {
  if (terminal_) {
    Flush();
  } else {
    DumpIfDrawn();
  }
}

void TerminalConsole::WriteOutput(const std::string& text) { WriteAll(options_.outputFd, text); }

void TerminalConsole::WriteError(const std::string& text) { WriteAll(options_.errorFd, text); }

void TerminalConsole::EndProgram() {
  if (ended_) return;
  ended_ = true;
  if (!terminal_) {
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
    if (!out.empty()) WriteAll(options_.outputFd, out);
  }
  if (signals_) signals_->SetRestoreNeeded(false);
  if (mode_) mode_->Restore();
}

void TerminalConsole::WriteAll(int fd, std::string_view bytes) {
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
    return;  // the output is gone; nothing sensible is left to do with the rest
  }
}

}  // namespace brim::linuxpc
