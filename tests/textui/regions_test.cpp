// The region primitives, cell by cell on the fake machine.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/FakeMachine.h"
#include "textui/TextScreen.h"

namespace brim {
namespace {

using fake::FakeAdapter;
using fake::FakeMachine;

// Each test gets a fresh fake machine, a view of it and a screen on that view. The checks read the
// fake directly, so they see what reached video memory and not what the screen class believes it
// wrote.
class Regions : public ::testing::Test {
 protected:
  // The default adapter gives googletest the constructor without arguments that TEST_F needs.
  explicit Regions(FakeAdapter adapter = FakeAdapter::ColourVga())
      : fake(std::move(adapter)), machine(fake.View()), screen(machine) {}

  // Cells of page 0 that differ from before.
  int ChangedCells(const std::array<std::string, 25>& text, const std::array<std::string, 25>& attrs) const {
    // A text line holds one character per cell and an attribute line two, so the attribute of
    // column 41 (c = 40) is at positions 80 and 81. A cell whose character and attribute both
    // changed counts once, and one rewritten with its old value does not count.
    const auto nowText = fake.TextLines();
    const auto nowAttrs = fake.AttributeLines();
    int changed = 0;
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c)
        if (nowText[r][c] != text[r][c] || nowAttrs[r].substr(2 * c, 2) != attrs[r].substr(2 * c, 2)) ++changed;
    return changed;
  }

  // These three are built in the order they are declared, and each constructor uses the one
  // before, so the order must stay.
  FakeMachine fake;
  Machine machine;
  TextScreen screen;
};

TEST(RegionCells, CountsInEightBits) {
  struct Case {
    std::int16_t top, left, bottom, right;
    std::uint16_t cells;
  };
  // Rows times columns, both ends included: 2 to 10 and 1 to 80 give 9 * 80 = 720. The largest
  // counts that 8 bits hold, 255 by 255, give 65025, which still fits the 16-bit result.
  const std::vector<Case> cases{
      {2, 1, 10, 80, 720}, {1, 1, 25, 80, 2000}, {7, 9, 7, 9, 1}, {1, 1, 255, 255, 65025},
      {1, 1, 256, 10, 0},  // 256 rows are 0 in 8 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextScreen::RegionCells(c.top, c.left, c.bottom, c.right), c.cells)
        << c.top << "," << c.left << " to " << c.bottom << "," << c.right;
}

TEST_F(Regions, DrawBoxDoubleFrameAcrossTheScreen) {
  fake.FillPattern();
  const auto before = fake.TextLines();
  screen.DrawBox(2, 1, 4, 80, 2, 0x1F);

  // The cast is needed where char is signed: C9h would otherwise be a negative number and never
  // equal the expected value.
  auto expectFrame = [&](int row, int column, std::uint8_t character) {
    EXPECT_EQ(static_cast<std::uint8_t>(fake.Char(row, column)), character) << row << "," << column;
    EXPECT_EQ(fake.Attr(row, column), 0x1F) << row << "," << column;
  };
  expectFrame(2, 1, 0xC9);
  expectFrame(2, 80, 0xBB);
  expectFrame(3, 1, 0xBA);
  expectFrame(3, 80, 0xBA);
  expectFrame(4, 1, 0xC8);
  expectFrame(4, 80, 0xBC);
  for (int c = 2; c <= 79; ++c) {
    expectFrame(2, c, 0xCD);
    expectFrame(4, c, 0xCD);
  }
  // Lines count from 0 and columns from 1: before[2] is row 3, and 78 characters from index 1 are
  // columns 2 to 79. The inside of the box must keep both its letters and the pattern's attribute
  // 4Eh.
  EXPECT_EQ(fake.Text(3, 2, 79), before[2].substr(1, 78));
  EXPECT_TRUE(fake.AllAttr(3, 2, 3, 79, 0x4E));
  EXPECT_EQ(fake.TextLines()[0], before[0]);
  EXPECT_EQ(fake.TextLines()[4], before[4]);
}

TEST_F(Regions, DrawBoxStylesOnAThreeByThreeBox) {
  // Styles 1 to 4 choose a set of line characters; the other styles here are themselves the frame
  // character, so 65 draws with "A" and 0 with NUL. 0x0241 has the low byte 41h, which is 65
  // again.
  struct Case {
    std::int16_t style;
    std::string frame;  // top-left, horizontal, top-right, vertical, bottom-left, bottom-right
  };
  const std::vector<Case> cases{
      {1, "\xDA\xC4\xBF\xB3\xC0\xD9"}, {2, "\xC9\xCD\xBB\xBA\xC8\xBC"}, {3, "\xD5\xCD\xB8\xB3\xD4\xBE"},
      {4, "\xD6\xC4\xB7\xBA\xD3\xBD"}, {65, "AAAAAA"}, {0, std::string(6, '\0')},
      {257, "\xDA\xC4\xBF\xB3\xC0\xD9"},  // only the low byte counts
      {0x0241, "AAAAAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    fake.FillPattern();
    const auto text = fake.TextLines();
    const auto attrs = fake.AttributeLines();
    screen.DrawBox(10, 20, 12, 22, c.style, 0x1F);
    const std::string f = c.frame;
    EXPECT_EQ(fake.Text(10, 20, 22), f.substr(0, 3));
    EXPECT_EQ(fake.Char(11, 20), f[3]);
    EXPECT_EQ(fake.Char(11, 22), f[3]);
    // The bottom edge uses the same horizontal character as the top, so f[1] serves twice and six
    // characters describe the whole frame.
    EXPECT_EQ(fake.Text(12, 20, 22), (std::string{f[4], f[1], f[5]}));
    EXPECT_EQ(fake.Cell(11, 21), static_cast<std::uint16_t>(0x4E00 | static_cast<std::uint8_t>(text[10][20])));
    // A three by three box has eight frame cells and one inner cell. Each frame cell counts as
    // changed whatever its character, because its attribute goes from 4Eh to 1Fh.
    EXPECT_EQ(ChangedCells(text, attrs), 8);
  }
}

// The frame goes down in a fixed order: top edge left to right, then each inner row's left and right
// side, then the bottom edge. On a CGA every store is preceded by status reads, so a hook on port 3DAh
// sees each store as it lands.
TEST(DrawBoxOrder, TopEdgeThenSidesRowByRowThenBottomEdge) {
  FakeMachine fake(FakeAdapter::Cga());
  std::array<TextCell, 2000> seen{};
  std::vector<std::pair<int, int>> order;
  // Compares the page with the last state seen and appends each cell that differs. Index 81
  // becomes row 81 / 80 + 1 = 2 and column 81 % 80 + 1 = 2.
  auto noteStores = [&] {
    for (int i = 0; i < 2000; ++i) {
      const TextCell now = fake.video.Page0Cell(kColourSegment, i / 80 + 1, i % 80 + 1);
      if (now != seen[i]) {
        order.emplace_back(i / 80 + 1, i % 80 + 1);
        seen[i] = now;
      }
    }
  };
  // The starting screen has to be recorded before the hook is set; otherwise the first status read
  // would report cells that no store had touched.
  for (int i = 0; i < 2000; ++i) seen[i] = fake.video.Page0Cell(kColourSegment, i / 80 + 1, i % 80 + 1);
  // Bit 0 alternates from read to read, so a loop that waits for either level comes to an end.
  fake.biosPorts.adapter.cgaStatus = [&](std::uint64_t n) -> std::uint8_t {
    noteStores();
    return n % 2 ? 0x01 : 0x00;
  };
  Machine machine = fake.View();
  TextScreen screen(machine);
  screen.DrawBox(2, 2, 5, 5, 1, 0x1F);
  // A store is noticed at the next status read. The last one may have no read after it, so it is
  // collected here.
  noteStores();
  const std::vector<std::pair<int, int>> expected{{2, 2}, {2, 3}, {2, 4}, {2, 5}, {3, 2}, {3, 5},
                                                  {4, 2}, {4, 5}, {5, 2}, {5, 3}, {5, 4}, {5, 5}};
  EXPECT_EQ(order, expected);
}

TEST_F(Regions, DrawBoxWithColourMinusOneKeepsAttributes) {
  fake.FillPattern();
  screen.DrawBox(5, 5, 9, 30, 1, -1);
  EXPECT_EQ(static_cast<std::uint8_t>(fake.Char(5, 5)), 0xDA);
  EXPECT_TRUE(fake.AllAttr(5, 5, 9, 30, 0x4E));
}

// Nothing here runs a detection first. The box must still reach the colour page, and drawing it
// must not fill in the segment, the port or the monitor type as a side effect.
TEST_F(Regions, DrawBoxBeforeDetectionLeavesToolkitStateZero) {
  screen.DrawBox(2, 2, 6, 20, 2, 0x1F);
  EXPECT_EQ(static_cast<std::uint8_t>(fake.Char(2, 2)), 0xC9);
  EXPECT_EQ(screen.VideoSegment(), 0);
  EXPECT_EQ(screen.RetracePort(), 0);
  EXPECT_EQ(screen.MonitorType(), MonitorKind::NotDetected);
}

TEST_F(Regions, ClearAreaAndPaintArea) {
  struct Case {
    std::string name;
    std::function<void(TextScreen&)> call;
    std::function<bool(char)> character;  // of each cell inside the rectangle
    std::uint8_t attribute;
  };
  // -1 and 0x00FF have the same low byte, FFh. ClearArea takes it as "keep the attributes", while
  // PaintArea, which has nothing but an attribute to write, paints it as a colour.
  const std::vector<Case> cases{
      {"ClearArea in a colour", [](TextScreen& s) { s.ClearArea(3, 10, 7, 40, 0x1E); },
       [](char ch) { return ch == ' '; }, 0x1E},
      {"ClearArea -1 keeps attributes", [](TextScreen& s) { s.ClearArea(3, 10, 7, 40, -1); },
       [](char ch) { return ch == ' '; }, 0x4E},
      {"ClearArea 255 keeps attributes too", [](TextScreen& s) { s.ClearArea(3, 10, 7, 40, 0x00FF); },
       [](char ch) { return ch == ' '; }, 0x4E},
      {"ClearArea takes the low byte", [](TextScreen& s) { s.ClearArea(3, 10, 7, 40, 0x0170); },
       [](char ch) { return ch == ' '; }, 0x70},
      {"PaintArea keeps characters", [](TextScreen& s) { s.PaintArea(3, 10, 7, 40, 0x1E); },
       [](char ch) { return ch >= 'a' && ch <= 'z'; }, 0x1E},
      {"PaintArea -1 paints FFh", [](TextScreen& s) { s.PaintArea(3, 10, 7, 40, -1); },
       [](char ch) { return ch >= 'a' && ch <= 'z'; }, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.FillPattern();
    const auto text = fake.TextLines();
    const auto attrs = fake.AttributeLines();
    c.call(screen);
    for (int r = 3; r <= 7; ++r)
      for (int col = 10; col <= 40; ++col) {
        ASSERT_TRUE(c.character(fake.Char(r, col))) << r << "," << col;
        ASSERT_EQ(fake.Attr(r, col), c.attribute) << r << "," << col;
      }
    // Only the PaintArea cases accept a letter, so this picks them out and checks that each letter
    // is still the one that stood there, not just some letter.
    if (c.character('a')) {
      EXPECT_EQ(fake.Text(3, 10, 40), text[2].substr(9, 31));
    }
    // Five rows of 31 columns make 155 cells. Every one of them differs from the pattern in its
    // character or its attribute, so an equal count also shows that no cell outside was touched.
    EXPECT_EQ(ChangedCells(text, attrs), 5 * 31);
  }
}

TEST_F(Regions, PrintAtCursorWrapsThroughMemoryAndLeavesTheCursor) {
  fake.FillPattern();
  // Three cells are left in row 1, so "ABC" fills them and "DE" goes on in row 2. The cursor is
  // only read as the starting place and must still be at column 78 afterwards.
  fake.console.PlaceCursor(1, 78);
  screen.PrintAtCursor("ABCDE", 0x1F);
  EXPECT_EQ(fake.Text(1, 78, 80), "ABC");
  EXPECT_EQ(fake.Text(2, 1, 2), "DE");
  EXPECT_TRUE(fake.AllAttr(1, 78, 1, 80, 0x1F));
  EXPECT_TRUE(fake.AllAttr(2, 1, 2, 2, 0x1F));
  EXPECT_EQ(fake.Attr(2, 3), 0x4E);
  EXPECT_EQ(fake.console.ReadCursor().row, 1);
  EXPECT_EQ(fake.console.ReadCursor().column, 78);
}

TEST_F(Regions, PrintAtCursorKeepsAttributesAndWritesControlCharactersAsTheyAre) {
  fake.FillPattern();
  fake.console.PlaceCursor(10, 5);
  // The length is given because the text contains a NUL; without it the view would end after
  // "a\r\n".
  screen.PrintAtCursor(std::string_view("a\r\n\0b", 5), -1);
  EXPECT_EQ(fake.Text(10, 5, 9), std::string("a\r\n\0b", 5));
  EXPECT_TRUE(fake.AllAttr(10, 5, 10, 9, 0x4E));

  const auto text = fake.TextLines();
  const auto attrs = fake.AttributeLines();
  screen.PrintAtCursor("", 0x1F);
  EXPECT_EQ(ChangedCells(text, attrs), 0);
}

TEST_F(Regions, PrintAtCursorFollowsTheModesColumnCount) {
  // With 80 columns the same cursor position would be byte (80 + 39) * 2 = 238, so the bytes
  // checked below show that the mode's own width is used.
  fake.biosPorts.adapter.mode.columns = 40;
  fake.console.PlaceCursor(2, 40);
  screen.PrintAtCursor("XY", 0x1F);
  // Row 2 of a 40-column mode starts at byte 80; its column 40 is byte 158, the next cell 160.
  EXPECT_EQ(fake.video.ReadCell(kColourSegment, 158), 0x1F58);
  EXPECT_EQ(fake.video.ReadCell(kColourSegment, 160), 0x1F59);
}

TEST_F(Regions, SaveChangeRestore) {
  fake.FillPattern();
  const auto text = fake.TextLines();
  const auto attrs = fake.AttributeLines();
  std::array<TextCell, 4 * 16> buffer{};
  // The buffer holds 4 rows of 16 cells, one row after the other without gaps, so the cell in row
  // i and column j of the region is at i * 16 + j.
  ASSERT_EQ(TextScreen::RegionCells(3, 5, 6, 20), buffer.size());
  screen.SaveRegion(3, 5, 6, 20, buffer);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 16; ++j) ASSERT_EQ(buffer[i * 16 + j], fake.Cell(3 + i, 5 + j)) << i << "," << j;

  // Every cell is overwritten before the restore, so whatever matches the old screen afterwards
  // can only have come from the buffer.
  screen.ClearArea(1, 1, 25, 80, 0x07);
  screen.DrawBox(2, 2, 10, 30, 2, 0x1F);
  screen.RestoreRegion(3, 5, 6, 20, buffer);
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const bool inside = r >= 3 && r <= 6 && c >= 5 && c <= 20;
      if (inside) {
        ASSERT_EQ(fake.Char(r, c), text[r - 1][c - 1]) << r << "," << c;
        ASSERT_EQ(fake.AttributeLines()[r - 1].substr(2 * (c - 1), 2), attrs[r - 1].substr(2 * (c - 1), 2));
      }
    }
  // Outside the rectangle the screen is as the clear and the box left it.
  EXPECT_EQ(static_cast<std::uint8_t>(fake.Char(2, 2)), 0xC9);
  // These cells lie close around the region: the box's left side and its cleared inside in the row
  // below, then the columns just left and right of it.
  EXPECT_EQ(fake.Cell(7, 2), 0x1FBA);
  EXPECT_EQ(fake.Cell(7, 5), 0x0720);
  EXPECT_EQ(fake.Cell(3, 4), 0x0720);
  EXPECT_EQ(fake.Cell(3, 21), 0x0720);
  EXPECT_EQ(fake.Cell(25, 80), 0x0720);
}

// ---- rectangles off the screen -------------------------------------------------------------

struct Snapshot {
  // Both video memories are copied whole, so that a stray write is found in the other segment or
  // on a later page too.
  explicit Snapshot(const VideoMemory& video) {
    for (std::uint32_t i = 0; i < kMonoBytes; ++i) mono[i] = video.ReadByte(kMonoSegment, i);
    for (std::uint32_t i = 0; i < kColourBytes; ++i) colour[i] = video.ReadByte(kColourSegment, i);
  }
  std::array<std::uint8_t, kMonoBytes> mono{};
  std::array<std::uint8_t, kColourBytes> colour{};
};

// No byte outside page 0 of the colour segment changes, and within it only the bytes of
// the rectangle's part on the 25-row page of the given width.
void ExpectOnlyInside(const Snapshot& before, const VideoMemory& video, int top, int left, int bottom, int right,
                      int columns) {
  for (std::uint32_t i = 0; i < kMonoBytes; ++i) ASSERT_EQ(video.ReadByte(kMonoSegment, i), before.mono[i]) << i;
  for (std::uint32_t i = 0; i < kColourBytes; ++i) {
    // Two bytes make a cell. With 80 columns byte 3999 is cell 1999, row 25 and column 80, while
    // byte 4000 is already row 26 and therefore outside.
    const int cell = static_cast<int>(i / 2);
    const int row = cell / columns + 1;
    const int column = cell % columns + 1;
    // A cut rectangle of four zeros contains no cell, since rows start at 1, so such a case
    // demands that nothing changes at all.
    const bool inside = row <= 25 && row >= top && row <= bottom && column >= left && column <= right;
    if (!inside) {
      // Only the outside is checked; whether the inside was written is left to the caller. A
      // failed ASSERT returns from this helper alone, and the calling test goes on.
      ASSERT_EQ(video.ReadByte(kColourSegment, i), before.colour[i]) << "byte " << i;
    }
  }
}

TEST_F(Regions, RectanglesOffTheScreenAreCutToThePage) {
  struct Case {
    std::int16_t top, left, bottom, right;
    int cutTop, cutLeft, cutBottom, cutRight;  // the part written; cutTop 0 = nothing
  };
  const std::vector<Case> cases{
      {0, 0, 30, 100, 1, 1, 25, 80},   {-5, -5, 3, 3, 1, 1, 3, 3},     {20, 70, 40, 200, 20, 70, 25, 80},
      {5, 5, 3, 3, 0, 0, 0, 0},        {1, 1, 300, 300, 1, 1, 25, 80}, {26, 1, 30, 80, 0, 0, 0, 0},
      {1, 81, 25, 100, 0, 0, 0, 0},    {-300, -300, -1, -1, 0, 0, 0, 0},
      {1, 1, 257, 257, 1, 1, 25, 80},  // counts of 257 would be 1 in 8 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << "," << c.left << " to " << c.bottom << "," << c.right);
    for (int routine = 0; routine < 4; ++routine) {
      SCOPED_TRACE(routine);
      // The pattern is laid down again for each routine, so that no routine is measured against
      // what the one before it wrote.
      fake.FillPattern();
      const Snapshot before(fake.video);
      // 2000 cells are a full page of 25 by 80, the largest part any case can write. The attribute
      // 17h tells restored cells from the 1Eh of the other routines and the pattern's 4Eh.
      std::array<TextCell, 2000> buffer;
      buffer.fill(0x1741);
      switch (routine) {
        case 0: screen.ClearArea(c.top, c.left, c.bottom, c.right, 0x1E); break;
        case 1: screen.PaintArea(c.top, c.left, c.bottom, c.right, 0x1E); break;
        case 2: screen.RestoreRegion(c.top, c.left, c.bottom, c.right, buffer); break;
        case 3: screen.DrawBox(c.top, c.left, c.bottom, c.right, 1, 0x1E); break;
      }
      ExpectOnlyInside(before, fake.video, c.cutTop, c.cutLeft, c.cutBottom, c.cutRight, 80);
      // The corner checks leave out the box, which is tested only for staying inside, and the
      // cases with nothing to write, where row 0 would be no cell.
      if (routine < 3 && c.cutTop != 0) {
        EXPECT_EQ(fake.Attr(c.cutTop, c.cutLeft), routine == 2 ? 0x17 : 0x1E);
        EXPECT_EQ(fake.Attr(c.cutBottom, c.cutRight), routine == 2 ? 0x17 : 0x1E);
      }
    }
  }
}

TEST_F(Regions, ANarrowModeIsCutToItsColumns) {
  fake.biosPorts.adapter.mode.columns = 40;
  fake.FillPattern();
  const Snapshot before(fake.video);
  // Cut at column 80 instead of 40, each row would run on into the next, and row 25 would reach
  // past byte 1999, the last of this page.
  screen.ClearArea(1, 1, 25, 80, 0x1E);
  ExpectOnlyInside(before, fake.video, 1, 1, 25, 40, 40);
  EXPECT_EQ(fake.video.ReadCell(kColourSegment, 1998), 0x1E20);  // row 25, column 40
}

TEST_F(Regions, SaveAndRestoreStayInsideTheirBuffer) {
  fake.FillPattern();
  std::array<TextCell, 8> storage;
  storage.fill(0xBEEF);
  // The region has 160 cells but the span only four. The fifth element still holding BEEFh shows
  // that saving stops at the end of the span, not of the region.
  screen.SaveRegion(1, 1, 2, 80, std::span<TextCell>(storage).first(4));
  EXPECT_EQ(storage[3], fake.Cell(1, 4));
  EXPECT_EQ(storage[4], 0xBEEF);

  const Snapshot before(fake.video);
  const std::array<TextCell, 3> three{0x1F41, 0x1F42, 0x1F43};
  screen.RestoreRegion(5, 1, 9, 80, three);
  // Three cells are restored and the fourth keeps its old character, which is at byte 4 * 160 + 6
  // of the snapshot: row 5, column 4.
  EXPECT_EQ(fake.Text(5, 1, 4), std::string("ABC") + static_cast<char>(before.colour[4 * 160 + 6]));
}

TEST_F(Regions, PrintAtCursorStopsAtTheEndOfThePage) {
  fake.FillPattern();
  const Snapshot before(fake.video);
  fake.console.PlaceCursor(25, 78);
  // Only three cells are left on the page. The remaining seven characters are dropped, neither
  // wrapped to the top nor written into the memory behind row 25.
  screen.PrintAtCursor("ABCDEFGHIJ", 0x1F);
  EXPECT_EQ(fake.Text(25, 78, 80), "ABC");
  ExpectOnlyInside(before, fake.video, 25, 78, 25, 80, 80);
}

}  // namespace
}  // namespace brim
