#pragma once
// Page 0 on a real terminal: the renderer keeps a copy of what the terminal shows and turns every flush into
// the few cursor moves, style changes and characters that bring the terminal up to date.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/VideoMemory.h"
#include "platform/linux/terminal/TerminalSgr.h"

namespace brim::linuxpc {

// Page 0 cell by cell, row by row, character in the low byte.
using PageCells = std::array<std::uint16_t, kPageCells>;

PageCells ReadPage0(const VideoMemory& video, std::uint16_t segment);

// Page 0 as plain text for a run without a terminal: one line per row, trailing blanks and trailing blank rows
// dropped, so that a blank page gives an empty string.
std::string PageAsText(const PageCells& page, bool utf8);

// The bytes of text's first columns characters, for text cut or wrapped to a width (UTF-8: a character is its lead
// byte and the bytes that continue it).
std::size_t BytesOfColumns(std::string_view text, int columns);

struct RendererOptions {
  ColourDepth depth = ColourDepth::Ansi16;
  bool utf8 = true;
  // Runs of blanks may be erased with ECH instead of written out (every terminal but the oldest VTs): those in
  // the default background always, those in a colour where the terminal erases in the current one (bce).
  bool eraseCharacters = true;
  bool backColourErase = false;
};

struct TerminalCursor {
  int row = 1;  // from 1
  int column = 1;
  bool visible = true;
  // Where it stood when the program started (row and column then unused): given back with restore-cursor, ESC 8,
  // from the save-cursor, ESC 7, that the console sends ahead of the first drawing.
  bool atStart = false;
};

class TerminalRenderer {
 public:
  explicit TerminalRenderer(RendererOptions options);

  // The terminal's colours, character set and ECH, once they are known; before anything is drawn.
  void SetOptions(RendererOptions options) { options_ = options; }

  // The terminal's size; the whole page is drawn again at the next flush. On a terminal larger than the page the
  // first drawing, and the one after a change of size or a resume, clears it first, so that nothing but the
  // page is left on it.
  void SetSize(int rows, int columns);
  int Rows() const { return rows_; }
  // The terminal's contents, style and cursor are no longer known (after a resume): all is drawn again.
  void ForgetTerminal();
  // The next flush first clears the terminal in its default colours.
  void RequestClear();

  // Appends to out what brings the terminal to show cursor and, when drawCells, the cells of page.
  void Flush(std::string& out, const PageCells& page, bool drawCells, const TerminalCursor& cursor);
  // Appends what clears the terminal in its default colours and writes lines there from the top, as plain text
  // cut to its width and height, instead of the page; the terminal is then forgotten, so that the next Flush
  // draws the page anew.
  void ShowLines(std::string& out, const std::vector<std::string>& lines);
  // Appends what gives the terminal back: its default style and a visible cursor, where they were changed.
  void Release(std::string& out);
  // Appends what erases the drawing in the terminal's default colours (the colours reset first, so that no blank
  // keeps a drawing colour) and gives back a visible cursor; toStart: the cursor first goes back to where it
  // stood at the start, unless it is there.
  void EraseAndRelease(std::string& out, bool toStart);
  // Appends what leaves the drawing standing and gives the terminal back below it: the default style, the cursor
  // at the start of the line below the last row that shows text (the terminal scrolls by a line when that is
  // its last row), what lies below erased in the default colours, and a visible cursor.
  void ReleaseBelowText(std::string& out);
  // The last row of the terminal whose cells show text as far as the renderer knows them; 0 for none.
  int LastTextRow() const;

 private:
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;

  std::uint16_t TargetCell(const PageCells& page, int row, int column, int overlayFrom, int overlayTo) const;
  // The terminal shows cell as it shows the one it holds (shown): the same, or blanks that look alike.
  bool ShowsAlike(std::uint32_t shown, std::uint16_t cell) const;
  // A blank in style may be erased with ECH rather than written.
  bool CanErase(const SgrStyle& style) const;
  void DrawRow(std::string& out, const PageCells& page, int row, int overlayFrom, int overlayTo);
  void MoveTo(std::string& out, int row, int column);
  void ChangeStyle(std::string& out, const SgrStyle& style);
  std::size_t GlyphBytes(std::uint8_t character) const;
  void AppendGlyph(std::string& out, std::uint8_t character) const;

  RendererOptions options_;
  int rows_ = kPageRows;
  int columns_ = kPageColumns;
  bool shownKnown_ = false;
  // The terminal beyond the page's area is known to be blank: cleared since the last change of size or resume.
  bool outsideKnown_ = false;
  bool cursorKnown_ = false;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool cursorVisible_ = true;
  bool visibilityKnown_ = true;  // a terminal starts with its cursor shown
  bool styleKnown_ = false;
  SgrStyle style_;
  bool pendingClear_ = false;
  // The terminal's cursor has not moved since the program started. Its place is then not known (cursorKnown_), so
  // the first move or drawing goes through MoveTo, which ends it.
  bool atStart_ = true;
  // What the terminal shows in the page's area, kUnknown where it is not known; all unknown while !shownKnown_
  // (filled at the first flush, so that a console that never draws never touches its pages). Last, so that the
  // fields every run sets share a page with what comes before.
  std::array<std::uint32_t, kPageRows * kPageColumns> shown_;
};

}  // namespace brim::linuxpc
