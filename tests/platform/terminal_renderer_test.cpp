// The renderer on a memory sink: what it sends, replayed through a small terminal model, shows page 0; each
// flush sends only what changed; styles, characters and the 80 x 24 rule as the terminal shows them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/linux/terminal/TerminalCp437.h"
#include "platform/linux/terminal/TerminalRenderer.h"
#include "tests/support/TerminalScreenModel.h"

namespace brim::linuxpc {
namespace {

using testing_terminal::ModelCell;
using testing_terminal::ScreenModel;

void Put(PageCells& page, int row, int column, std::string_view text, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    page[(row - 1) * kPageColumns + column - 1 + static_cast<int>(i)] =
        static_cast<std::uint16_t>((attribute << 8) | static_cast<std::uint8_t>(text[i]));
  }
}

PageCells Blank(std::uint8_t attribute = 0x07) {
  PageCells page;
  page.fill(static_cast<std::uint16_t>((attribute << 8) | 0x20));
  return page;
}

std::string Glyph(std::uint8_t ch, bool utf8) { return utf8 ? std::string(Cp437ToUtf8(ch)) : std::string(1, Cp437ToAscii(ch)); }

// Every cell of the terminal: the page where it is drawn; beyond it (a terminal larger than the page) blanks in
// the default colours, so that no old text stands beside the drawing.
void ExpectShows(const ScreenModel& model, const PageCells& page, int rows, int columns, const RendererOptions& o,
                 const std::string& where) {
  int overlayFrom = 81, overlayTo = 0;
  for (int c = 1; c <= 80; ++c) {
    const std::uint8_t ch = page[24 * 80 + c - 1] & 0xFF;
    if (ch != 0x20 && ch != 0 && ch != 0xFF) {
      overlayFrom = std::min(overlayFrom, c);
      overlayTo = c;
    }
  }
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const ModelCell& cell = model.At(r, c);
      if (r > 25 || c > 80) {
        ASSERT_EQ(cell.glyph, " ") << where << " old text left beside the page at " << r << "," << c;
        ASSERT_EQ(cell.style.background, SgrColour{}) << where << " coloured beside the page at " << r << "," << c;
        continue;
      }
      const int pageRow = rows == 24 && r == 24 && c >= overlayFrom && c <= overlayTo ? 25 : r;
      const std::uint16_t v = page[(pageRow - 1) * 80 + c - 1];
      ASSERT_EQ(cell.glyph, Glyph(v & 0xFF, o.utf8)) << where << " at " << r << "," << c;
      const bool blank = (v & 0xFF) == 0x20 || (v & 0xFF) == 0 || (v & 0xFF) == 0xFF;
      const SgrStyle want = StyleOfAttribute(v >> 8, o.depth);
      // A blank shows only its background: any style that shows it alike will do.
      if (blank && BlanksAlike(cell.style, want)) continue;
      ASSERT_EQ(cell.style, want) << where << " style at " << r << "," << c << " attribute " << (v >> 8);
    }
  }
  ASSERT_EQ(model.scrolls, 0) << where;
  ASSERT_TRUE(model.unknown.empty()) << where << " sent " << model.unknown.front();
}

struct SizeCase {
  int rows;
  int columns;
  ColourDepth depth;
  bool utf8;
  bool eraseCharacters = true;
  bool backColourErase = false;  // the renderer is told it, and the model erases so
};

class RendererReplay : public ::testing::TestWithParam<SizeCase> {};

// Random pages and random changes to them, drawn on terminals of several sizes: after each flush the terminal
// shows the page, nothing outside it is touched, nothing scrolls, the cursor stands where the program put it (now
// and then back at the start, saved as the console saves it ahead of the first drawing). A terminal without ECH
// never gets one.
TEST_P(RendererReplay, TheTerminalShowsThePageAfterEveryFlush) {
  const SizeCase size = GetParam();
  const RendererOptions options{size.depth, size.utf8, size.eraseCharacters, size.backColourErase};
  std::mt19937 random(static_cast<std::uint32_t>(size.rows * 1000 + size.columns));
  const std::uint8_t attributes[] = {0x07, 0x17, 0x1F, 0x30, 0x70, 0x0F, 0x08, 0x01, 0x4E, 0x87, 0x09, 0x00};
  const std::uint8_t characters[] = {' ', 'A', 'z', '0', 0xCD, 0xBA, 0xC9, 0xB0, 0xDB, 0x01, 0x00, 0xFF, 0x7F, 0xE1};
  auto randomCell = [&] {
    return static_cast<std::uint16_t>((attributes[random() % std::size(attributes)] << 8) |
                                      characters[random() % std::size(characters)]);
  };
  for (int round = 0; round < 20; ++round) {
    ScreenModel model(size.rows, size.columns);
    model.backColourErase = size.backColourErase;
    const int startRow = 1 + static_cast<int>(random() % std::min(size.rows, 25));
    const int startColumn = 1 + static_cast<int>(random() % std::min(size.columns, 80));
    model.Feed("\x1b[" + std::to_string(startRow) + ";" + std::to_string(startColumn) + "H\x1b" "7");
    TerminalRenderer renderer(options);
    renderer.SetSize(size.rows, size.columns);
    PageCells page = Blank(random() % 2 ? 0x07 : 0x17);
    for (int i = 0; i < 300; ++i) page[random() % page.size()] = randomCell();
    for (int step = 0; step < 8; ++step) {
      const TerminalCursor cursor{1 + static_cast<int>(random() % 25), 1 + static_cast<int>(random() % 80),
                                  random() % 2 == 0, random() % 4 == 0};
      std::string out;
      renderer.Flush(out, page, true, cursor);
      model.Feed(out);
      const std::string where = "round " + std::to_string(round) + " step " + std::to_string(step);
      ExpectShows(model, page, size.rows, size.columns, options, where);
      EXPECT_EQ(model.row, cursor.atStart ? startRow : std::min({cursor.row, size.rows, 25})) << where;
      EXPECT_EQ(model.column, cursor.atStart ? startColumn : std::min({cursor.column, size.columns, 80})) << where;
      EXPECT_EQ(model.cursorVisible, cursor.visible) << where;
      if (!size.eraseCharacters) {
        for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
          std::size_t end = at + 2;
          while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';' || out[end] == '?')) ++end;
          ASSERT_TRUE(end >= out.size() || out[end] != 'X') << where << ": ECH sent to a terminal without it";
        }
      }
      // A few scattered changes, a whole row, or a run.
      const int kind = static_cast<int>(random() % 3);
      if (kind == 0) {
        for (int i = 0; i < 5; ++i) page[random() % page.size()] = randomCell();
      } else if (kind == 1) {
        const int r = static_cast<int>(random() % 25);
        for (int c = 0; c < 80; ++c) page[r * 80 + c] = randomCell();
      } else {
        const int start = static_cast<int>(random() % 1900);
        const std::uint16_t v = randomCell();
        for (int i = 0; i < 100; ++i) page[start + i] = v;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RendererReplay,
                         ::testing::Values(SizeCase{25, 80, ColourDepth::Ansi16, true},
                                           SizeCase{24, 80, ColourDepth::Ansi16, true},
                                           SizeCase{40, 120, ColourDepth::TrueColour, true},
                                           SizeCase{20, 60, ColourDepth::Monochrome, false},
                                           SizeCase{25, 80, ColourDepth::Monochrome, true},
                                           SizeCase{25, 80, ColourDepth::Ansi16, true, false},
                                           SizeCase{25, 80, ColourDepth::Ansi16, true, true, true},
                                           SizeCase{24, 80, ColourDepth::Palette256, true, true, true},
                                           SizeCase{43, 132, ColourDepth::Palette256, false, true, true},
                                           SizeCase{25, 80, ColourDepth::TrueColour, true, true, true},
                                           SizeCase{25, 80, ColourDepth::Monochrome, true, true, true},
                                           SizeCase{24, 80, ColourDepth::Monochrome, true, false}));

// Blanks in a colour are erased, where the terminal erases in the current background, as one ECH per run, and
// blanks that share a background need no change of colour: a row of Normal and Highlight blanks is one style and
// one erase. Without bce only the blanks in the default background may be erased.
TEST(TerminalRenderer, BlanksOfAnyColourAreErasedWhereTheTerminalHasBce) {
  PageCells page = Blank(0x17);
  Put(page, 1, 41, std::string(40, ' '), 0x1F);
  Put(page, 3, 1, std::string(80, ' '), 0x07);
  for (const bool bce : {true, false}) {
    SCOPED_TRACE(bce ? "bce" : "no bce");
    TerminalRenderer renderer({ColourDepth::Ansi16, true, true, bce});
    renderer.SetSize(25, 80);
    std::string out;
    renderer.Flush(out, page, true, TerminalCursor{1, 1, true});
    ScreenModel model(25, 80);
    model.backColourErase = bce;
    model.Feed(out);
    ExpectShows(model, page, 25, 80, {ColourDepth::Ansi16, true, true, bce}, "flush");
    if (bce) {
      EXPECT_EQ(out.substr(0, out.find("\r\n")), "\x1b[H\x1b[0;37;44m\x1b[80X");
      EXPECT_EQ(out.find("97"), std::string::npos) << "a colour change for blanks";
      EXPECT_LE(out.size(), 25u * 8u);
    } else {
      EXPECT_GT(out.size(), 24u * 80u);
      EXPECT_NE(out.find("\x1b[80X"), std::string::npos) << "row 3, in the default colours, is erased";
    }
  }
}

// Only the background shows on a blank: blanks after text in another background change the background alone, and
// keep the foreground the terminal has.
TEST(TerminalRenderer, BlanksInAnotherBackgroundChangeOnlyTheBackground) {
  TerminalRenderer renderer({ColourDepth::Ansi16, true, true, true});
  renderer.SetSize(25, 80);
  PageCells page = Blank(0x17);
  Put(page, 2, 1, "ABC", 0x30);
  Put(page, 2, 4, std::string(20, ' '), 0x1F);
  std::string out;
  renderer.Flush(out, page, true, TerminalCursor{1, 1, true});
  ScreenModel model(25, 80);
  model.backColourErase = true;
  model.Feed(out);
  ExpectShows(model, page, 25, 80, {ColourDepth::Ansi16, true, true, true}, "flush");
  EXPECT_NE(out.find("ABC\x1b[44m"), std::string::npos) << "the blanks' background alone: " << out;
}

TEST(TerminalRenderer, NothingIsSentUntilThereIsSomethingToShow) {
  TerminalRenderer renderer({});
  renderer.SetSize(25, 80);
  std::string out;
  renderer.Flush(out, Blank(), false, TerminalCursor{1, 1, true, true});  // the cursor left where it started
  EXPECT_EQ(out, "");
  renderer.Release(out);
  EXPECT_EQ(out, "\x1b[m");  // the style was never set, so it is reset at the end
}

TEST(TerminalRenderer, OneChangedCellCostsOneMoveAndItsCharacter) {
  TerminalRenderer renderer({});
  renderer.SetSize(25, 80);
  PageCells page = Blank();
  std::string out;
  renderer.Flush(out, page, true, TerminalCursor{1, 1, true});
  Put(page, 5, 10, "X", 0x07);
  out.clear();
  renderer.Flush(out, page, true, TerminalCursor{5, 11, true});
  EXPECT_EQ(out, "\x1b[5;10HX");
  Put(page, 5, 12, "Y", 0x1F);
  out.clear();
  renderer.Flush(out, page, true, TerminalCursor{5, 11, true});
  EXPECT_EQ(out, "\x1b[C\x1b[1;97;44mY\x1b[2D");
}

TEST(TerminalRenderer, AChangedRowCostsAFractionOfAFullRedraw) {
  TerminalRenderer renderer({});
  renderer.SetSize(25, 80);
  PageCells page = Blank(0x17);
  for (int r = 1; r <= 25; ++r) Put(page, r, 3, "Drive C:     1,234,567   Space Used", r % 3 ? 0x17 : 0x1F);
  std::string full;
  renderer.Flush(full, page, true, TerminalCursor{25, 27, false});
  Put(page, 8, 3, "Drive D:     7,654,321   Space Used", 0x1F);
  std::string row;
  renderer.Flush(row, page, true, TerminalCursor{25, 27, false});
  EXPECT_LT(row.size(), 60u) << row;  // the row's text, two moves and one colour
  EXPECT_GT(full.size(), 2000u);
}

TEST(TerminalRenderer, OnA24RowTerminalTheTextOfRow25CoversRow24) {
  TerminalRenderer renderer({});
  renderer.SetSize(24, 80);
  PageCells page = Blank(0x17);
  for (int c = 1; c <= 80; ++c) Put(page, 24, c, "\xCD", 0x1F);
  Put(page, 25, 27, "[press any key to continue]", 0x1F);
  ScreenModel model(24, 80);
  std::string out;
  renderer.Flush(out, page, true, TerminalCursor{25, 27, false});
  model.Feed(out);
  EXPECT_EQ(model.At(24, 26).glyph, "\xe2\x95\x90");  // the frame's edge on either side
  EXPECT_EQ(model.At(24, 27).glyph, "[");
  EXPECT_EQ(model.At(24, 33).glyph, " ");  // the blank inside the prompt, not the frame
  EXPECT_EQ(model.At(24, 53).glyph, "]");
  EXPECT_EQ(model.At(24, 54).glyph, "\xe2\x95\x90");
  EXPECT_EQ(model.row, 24);
  EXPECT_EQ(model.scrolls, 0);
}

TEST(TerminalRenderer, WithoutUtf8EveryByteSentIsAscii) {
  TerminalRenderer renderer({ColourDepth::Ansi16, false, true});
  renderer.SetSize(25, 80);
  PageCells page = Blank();
  for (int i = 0; i < 2000; ++i) page[i] = static_cast<std::uint16_t>(0x1700 | (i & 0xFF));
  std::string out;
  renderer.Flush(out, page, true, TerminalCursor{1, 1, true});
  for (unsigned char b : out) ASSERT_LT(b, 0x80);
  const struct {
    std::uint8_t cp437;
    char ascii;
  } nearest[] = {{0xC9, '+'}, {0xCD, '-'}, {0xBA, '|'}, {0xC4, '-'}, {0xB3, '|'}, {0xDB, '#'}, {0xB1, '#'}, {0x82, 'e'}, {0x00, ' '}};
  for (const auto& n : nearest) EXPECT_EQ(Cp437ToAscii(n.cp437), n.ascii) << int(n.cp437);
}

TEST(TerminalRenderer, Cp437ToUnicode) {
  const struct {
    std::uint8_t cp437;
    std::string_view utf8;
  } cases[] = {{'A', "A"}, {0x00, " "}, {0x01, "\u263A"}, {0x1B, "\u2190"}, {0x7F, "\u2302"}, {0xB0, "\u2591"},
               {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xFE, "\u25A0"}};
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUtf8(c.cp437), c.utf8) << int(c.cp437);
}

TEST(TerminalRenderer, AttributesAsTerminalStyles) {
  const struct {
    std::uint8_t attribute;
    ColourDepth depth;
    std::string_view sgr;  // from the default style
  } cases[] = {
      {0x07, ColourDepth::Ansi16, ""},
      {0x17, ColourDepth::Ansi16, "\x1b[37;44m"},
      {0x1F, ColourDepth::Ansi16, "\x1b[1;97;44m"},
      {0x30, ColourDepth::Ansi16, "\x1b[30;46m"},
      {0x4E, ColourDepth::Ansi16, "\x1b[1;93;41m"},
      {0x09, ColourDepth::Ansi16, "\x1b[1;94;40m"},
      {0x17, ColourDepth::Palette256, "\x1b[38;5;248;48;5;19m"},
      {0x1F, ColourDepth::Palette256, "\x1b[38;5;231;48;5;19m"},
      {0x87, ColourDepth::Ansi16, "\x1b[5m"},
      {0x17, ColourDepth::TrueColour, "\x1b[38;2;170;170;170;48;2;0;0;170m"},
      {0x6E, ColourDepth::TrueColour, "\x1b[38;2;255;255;85;48;2;170;85;0m"},
      {0x07, ColourDepth::Monochrome, ""},
      {0x0F, ColourDepth::Monochrome, "\x1b[1m"},
      {0x70, ColourDepth::Monochrome, "\x1b[7m"},
      {0x08, ColourDepth::Monochrome, "\x1b[2m"},
      {0x01, ColourDepth::Monochrome, "\x1b[4m"},
      {0x09, ColourDepth::Monochrome, "\x1b[1;4m"},
      {0x17, ColourDepth::Monochrome, ""},
      {0x30, ColourDepth::Monochrome, "\x1b[7m"},
      {0x00, ColourDepth::Monochrome, "\x1b[8m"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendStyleChange(out, SgrStyle{}, StyleOfAttribute(c.attribute, c.depth));
    EXPECT_EQ(out, c.sgr) << "attribute " << int(c.attribute) << " depth " << int(c.depth);
  }
  // From Normal to Highlight only the foreground and its weight change; back to the default, one reset.
  std::string out;
  AppendStyleChange(out, StyleOfAttribute(0x17, ColourDepth::Ansi16), StyleOfAttribute(0x1F, ColourDepth::Ansi16));
  EXPECT_EQ(out, "\x1b[1;97m");
  out.clear();
  AppendStyleChange(out, StyleOfAttribute(0x9F, ColourDepth::Ansi16), SgrStyle{});
  EXPECT_EQ(out, "\x1b[m");
}

TEST(TerminalRenderer, ClearStartsFromTheDefaultColoursAndDrawsOnlyWhatDiffers) {
  TerminalRenderer renderer({});
  renderer.SetSize(25, 80);
  renderer.RequestClear();
  PageCells page = Blank();
  Put(page, 1, 1, "Hi", 0x07);
  std::string out;
  renderer.Flush(out, page, true, TerminalCursor{1, 3, true});
  EXPECT_EQ(out, "\x1b[m\x1b[2J\x1b[HHi");
}

TEST(TerminalRenderer, AfterAResizeOrAResumeEverythingIsDrawnAgain) {
  TerminalRenderer renderer({});
  renderer.SetSize(25, 80);
  PageCells page = Blank(0x17);
  Put(page, 10, 10, "\xC9\xCD\xBB", 0x1F);
  std::string first;
  renderer.Flush(first, page, true, TerminalCursor{3, 2, false});
  for (bool resize : {true, false}) {
    if (resize) {
      renderer.SetSize(30, 90);
    } else {
      renderer.ForgetTerminal();
    }
    // The terminal went on showing the first drawing (with its style), but its cells are lost.
    ScreenModel model(resize ? 30 : 25, resize ? 90 : 80);
    model.Feed(first);
    model.LoseCells();
    std::string out;
    renderer.Flush(out, page, true, TerminalCursor{3, 2, false});
    model.Feed(out);
    ExpectShows(model, page, resize ? 30 : 25, resize ? 90 : 80, RendererOptions{}, resize ? "resize" : "resume");
    EXPECT_FALSE(model.cursorVisible);
  }
}

TEST(TerminalRenderer, ReleaseGivesBackTheDefaultStyleAndAVisibleCursor) {
  TerminalRenderer renderer({});
  renderer.SetSize(25, 80);
  PageCells page = Blank(0x17);
  std::string out;
  renderer.Flush(out, page, true, TerminalCursor{4, 4, false});
  out.clear();
  renderer.Release(out);
  EXPECT_EQ(out, "\x1b[m\x1b[?25h");
  out.clear();
  renderer.Release(out);
  EXPECT_EQ(out, "");
}

// The last row with text, for the shell's line below a drawing that stays: blanks in any colour are no text, and
// a page taller than the terminal counts as far as the terminal shows it.
TEST(TerminalRenderer, TheLastRowWithTextIsWhatTheTerminalShows) {
  const struct {
    const char* name;
    int rows;
    std::vector<int> textRows;
    int last;
  } cases[] = {
      {"nothing but blue blanks", 25, {}, 0},
      {"text down to row 22", 25, {2, 10, 22}, 22},
      {"text on row 25", 25, {3, 25}, 25},
      {"row 25 beyond a 20-row terminal", 20, {19, 25}, 19},
  };
  for (const auto& c : cases) {
    TerminalRenderer renderer({});
    renderer.SetSize(c.rows, 80);
    PageCells page = Blank(0x17);
    for (const int row : c.textRows) page[(row - 1) * 80 + 5] = 0x1741;
    std::string out;
    EXPECT_EQ(renderer.LastTextRow(), 0) << c.name << ": nothing shown yet";
    renderer.Flush(out, page, true, TerminalCursor{4, 4, true});
    EXPECT_EQ(renderer.LastTextRow(), c.last) << c.name;
  }
}

TEST(BytesOfColumns, CharactersNotBytes) {
  const struct {
    std::string text;
    int columns;
    std::size_t bytes;
  } cases[] = {{"abc", 2, 2}, {"ab", 5, 2}, {"", 3, 0}, {"\xc3\xa4" "bc", 2, 3}, {"\xe2\x94\x80\xe2\x94\x80", 1, 3}};
  for (const auto& c : cases) EXPECT_EQ(BytesOfColumns(c.text, c.columns), c.bytes) << c.text;
}

TEST(PageAsText, TrailingBlanksAndBlankRowsAreDropped) {
  EXPECT_EQ(PageAsText(Blank(0x17), true), "");
  PageCells page = Blank();
  Put(page, 3, 5, "Hello  ", 0x1F);
  Put(page, 5, 1, "\xC9\xCD", 0x17);
  EXPECT_EQ(PageAsText(page, true), "\n\n    Hello\n\n\xe2\x95\x94\xe2\x95\x90\n");
  EXPECT_EQ(PageAsText(page, false), "\n\n    Hello\n\n+-\n");
}

}  // namespace
}  // namespace brim::linuxpc
