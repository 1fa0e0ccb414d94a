// Which text and mask a byte count of the usage table goes out through, and what the twelve cells then show.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/FakeMachine.h"
#include "screens/ByteCountField.h"
#include "textui/TextScreen.h"

namespace brim {
namespace {

// Checks how byte counts are scaled from plain bytes up to TB, with one table feeding two tests.
// The first compares the number text and mask that ByteCountField picks; the second writes that
// same pair through WriteNumberMasked and reads the cells back. A wrong unit or rounding fails in
// the first, a field misplaced on the screen only in the second.
constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = KiB * 1024;
constexpr std::int64_t GiB = MiB * 1024;
constexpr std::int64_t TiB = GiB * 1024;

TEST(DecimalText, BlankBeforeNonNegativeMinusBeforeNegative) {
  EXPECT_EQ(DecimalText(0), " 0");
  EXPECT_EQ(DecimalText(85), " 85");
  EXPECT_EQ(DecimalText(-3), "-3");
  EXPECT_EQ(DecimalText(std::numeric_limits<std::int64_t>::max()), " 9223372036854775807");
  // The smallest value has no positive counterpart in 64 bits, so negating it before the
  // conversion would overflow.
  EXPECT_EQ(DecimalText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

struct CountCase {
  const char* name;
  std::int64_t count;
  const char* numberText;
  const char* mask;
  const char* cells;  // columns 10 to 22: the blank column in front of the field, then its twelve cells
};

// A count moves to the next unit once its rounded, grouped text no longer fits the mask: 9,999,999
// KiB plus 512 bytes rounds to 10,000,000 KB, ten characters for nine places, and goes out as
// 9,766 MB. A minus sign takes a place too, so -2,929,688 KB becomes -2,861 MB. Halves round away
// from zero.
const std::vector<CountCase> kCountCases = {
    {"zero", 0, " 0", "########,###", "            0"},
    {"nine digits", 999'999'999, " 999999999", "########,###", "  999,999,999"},
    {"the smallest ten-digit count goes to KB", 1'000'000'000, " 976563", "#####,### KB", "   976,563 KB"},
    {"the largest 32-bit count goes to KB", 2'147'483'647, " 2097152", "#####,### KB", " 2,097,152 KB"},
    {"past 32 bits goes to KB", 2'147'483'648, " 2097152", "#####,### KB", " 2,097,152 KB"},
    {"KB rounds down below a half", 2'147'483'648 + 511, " 2097152", "#####,### KB", " 2,097,152 KB"},
    {"KB rounds up from a half", 2'147'483'648 + 512, " 2097153", "#####,### KB", " 2,097,153 KB"},
    {"largest KB value", 9'999'999 * KiB, " 9999999", "#####,### KB", " 9,999,999 KB"},
    {"a half over the largest KB value", 9'999'999 * KiB + 512, " 9766", "#####,### MB", "     9,766 MB"},
    {"252 GiB free", 258'048 * MiB, " 258048", "#####,### MB", "   258,048 MB"},
    {"4 TiB volume", 4 * TiB, " 4194304", "#####,### MB", " 4,194,304 MB"},
    {"10 TiB volume", 10 * TiB, " 10240", "#####,### GB", "    10,240 GB"},
    {"largest count", std::numeric_limits<std::int64_t>::max(), " 8388608", "#####,### TB", " 8,388,608 TB"},
    {"negative in 32 bits stays bytes", -5, "-5", "########,###", "           -5"},
    {"a negative count that fills the twelve cells", -999'999'999, "-999999999", "########,###", " -999,999,999"},
    {"a negative ten-digit count goes to KB", -1'000'000'000, "-976563", "#####,### KB", "  -976,563 KB"},
    {"negative past 32 bits: KB too wide, MB", -3'000'000'000, "-2861", "#####,### MB", "    -2,861 MB"},
    {"most negative count: nothing fits, TB", std::numeric_limits<std::int64_t>::min(), "-8388608", "#####,### TB", ""},
};

TEST(ByteCountField, TextAndMaskByCount) {
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE(c.name);
    const CountField field = ByteCountField(c.count);
    EXPECT_EQ(field.numberText, c.numberText);
    EXPECT_EQ(field.mask, c.mask);
  }
}

// Written at column 11 as the report writes a Total: the field's twelve cells (11 to 22) and the blank column 10.
TEST(ByteCountField, CellsThroughTheMaskWriter) {
  for (const CountCase& c : kCountCases) {
    // Only the most negative count has no cells to compare: -8,388,608 needs ten places, the mask
    // has nine, and no larger unit follows.
    if (std::string(c.cells).empty()) continue;
    SCOPED_TRACE(c.name);
    fake::FakeMachine machine;
    Machine view = machine.View();
    TextScreen screen(view);
    // Blanks everywhere first, so that a field spilling over either edge shows in the checks
    // beside it.
    screen.ClearArea(1, 1, 25, 80, 0x17);
    const CountField field = ByteCountField(c.count);
    // Both mask shapes are twelve characters wide, so a field starting at column 11 ends at column
    // 22.
    screen.WriteNumberMasked(field.numberText, field.mask, 0x1F, 0x1F, -1, 7, 11);
    EXPECT_EQ(machine.Text(7, 10, 22), c.cells);
    EXPECT_EQ(machine.Text(7, 1, 9), std::string(9, ' '));
    EXPECT_EQ(machine.Text(7, 23, 80), std::string(58, ' '));
  }
}

}  // namespace
}  // namespace brim
