/*
 * Feed splits the bytes into control characters, escape sequences and glyphs, and hands the last
 * two to Escape and Put. Put stamps the current style on the cell under the cursor, so what Sgr
 * sets affects later glyphs and erasures, not cells already drawn. Cells, cursor, style and
 * pending wrap carry over from one Feed to the next, but an unfinished sequence does not, so a
 * call must end on a sequence boundary. What the model cannot interpret lands in a list for the
 * test to inspect.
 */
#pragma once
// A small terminal for the tests: it interprets what the renderer sends (cursor moves, erases, styles, UTF-8
// text, the pending wrap at the last column and scrolling at the bottom) so that a test can read back what a
// person would see.
#include <string>
#include <vector>

#include "platform/linux/terminal/TerminalSgr.h"

namespace brim::linuxpc::testing_terminal {

struct ModelCell {
  std::string glyph = "?";  // what the terminal held before the program: never drawn by it
  SgrStyle style;
};

class ScreenModel {
 public:
  ScreenModel(int rows, int columns) : rows_(rows), columns_(columns), cells_(rows * columns) {}

  // Whether erasing fills with the current background (bce, as xterm does) or with the default one.
  bool backColourErase = true;

  int row = 1;
  int column = 1;
  bool cursorVisible = true;
  int scrolls = 0;
  int bells = 0;
  std::vector<std::string> unknown;  // sequences this model does not know

  // The cells lose what they showed (as after a resize); the style and the cursor stay.
  void LoseCells() {
    for (ModelCell& c : cells_) c = ModelCell{};
  }

  // Rows and columns count from 1 and are not checked: with 80 columns, At(2, 3) reads index 82.
  const ModelCell& At(int r, int c) const { return cells_[(r - 1) * columns_ + (c - 1)]; }

  void Feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char b = bytes[i];
      if (b == 0x1B) {
        i = Escape(bytes, i);
      } else if (b == '\r') {
        column = 1;
        pendingWrap_ = false;
        ++i;
      } else if (b == '\n') {
        LineFeed();
        pendingWrap_ = false;
        ++i;
      } else if (b == '\a') {
        ++bells;
        ++i;
      } else if (b < 0x20) {
        unknown.push_back(std::string(1, static_cast<char>(b)));
        ++i;
      } else {
        // The lead byte alone gives the length, so the input must be valid UTF-8: E2 95 90 is
        // taken as one glyph of three bytes, and it fills one cell.
        std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        Put(bytes.substr(i, length));
        i += length;
      }
    }
  }

 private:
  // Leaves the column alone, since Put sets it before a wrap. At the bottom the first row drops
  // out, and the row that comes in holds undrawn "?" cells, not blanks.
  void LineFeed() {
    if (row < rows_) {
      ++row;
      return;
    }
    ++scrolls;
    cells_.erase(cells_.begin(), cells_.begin() + columns_);
    cells_.resize(rows_ * columns_);
  }

  void Put(const std::string& glyph) {
    // A glyph in the last column leaves the cursor there; only the next one wraps. So filling the
    // bottom right cell does not scroll by itself.
    if (pendingWrap_) {
      column = 1;
      LineFeed();
      pendingWrap_ = false;
    }
    cells_[(row - 1) * columns_ + (column - 1)] = ModelCell{glyph, style_};
    if (column == columns_) {
      pendingWrap_ = true;
    } else {
      ++column;
    }
  }

  static std::vector<int> Numbers(const std::string& params) {
    std::vector<int> n;
    std::string part;
    // The added ';' flushes the last number, so even empty parameters give one entry, -1, and n[0]
    // always exists. "5;;3" gives 5, -1, 3; a '?' is dropped.
    for (char c : params + ';') {
      if (c == ';') {
        n.push_back(part.empty() ? -1 : std::stoi(part));
        part.clear();
      } else if (c >= '0' && c <= '9') {
        part += c;
      }
    }
    return n;
  }

  void Sgr(const std::vector<int>& n) {
    for (std::size_t k = 0; k < n.size(); ++k) {
      const int p = n[k] < 0 ? 0 : n[k];
      auto ansi = [](int v) {
        return SgrColour{.kind = SgrColour::Kind::Ansi, .value = static_cast<std::uint32_t>(v)};
      };
      if (p == 0) style_ = SgrStyle{};
      else if (p == 1) style_.bold = true;
      else if (p == 2) style_.dim = true;
      else if (p == 22) style_.bold = style_.dim = false;
      else if (p == 4 || p == 24) style_.underline = p == 4;
      else if (p == 5 || p == 25) style_.blink = p == 5;
      else if (p == 7 || p == 27) style_.reverse = p == 7;
      else if (p == 8 || p == 28) style_.hidden = p == 8;
      else if (p >= 30 && p <= 37) style_.foreground = ansi(p - 30);
      else if (p >= 90 && p <= 97) style_.foreground = ansi(p - 90 + 8);
      else if (p == 39) style_.foreground = SgrColour{};
      else if (p >= 40 && p <= 47) style_.background = ansi(p - 40);
      else if (p >= 100 && p <= 107) style_.background = ansi(p - 100 + 8);
      else if (p == 49) style_.background = SgrColour{};
      else if ((p == 38 || p == 48) && k + 2 < n.size() && n[k + 1] == 5) {
        (p == 38 ? style_.foreground : style_.background) =
            SgrColour{.kind = SgrColour::Kind::Indexed, .value = static_cast<std::uint32_t>(n[k + 2])};
        // Steps over the colour's own parameters: in 38;5;196;1 the next one read is the 1, bold.
        // Without this the 5 would turn on blink.
        k += 2;
      } else if ((p == 38 || p == 48) && k + 4 < n.size() && n[k + 1] == 2) {
        const SgrColour rgb{.kind = SgrColour::Kind::Rgb,
                            .value = static_cast<std::uint32_t>((n[k + 2] << 16) | (n[k + 3] << 8) | n[k + 4])};
        (p == 38 ? style_.foreground : style_.background) = rgb;
        k += 4;
      } else {
        unknown.push_back("SGR " + std::to_string(p));
      }
    }
  }

  std::size_t Escape(const std::string& bytes, std::size_t i) {
    if (i + 1 < bytes.size() && (bytes[i + 1] == '7' || bytes[i + 1] == '8')) {
      // Save-cursor and restore-cursor: the place and the style.
      if (bytes[i + 1] == '7') {
        savedRow_ = row;
        savedColumn_ = column;
        savedStyle_ = style_;
      } else {
        row = savedRow_;
        column = savedColumn_;
        style_ = savedStyle_;
        pendingWrap_ = false;
      }
      return i + 2;
    }
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      unknown.push_back("ESC");
      // Only the ESC is dropped; the bytes after it are read as ordinary input.
      return i + 1;
    }
    std::size_t j = i + 2;
    std::string params;
    while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?')) params += bytes[j++];
    if (j >= bytes.size()) {
      unknown.push_back("cut CSI");
      return j;
    }
    const char final = bytes[j];
    const std::vector<int> n = Numbers(params);
    // A missing count or 0 means 1, so ESC[A and ESC[0A both move up one row.
    const int n0 = n[0] < 1 ? 1 : n[0];
    // Styles, erasing in place and mode switches keep a pending wrap, so a colour change after a
    // full row does not stop the next glyph from wrapping; other sequences cancel it.
    if (final != 'm') pendingWrap_ = pendingWrap_ && (final == 'X' || final == 'h' || final == 'l');
    switch (final) {
      case 'H':
        row = std::min(n0, rows_);
        column = std::min(n.size() > 1 && n[1] > 0 ? n[1] : 1, columns_);
        break;
      case 'A': row = std::max(1, row - n0); break;
      case 'B': row = std::min(rows_, row + n0); break;
      case 'C': column = std::min(columns_, column + n0); break;
      case 'D': column = std::max(1, column - n0); break;
      case 'X':
        // Stops at the right edge and leaves the cursor: at column 78 of 80, a count of 10 erases
        // three cells.
        for (int k = 0; k < n0 && column + k <= columns_; ++k) cells_[(row - 1) * columns_ + column - 1 + k] = Erased();
        break;
      case 'J':
        if (n[0] == 2) {
          for (ModelCell& c : cells_) c = Erased();
        } else {
          unknown.push_back("J" + params);
        }
        break;
      case 'm': Sgr(n); break;
      case 'h':
      case 'l':
        // Compares the raw text because Numbers would make "?25" and "25" alike.
        if (params == "?25") cursorVisible = final == 'h';
        else unknown.push_back(params + final);
        break;
      default: unknown.push_back(params + final);
    }
    return j + 1;
  }

  // Takes at most the background from the current style; underline, reverse and the rest do not
  // reach erased cells.
  ModelCell Erased() const {
    return ModelCell{
        " ", SgrStyle{.foreground = SgrColour{}, .background = backColourErase ? style_.background : SgrColour{}}};
  }

  int rows_;
  int columns_;
  std::vector<ModelCell> cells_;
  SgrStyle style_;
  bool pendingWrap_ = false;
  int savedRow_ = 1;
  int savedColumn_ = 1;
  SgrStyle savedStyle_;
};

}  // namespace brim::linuxpc::testing_terminal
