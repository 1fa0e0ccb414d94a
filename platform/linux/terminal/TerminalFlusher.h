#pragma once
// What page 0 and the cursor should look like against what has been shown: the flusher is told when the page
// changed and where the cursor goes, and turns that into what a flush sends (through the renderer, on a terminal)
// or into the page as plain text (without one). It never watches the page itself, and never writes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/VideoMemory.h"
#include "platform/linux/terminal/TerminalRenderer.h"
#include "platform/linux/terminal/TerminalSignals.h"

namespace brim::linuxpc {

class TerminalFlusher {
 public:
  TerminalFlusher();

  // The terminal's colours, character set and ECH, once they are known; before anything is drawn.
  void SetOptions(RendererOptions options) { renderer_.SetOptions(options); }
  // The terminal's size; a change means the whole page is drawn again at the next flush.
  void SetSize(int rows, int columns) { renderer_.SetSize(rows, columns); }
  // The rows of the terminal as last set: those the page is drawn on.
  int Rows() const { return renderer_.Rows(); }
  // The terminal's contents, style and cursor are no longer known (after a resume): all is drawn again.
  void ForgetTerminal() { renderer_.ForgetTerminal(); }
  // Back from Ctrl-Z, which left the alternate screen: all is drawn again, on the alternate screen entered anew.
  void Resumed();

  // The terminal's alternate screen (smcup and rmcup): the first flush enters it, ahead of the save-cursor, and
  // the end leaves it, which gives the earlier screen back. Until the first flush; without, the drawing is made
  // on the terminal's screen itself and erased at the end.
  void UseAlternateScreen(std::string enter, std::string leave);
  // The drawing ends the run by itself and is to be read after it: made on the terminal's screen itself (the next
  // flush leaves the alternate screen first, where the run is on it), and it stays at the end, with the shell's
  // line below its last line of text.
  void KeepDrawing();
  // How the drawing on the terminal goes at the end, as the signal handlers are to give it back.
  DrawingEnd Ending() const;

  // Something was stored on the page.
  void PageChanged();
  // The page was cleared: changed, and the terminal is cleared in its default colours at the next flush.
  void Cleared();

  // The program's cursor (row 1-25, column 1-80, clamped), or kStartCursor for where the terminal's stood at the
  // start. A cleared screen puts it at row 1, column 1.
  void PlaceCursor(std::uint8_t row, std::uint8_t column, bool visible);
  bool CursorVisible() const { return cursor_.visible; }
  // Where the program's cursor stands, from 1; or kStartCursor.
  CursorPosition Cursor() const;

  // The page was changed (or cleared) since the start.
  bool Drawn() const { return drawn_; }
  // A flush has something to bring: a drawing, or a cursor moved away from the start or hidden. Until then the
  // terminal is left exactly as it was.
  bool Pending() const;
  // Appends what brings the terminal to show the page (read from video at segment) and the cursor; the first time,
  // the save-cursor ahead of it that keeps the start position. Nothing while nothing is Pending.
  void Flush(std::string& out, const VideoMemory& video, std::uint16_t segment);
  // Appends what shows lines (plain text, each cut to the terminal's width) on a cleared terminal instead of the
  // page, ahead of it the save-cursor if it has not gone out; the page is drawn anew at the next Flush.
  void ShowInstead(std::string& out, const std::vector<std::string>& lines);
  // Appends what gives the terminal back at the end: its default style and a visible cursor; and a drawing erased
  // in the terminal's default colours, with the cursor where it stood at the start, or the alternate screen left;
  // or a drawing that is kept, with the cursor on the line below its text.
  void Release(std::string& out);

  // Without a terminal: the page as plain text when it changed since the last time it was taken.
  std::optional<std::string> TakeText(const VideoMemory& video, std::uint16_t segment, bool utf8);

 private:
  void SaveStart(std::string& out);

  // At the start where the terminal's cursor stood.
  TerminalCursor cursor_{1, 1, true, true};
  bool drawn_ = false;
  bool changedSinceText_ = false;
  bool startSaved_ = false;  // the save-cursor has gone out, ahead of the first drawing
  bool keepDrawing_ = false;
  std::string enterAlternate_;
  std::string leaveAlternate_;
  bool onAlternate_ = false;  // entered and not left
  bool leaveAlternateFirst_ = false;  // a drawing that stays began on the alternate screen
  // Last, with the copy of the page at its own end: a run that never draws writes none of its pages.
  TerminalRenderer renderer_;
};

}  // namespace brim::linuxpc
