#include "platform/linux/terminal/TerminalRenderer.h"

#include <algorithm>

#include "platform/linux/terminal/TerminalCp437.h"

namespace brim::linuxpc {

namespace {

// 00h and FFh look like a blank; comparing them as one saves redrawing what does not change on screen.
std::uint16_t Normalised(std::uint16_t cell) {
  const std::uint8_t ch = cell & 0xFF;
  if (ch == 0x00 || ch == 0xFF) return static_cast<std::uint16_t>((cell & 0xFF00) | 0x20);
  return cell;
}

bool IsBlank(std::uint16_t cell) { return (Normalised(cell) & 0xFF) == 0x20; }

std::size_t Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

void AppendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) out += std::to_string(n);
  out += final;
}

}  // namespace

PageCells ReadPage0(const VideoMemory& video, std::uint16_t segment) {
  PageCells page{};
  for (int i = 0; i < kPageCells; ++i) {
    page[i] = video.ReadCell(segment, static_cast<std::uint32_t>(i * 2));
  }
  return page;
}

std::string PageAsText(const PageCells& page, bool utf8) {
  std::string text;
  std::size_t pendingNewlines = 0;  // blank rows are written only when a row with text follows
  for (int r = 0; r < kPageRows; ++r) {
    int last = kPageColumns - 1;
    while (last >= 0 && IsBlank(page[r * kPageColumns + last])) --last;
    if (last < 0) {
      ++pendingNewlines;
      continue;
    }
    text.append(pendingNewlines, '\n');
    pendingNewlines = 0;
    for (int c = 0; c <= last; ++c) {
      const std::uint8_t ch = page[r * kPageColumns + c] & 0xFF;
      if (utf8) {
        text += Cp437ToUtf8(ch);
      } else {
        text += Cp437ToAscii(ch);
      }
    }
    text += '\n';
  }
  return text;
}

std::size_t BytesOfColumns(std::string_view text, int columns) {
  std::size_t i = 0;
  for (int shown = 0; i < text.size(); ++i) {
    const bool continues = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    if (!continues && shown++ == columns) break;
  }
  return i;
}

TerminalRenderer::TerminalRenderer(RendererOptions options) : options_(options) {}

void TerminalRenderer::SetSize(int rows, int columns) {
  rows_ = std::max(rows, 1);
  columns_ = std::max(columns, 1);
  shownKnown_ = false;
  cursorKnown_ = false;
}

void TerminalRenderer::ForgetTerminal() {
  shownKnown_ = false;
  atStart_ = false;
  cursorKnown_ = false;
  styleKnown_ = false;
  visibilityKnown_ = false;
}

void TerminalRenderer::RequestClear() { pendingClear_ = true; }

std::size_t TerminalRenderer::GlyphBytes(std::uint8_t character) const {
  return options_.utf8 ? Cp437ToUtf8(character).size() : 1;
}

void TerminalRenderer::AppendGlyph(std::string& out, std::uint8_t character) const {
  if (options_.utf8) {
    out += Cp437ToUtf8(character);
  } else {
    out += Cp437ToAscii(character);
  }
}

void TerminalRenderer::ChangeStyle(std::string& out, const SgrStyle& style) {
  if (styleKnown_) {
    AppendStyleChange(out, style_, style);
  } else {
    AppendStyle(out, style);
  }
  style_ = style;
  styleKnown_ = true;
}

void TerminalRenderer::MoveTo(std::string& out, int row, int column) {
  if (cursorKnown_ && cursorRow_ == row && cursorColumn_ == column) return;
  atStart_ = false;
  // The absolute move always works; relative ones are shorter when the cursor's place is known.
  std::string best = "\x1b[";
  if (row != 1 || column != 1) best += std::to_string(row);
  if (column != 1) best += ';' + std::to_string(column);
  best += 'H';
  if (cursorKnown_) {
    auto columnFix = [&](std::string prefix, int fromColumn) {
      if (column > fromColumn) {
        AppendCsi(prefix, column - fromColumn, 'C');
      } else if (column < fromColumn) {
        std::string back = prefix;
        AppendCsi(back, fromColumn - column, 'D');
        prefix += '\r';
        if (column > 1) AppendCsi(prefix, column - 1, 'C');
        if (back.size() < prefix.size()) prefix = back;
      }
      return prefix;
    };
    std::string candidate;
    if (row == cursorRow_) {
      candidate = columnFix("", cursorColumn_);
    } else if (row == cursorRow_ + 1 && cursorRow_ < rows_) {
      candidate = columnFix("\r\n", 1);  // a line feed above the last row never scrolls
    } else if (row > cursorRow_) {
      std::string down;
      AppendCsi(down, row - cursorRow_, 'B');
      candidate = columnFix(down, cursorColumn_);
    }
    if (!candidate.empty() && candidate.size() < best.size()) best = candidate;
  }
  out += best;
  cursorRow_ = row;
  cursorColumn_ = column;
  cursorKnown_ = true;
}

std::uint16_t TerminalRenderer::TargetCell(const PageCells& page, int row, int column, int overlayFrom,
                                           int overlayTo) const {
  if (row == rows_ && rows_ == kPageRows - 1 && column >= overlayFrom && column <= overlayTo) {
    return Normalised(page[(kPageRows - 1) * kPageColumns + column - 1]);
  }
  return Normalised(page[(row - 1) * kPageColumns + column - 1]);
}

bool TerminalRenderer::ShowsAlike(std::uint32_t shown, std::uint16_t cell) const {
  if (shown == cell) return true;
  if (shown == kUnknown || !IsBlank(static_cast<std::uint16_t>(shown)) || !IsBlank(cell)) return false;
  return BlanksAlike(StyleOfAttribute(static_cast<std::uint8_t>(shown >> 8), options_.depth),
                     StyleOfAttribute(static_cast<std::uint8_t>(cell >> 8), options_.depth));
}

bool TerminalRenderer::CanErase(const SgrStyle& style) const {
  return options_.eraseCharacters && BlanksAlike(style, style) &&
         (options_.backColourErase || style.background == SgrColour{});
}

void TerminalRenderer::DrawRow(std::string& out, const PageCells& page, int row, int overlayFrom, int overlayTo) {
  const int width = std::min(columns_, kPageColumns);
  std::array<std::uint16_t, kPageColumns> target{};
  std::array<SgrStyle, kPageColumns> styles{};
  std::array<bool, kPageColumns> changed{};
  int last = -1;
  for (int c = 0; c < width; ++c) {
    target[c] = TargetCell(page, row, c + 1, overlayFrom, overlayTo);
    styles[c] = StyleOfAttribute(static_cast<std::uint8_t>(target[c] >> 8), options_.depth);
    changed[c] = !ShowsAlike(shown_[(row - 1) * kPageColumns + c], target[c]);
    if (changed[c]) last = c;
  }
  int c = 0;
  while (c <= last) {
    if (!changed[c]) {
      ++c;
      continue;
    }
    // A segment runs from c to its end e; short gaps of unchanged cells are written over rather than skipped,
    // when writing them costs fewer bytes than a cursor move.
    int e = c;
    for (;;) {
      int next = e + 1;
      while (next <= last && !changed[next]) ++next;
      if (next > last) break;
      const int gap = next - e - 1;
      std::size_t rewrite = 0;
      for (int g = e + 1; g < next; ++g) {
        rewrite += GlyphBytes(target[g] & 0xFF);
        if ((target[g] >> 8) != (target[g - 1] >> 8)) rewrite += 8;
      }
      if (gap > 0 && rewrite > 3 + Digits(gap)) break;
      e = next;
    }
    MoveTo(out, row, c + 1);
    int i = c;
    while (i <= e) {
      const bool blank = IsBlank(target[i]);
      // Only the background shows on a blank: it goes out in the style the terminal has, with the background
      // changed where it differs, so that blanks that share a background need no change of colour at all.
      SgrStyle style = styles[i];
      if (blank && styleKnown_) {
        SgrStyle kept = style_;
        kept.background = styles[i].background;
        if (BlanksAlike(kept, styles[i])) style = kept;
      }
      // A run of blanks that look alike is erased in one step (the cursor stays), when that is shorter.
      int run = i;
      if (blank && CanErase(style)) {
        while (run <= e && IsBlank(target[run]) && BlanksAlike(style, styles[run])) ++run;
      }
      const int length = run - i;
      const bool atEnd = run > e;
      if (length >= (atEnd ? 5 : 12)) {
        ChangeStyle(out, style);
        AppendCsi(out, length, 'X');
        for (int k = i; k < run; ++k) shown_[(row - 1) * kPageColumns + k] = target[k];
        i = run;
        if (!atEnd) MoveTo(out, row, i + 1);  // MoveTo knows the cursor still stands at the run's start
        continue;
      }
      ChangeStyle(out, style);
      AppendGlyph(out, target[i] & 0xFF);
      shown_[(row - 1) * kPageColumns + i] = target[i];
      ++cursorColumn_;
      // Writing into the terminal's last column leaves the cursor waiting to wrap: its place is not known.
      if (i + 1 >= columns_) cursorKnown_ = false;
      ++i;
    }
    c = e + 1;
  }
}

void TerminalRenderer::Flush(std::string& out, const PageCells& page, bool drawCells, const TerminalCursor& cursor) {
  if (!shownKnown_) {
    shown_.fill(kUnknown);
    shownKnown_ = true;
    outsideKnown_ = false;
  }
  if (drawCells && !outsideKnown_) {
    // Old text beside or below the page would stand beside the drawing.
    if (rows_ > kPageRows || columns_ > kPageColumns) pendingClear_ = true;
    outsideKnown_ = true;
  }
  if (pendingClear_) {
    ChangeStyle(out, SgrStyle{});  // the clear fills with the terminal's default colours
    out += "\x1b[2J";
    atStart_ = false;  // some terminals home the cursor
    for (int r = 0; r < kPageRows; ++r) {
      for (int c = 0; c < kPageColumns; ++c) shown_[r * kPageColumns + c] = kBlankCell;
    }
    pendingClear_ = false;
  }
  if (drawCells) {
    // On an 80 x 24 terminal the stretch of row 25 from its first to its last non-blank cell covers row 24,
    // so that the report's prompt stays in sight.
    int overlayFrom = kPageColumns + 1;
    int overlayTo = 0;
    for (int c = 1; c <= kPageColumns; ++c) {
      if (!IsBlank(page[(kPageRows - 1) * kPageColumns + c - 1])) {
        overlayFrom = std::min(overlayFrom, c);
        overlayTo = c;
      }
    }
    const int height = std::min(rows_, kPageRows);
    for (int r = 1; r <= height; ++r) DrawRow(out, page, r, overlayFrom, overlayTo);
  }
  if (cursor.atStart) {
    if (!atStart_) {
      // Restore-cursor also puts back the style saved with the place: neither is known from here on.
      out += "\x1b" "8";
      atStart_ = true;
      cursorKnown_ = false;
      styleKnown_ = false;
    }
  } else {
    const int row = std::clamp(cursor.row, 1, std::min(rows_, kPageRows));
    const int column = std::clamp(cursor.column, 1, std::min(columns_, kPageColumns));
    MoveTo(out, row, column);
  }
  if (!visibilityKnown_ || cursor.visible != cursorVisible_) {
    out += cursor.visible ? "\x1b[?25h" : "\x1b[?25l";
    cursorVisible_ = cursor.visible;
    visibilityKnown_ = true;
  }
}

void TerminalRenderer::ShowLines(std::string& out, const std::vector<std::string>& lines) {
  ChangeStyle(out, SgrStyle{});
  out += "\x1b[2J\x1b[H";
  const std::size_t height = std::min(lines.size(), static_cast<std::size_t>(rows_));
  for (std::size_t i = 0; i < height; ++i) {
    if (i > 0) out += "\r\n";
    out.append(lines[i], 0, BytesOfColumns(lines[i], columns_));
  }
  ForgetTerminal();
  styleKnown_ = true;  // still the default: only the page's cells and the cursor are to be drawn anew
}

void TerminalRenderer::Release(std::string& out) {
  if (!styleKnown_ || !(style_ == SgrStyle{})) {
    out += "\x1b[m";
    style_ = SgrStyle{};
    styleKnown_ = true;
  }
  if (!visibilityKnown_ || !cursorVisible_) {
    out += "\x1b[?25h";
    cursorVisible_ = true;
    visibilityKnown_ = true;
  }
}

void TerminalRenderer::EraseAndRelease(std::string& out, bool toStart) {
  if (toStart && !atStart_) {
    out += "\x1b" "8";
    atStart_ = true;
    styleKnown_ = false;  // restore-cursor brings back the style saved with the place
  }
  if (!styleKnown_ || !(style_ == SgrStyle{})) {
    out += "\x1b[m";
    style_ = SgrStyle{};
    styleKnown_ = true;
  }
  out += "\x1b[2J";
  if (shownKnown_) shown_.fill(kBlankCell);
  Release(out);  // the cursor shown again
}

int TerminalRenderer::LastTextRow() const {
  if (!shownKnown_) return 0;
  for (int r = std::min(rows_, kPageRows); r >= 1; --r) {
    for (int c = 0; c < kPageColumns; ++c) {
      const std::uint32_t cell = shown_[(r - 1) * kPageColumns + c];
      if (cell != kUnknown && !IsBlank(static_cast<std::uint16_t>(cell))) return r;
    }
  }
  return 0;
}

void TerminalRenderer::ReleaseBelowText(std::string& out) {
  // The default colours first: the line feed that may scroll and the erase below both fill in the current ones.
  Release(out);
  const int last = LastTextRow();
  if (last < rows_) {
    MoveTo(out, last + 1, 1);
    out += "\x1b[J";
  } else {
    MoveTo(out, rows_, 1);
    out += "\r\n";
    cursorKnown_ = false;
  }
}

}  // namespace brim::linuxpc
