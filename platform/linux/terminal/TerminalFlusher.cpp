#include "platform/linux/terminal/TerminalFlusher.h"

#include <algorithm>
#include <utility>

namespace brim::linuxpc {

TerminalFlusher::TerminalFlusher() : renderer_(RendererOptions{}) {}

void TerminalFlusher::PageChanged() {
  drawn_ = true;
  changedSinceText_ = true;
}

void TerminalFlusher::Cleared() {
  PageChanged();
  cursor_.row = 1;
  cursor_.column = 1;
  cursor_.atStart = false;
  renderer_.RequestClear();
}

void TerminalFlusher::PlaceCursor(std::uint8_t row, std::uint8_t column, bool visible) {
  cursor_.visible = visible;
  cursor_.atStart = row == kStartCursor.row && column == kStartCursor.column;
  cursor_.row = cursor_.atStart ? 1 : std::clamp<int>(row, 1, kPageRows);
  cursor_.column = cursor_.atStart ? 1 : std::clamp<int>(column, 1, kPageColumns);
}

CursorPosition TerminalFlusher::Cursor() const {
  if (cursor_.atStart) return kStartCursor;
  return {static_cast<std::uint8_t>(cursor_.row), static_cast<std::uint8_t>(cursor_.column)};
}

bool TerminalFlusher::Pending() const { return drawn_ || !cursor_.atStart || !cursor_.visible; }

void TerminalFlusher::UseAlternateScreen(std::string enter, std::string leave) {
  enterAlternate_ = std::move(enter);
  leaveAlternate_ = std::move(leave);
}

void TerminalFlusher::KeepDrawing() {
  keepDrawing_ = true;
  // Drawn inside a run on the alternate screen (setup's Run BRIMWARN, when the program file has gone): the
  // screen that stays is drawn anew on the terminal's own screen, which leaving the alternate one gives back.
  if (onAlternate_) leaveAlternateFirst_ = true;
}

void TerminalFlusher::Resumed() {
  renderer_.ForgetTerminal();
  if (!onAlternate_) return;
  // Ctrl-Z left the alternate screen: the next flush enters it again and keeps the start where the shell has left
  // the cursor since, which is where leaving it at the end puts the cursor back.
  onAlternate_ = false;
  startSaved_ = false;
}

DrawingEnd TerminalFlusher::Ending() const {
  if (onAlternate_) return DrawingEnd::LeavesAlternate;
  if (keepDrawing_ || !drawn_ || !startSaved_) return DrawingEnd::Kept;
  return DrawingEnd::Erased;
}

void TerminalFlusher::SaveStart(std::string& out) {
  if (startSaved_) return;
  if (!keepDrawing_ && !enterAlternate_.empty() && !leaveAlternate_.empty()) {
    out += enterAlternate_;
    onAlternate_ = true;
  }
  out += "\x1b" "7";  // the start position, for the restore where the program puts the cursor back
  startSaved_ = true;
}

void TerminalFlusher::Release(std::string& out) {
  switch (Ending()) {
    case DrawingEnd::Kept:
      if (keepDrawing_ && drawn_ && startSaved_) {
        renderer_.ReleaseBelowText(out);
      } else {
        renderer_.Release(out);
      }
      return;
    case DrawingEnd::Erased:
      renderer_.EraseAndRelease(out, true);
      return;
    case DrawingEnd::LeavesAlternate:
      // Back at the start first: a terminal that ignores the alternate screen is left with its cursor there too.
      renderer_.EraseAndRelease(out, true);
      out += leaveAlternate_;
      onAlternate_ = false;
      return;
  }
}

void TerminalFlusher::Flush(std::string& out, const VideoMemory& video, std::uint16_t segment) {
  if (!Pending()) return;
  if (leaveAlternateFirst_) {
    renderer_.EraseAndRelease(out, false);
    out += leaveAlternate_;
    renderer_.ForgetTerminal();
    onAlternate_ = false;
    startSaved_ = false;
    leaveAlternateFirst_ = false;
  }
  SaveStart(out);
  renderer_.Flush(out, ReadPage0(video, segment), drawn_, cursor_);
}

void TerminalFlusher::ShowInstead(std::string& out, const std::vector<std::string>& lines) {
  SaveStart(out);
  renderer_.ShowLines(out, lines);
}

std::optional<std::string> TerminalFlusher::TakeText(const VideoMemory& video, std::uint16_t segment, bool utf8) {
  if (!changedSinceText_) return std::nullopt;
  changedSinceText_ = false;
  return PageAsText(ReadPage0(video, segment), utf8);
}

}  // namespace brim::linuxpc
