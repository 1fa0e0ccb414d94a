// The masked number writer on the fake machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/FakeMachine.h"
#include "textui/TextScreen.h"

namespace brim {
namespace {

using fake::FakeAdapter;
using fake::FakeMachine;

constexpr std::int16_t kMaskColour = 0x09;
constexpr std::int16_t kFieldColour = 0x1F;
constexpr char kUntouched = '~';

class NumberMask : public ::testing::Test {
 protected:
  NumberMask() : fake(FakeAdapter::ColourVga()), machine(fake.View()), screen(machine) {}

  // Row 5 (and the end of row 4) full of a mark, so that every cell written shows.
  void MarkRows() {
    for (std::uint32_t offset = 3 * 160; offset < 5 * 160; offset += 2)
      fake.video.WriteCell(kColourSegment, offset, 0x0700 | kUntouched);
  }

  FakeMachine fake;
  Machine machine;
  TextScreen screen;
};

struct MaskCase {
  MaskCase(std::string n, std::string m, std::string w, int l = 0, std::string c = "")
      : number(std::move(n)), mask(std::move(m)), written(std::move(w)), lead(l), colours(std::move(c)) {}
  std::string number;
  std::string mask;
  std::string written;  // from `lead` cells before the mask's first cell to its last
  int lead;             // cells written in front of the mask
  std::string colours;  // 'f' field colour, 'm' mask colour, one per cell of `written`; empty: all 'f'
};

TEST_F(NumberMask, WorkedExamplesAndEdges) {
  const std::vector<MaskCase> cases{
      // The program's own mask: twelve cells, one comma, blank fill.
      {" 0", "########,###", "           0"},
      {" 999", "########,###", "         999"},
      {" 1000", "########,###", "       1,000"},
      {" 65535", "########,###", "      65,535"},
      {" 100000", "########,###", "     100,000"},
      {" 1234567890", "########,###", "1,234,567,890", 1},
      {"-5", "########,###", "          -5"},
      {" 123456789", "########,###", " 123,456,789"},
      // The mask language.
      {" 1234.567", "#####.##", " 1234.57"},
      {" 999.995", "####.##", "1000.00"},
      {" .5", "#.##", "0.50"},
      {" .5", ".##", ".50"},
      {" 2.5", "#", "3"},
      {" 1234", "$$#####", "  $1234"},
      {"-1234", "$$#####", " -$1234"},
      {" 1234", "**$#####", "***$1234"},
      {" 1234", "+######", "  +1234"},
      {"-1234", "+######", "  -1234"},
      {" 1234", "######-", "  1234-", 0, "ffffffm"},
      {" 65535", "#,###,###", "    65535"},
      {" 32768", "#,###", "32,768", 1},
      {" 9999.5", "########,###", "      10,000"},
      {" 1.5D+10", "##############,###", "    15,000,000,000"},
      {" 1.5D-03", "#.###", "0.002"},
      {" 9.6D-01", "#.#", "1.0"},
      {" 123", "abc ### def", "abc 123 def", 0, "mmmmfffmmmm"},
      // Edges.
      {"-1234", "**$#,####", "**-$1,234"},
      {" 999.5", "########,###", "       1,000"},  // the carry's new digit takes its separator
      {" .96", ".#", "1.0", 1},
      {" 1234", "#####+", " 1234+", 0, "fffffm"},
      {"-12", "#####-", "  -12-", 0, "fffffm"},
      {"-2.5", "###", " -3"},  // halves of negatives go away from zero
      {" 0.05", "#.#", "0.1"},
      {" 1.5E+03", "#####", " 1500"},  // any letter from D on starts the exponent
      {" 1.25D+00", "##.#", " 1.3"},     // a zero exponent leaves the digits as they are
      {" 12", "##.##", "12.00"},
      {" 007", "#####", "  007"},     // leading zeros stay
      {" 5", "$#", "$5", 0, "mf"},      // a single "$" before the field is text
      {" 12", "#$##", "  12"},        // and inside it a place for nothing
      {" 12", "##$$###", "##  $12", 0, "mmfffff"},  // "$$" opens the field where it stands
      {" 12", "+##", "+12"},
      {" 7", "(##)", "( 7)", 0, "mffm"},
      {" 1", "abc", "~~~"},            // no field: nothing at all is written
      {" 99", "##.##.##", "99.00.##", 0, "fffffmmm"},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE("\"" + c.number + "\" through \"" + c.mask + "\"");
    MarkRows();
    const int col = 20;
    screen.WriteNumberMasked(c.number, c.mask, kMaskColour, kFieldColour, -1, 5, static_cast<std::int16_t>(col));
    const int from = col - c.lead;
    const int to = col + static_cast<int>(c.mask.size()) - 1;
    EXPECT_EQ(fake.Text(5, from - 1, to + 1), kUntouched + c.written + kUntouched);
    const std::string colours = c.colours.empty() ? std::string(c.written.size(), 'f') : c.colours;
    for (int i = 0; i < static_cast<int>(colours.size()); ++i) {
      const std::uint8_t expected = colours[i] == 'f' ? kFieldColour : kMaskColour;
      if (c.written[i] != kUntouched) {
        EXPECT_EQ(fake.Attr(5, from + i), expected) << "cell " << i;
      }
    }
  }
}

TEST_F(NumberMask, RunsOnOntoTheRowAbove) {
  MarkRows();
  screen.WriteNumberMasked(" 12345", "###", kMaskColour, kFieldColour, -1, 5, 1);
  EXPECT_EQ(fake.Text(4, 78, 80), "~12");
  EXPECT_EQ(fake.Text(5, 1, 4), "345~");
}

TEST_F(NumberMask, StopsAtTheFirstCellOfItsPage) {
  const std::uint32_t page1 = fake.biosPorts.adapter.pageSize;
  screen.WriteNumberMasked(" 123456", "##", kMaskColour, kFieldColour, 1, 1, 1);
  EXPECT_EQ(fake.video.ReadCell(kColourSegment, page1), 0x1F35);
  EXPECT_EQ(fake.video.ReadCell(kColourSegment, page1 + 2), 0x1F36);
  // The digits that did not fit are dropped, not written into the end of page 0.
  for (std::uint32_t offset = page1 - 16; offset < page1; offset += 2)
    EXPECT_EQ(fake.video.ReadCell(kColourSegment, offset), 0x0720) << offset;
}

TEST_F(NumberMask, PagesOnAColourAdapter) {
  struct Case {
    std::uint16_t pageSize;
    std::uint8_t activePage;
    std::int16_t page;
    std::uint32_t pageStart;  // byte offset in colour memory where the written page starts
  };
  const std::vector<Case> cases{
      {4096, 0, 0, 0},          {4096, 0, 1, 4096},        {2048, 0, 1, 2048}, {4096, 3, -1, 3 * 4096},
      {4096, 3, 0, 0},          {4096, 0, 0x0102, 2 * 4096},  // the low byte of Page counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page size " << c.pageSize << ", active " << int{c.activePage} << ", Page "
                                    << c.page);
    FakeMachine m(FakeAdapter::ColourVga());
    m.biosPorts.adapter.pageSize = c.pageSize;
    m.biosPorts.adapter.mode.activePage = c.activePage;
    Machine view = m.View();
    TextScreen s(view);
    s.WriteNumberMasked(" 42", "##", kMaskColour, kFieldColour, c.page, 2, 3);
    const std::uint32_t cell = c.pageStart + 160 + 4;
    EXPECT_EQ(m.video.ReadCell(kColourSegment, cell), 0x1F34);
    EXPECT_EQ(m.video.ReadCell(kColourSegment, cell + 2), 0x1F32);
    if (c.pageStart != 0) {
      EXPECT_EQ(m.video.ReadCell(kColourSegment, 160 + 4), 0x0720);
    }
  }
}

TEST_F(NumberMask, PageHasNoEffectOnTheMonochromePort) {
  for (const std::int16_t page : {std::int16_t{0}, std::int16_t{1}, std::int16_t{3}, std::int16_t{-1}}) {
    SCOPED_TRACE(page);
    FakeMachine m(FakeAdapter::Mda());
    m.biosPorts.adapter.mode.activePage = 2;
    Machine view = m.View();
    TextScreen s(view);
    s.WriteNumberMasked(" 42", "##", kMaskColour, kFieldColour, page, 2, 3);
    EXPECT_EQ(m.Text(2, 3, 4), "42");
    EXPECT_EQ(m.video.ReadCell(kColourSegment, 4096 + 164), 0x0720);
  }
}

TEST_F(NumberMask, APageBeyondColourMemoryGetsNothing) {
  const auto stores = fake.video.StoreCount();
  screen.WriteNumberMasked(" 42", "##", kMaskColour, kFieldColour, 8, 1, 1);
  screen.WriteNumberMasked(" 42", "##", kMaskColour, kFieldColour, 0xF8, 1, 1);  // would wrap onto B000h
  EXPECT_EQ(fake.video.StoreCount(), stores);
}

TEST_F(NumberMask, ColourMinusOneKeepsTheScreensAttributes) {
  fake.FillPattern();
  screen.WriteNumberMasked(" 1234", "<#,####>", -1, -1, -1, 3, 10);
  EXPECT_EQ(fake.Text(3, 10, 17), "< 1,234>");
  EXPECT_TRUE(fake.AllAttr(3, 10, 3, 17, 0x4E));
}

TEST_F(NumberMask, OnlyTheFirst255MaskCharactersCount) {
  MarkRows();
  const std::string mask(300, '#');
  screen.WriteNumberMasked(" 7", mask, kMaskColour, kFieldColour, -1, 1, 1);
  // The field ends with the 255th character: row 4, column 15.
  EXPECT_EQ(fake.Char(4, 15), '7');
  EXPECT_EQ(fake.Char(4, 14), ' ');
  EXPECT_EQ(fake.Char(4, 16), kUntouched);
}

TEST_F(NumberMask, CellsPastTheLastRowAreNotWritten) {
  const auto stores = fake.video.StoreCount();
  screen.WriteNumberMasked(" 42", "####", kMaskColour, kFieldColour, -1, 26, 1);
  EXPECT_EQ(fake.video.StoreCount(), stores);
  screen.WriteNumberMasked(" 42", "##abc", kMaskColour, kFieldColour, -1, 25, 79);
  EXPECT_EQ(fake.Text(25, 79, 80), "42");
  EXPECT_EQ(fake.video.ReadCell(kColourSegment, 4000), 0x0720);
}

}  // namespace
}  // namespace brim
