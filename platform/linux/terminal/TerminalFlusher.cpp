#include "platform/linux/terminal/TerminalFlusher.h"

#include <algorithm>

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

void TerminalFlusher::SaveStart(std::string& out) {
  if (startSaved_) return;
  out += "\x1b" "7";  // the start position, for the restore where the program puts the cursor back
  startSaved_ = true;
}

void TerminalFlusher::Flush(std::string& out, const VideoMemory& video, std::uint16_t segment) {
  if (!Pending()) return;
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
