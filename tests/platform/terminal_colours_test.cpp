// Every text attribute, 00h to FFh, as the terminal is asked to show it: with the 16 ANSI colours (terminfo's 8 or
// 16), the 256-colour palette, 24-bit colour, and drawn as a monochrome monitor shows it (a terminal without
// colour, NO_COLOR, /M).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "platform/linux/terminal/TerminalSgr.h"

namespace brim::linuxpc {
namespace {

// The PC's sixteen colours in its own order (1 blue, 4 red, 6 brown), as the VGA shows them.
constexpr std::array<std::uint32_t, 16> kPcColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// The ANSI colour numbers (SGR 30 + n, 90 + n - 8) of the same colours.
constexpr std::array<std::uint32_t, 16> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
// Their nearest entries of the standard 256-colour palette: grey AAAAAA is the ramp's A8A8A8, blue 0000AA the
// cube's 0000AF, brown AA5500 the cube's AF5F00.
constexpr std::array<std::uint32_t, 16> k256 = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

SgrColour Ansi(std::uint32_t n) { return {.kind = SgrColour::Kind::Ansi, .value = n}; }
SgrColour Indexed(std::uint32_t n) { return {.kind = SgrColour::Kind::Indexed, .value = n}; }
SgrColour Rgb(std::uint32_t n) { return {.kind = SgrColour::Kind::Rgb, .value = n}; }

TEST(TerminalColours, EveryAttributeInColour) {
  for (int a = 0; a <= 0xFF; ++a) {
    SCOPED_TRACE(::testing::Message() << "attribute " << std::hex << a);
    const std::uint8_t attribute = static_cast<std::uint8_t>(a);
    const int fg = a & 0x0F;
    const int bg = (a >> 4) & 0x07;
    const bool blink = (a & 0x80) != 0;
    for (const ColourDepth depth : {ColourDepth::Ansi16, ColourDepth::Palette256, ColourDepth::TrueColour}) {
      const SgrStyle style = StyleOfAttribute(attribute, depth);
      EXPECT_EQ(style.blink, blink);
      EXPECT_FALSE(style.dim || style.underline || style.reverse || style.hidden);
      if ((a & 0x7F) == 0x07) {
        // The console's own default keeps the terminal's default colours, light theme or dark.
        EXPECT_EQ(style.foreground, SgrColour{});
        EXPECT_EQ(style.background, SgrColour{});
        EXPECT_FALSE(style.bold);
        continue;
      }
      switch (depth) {
        case ColourDepth::Ansi16:
          EXPECT_EQ(style.foreground, Ansi(kAnsi[fg]));
          EXPECT_EQ(style.background, Ansi(kAnsi[bg]));
          // Bright is also bold: palettes that put colour 7 close to 15 still show a highlight.
          EXPECT_EQ(style.bold, fg >= 8);
          break;
        case ColourDepth::Palette256:
          EXPECT_EQ(style.foreground, Indexed(k256[fg]));
          EXPECT_EQ(style.background, Indexed(k256[bg]));
          EXPECT_FALSE(style.bold);
          break;
        case ColourDepth::TrueColour:
          EXPECT_EQ(style.foreground, Rgb(kPcColours[fg]));
          EXPECT_EQ(style.background, Rgb(kPcColours[bg]));
          EXPECT_FALSE(style.bold);
          break;
        case ColourDepth::Monochrome:
          ADD_FAILURE() << "not among the depths tried";
          break;
      }
    }
  }
}

// The 256-colour entries come close to the PC's colours: no channel more than 10 away.
TEST(TerminalColours, ThePaletteEntriesAreNearThePcColours) {
  for (int pc = 0; pc < 16; ++pc) {
    const std::uint32_t entry = PaletteEntryColour(static_cast<std::uint8_t>(k256[pc]));
    EXPECT_EQ(NearestPaletteEntry(kPcColours[pc]), k256[pc]) << pc;
    for (int shift : {16, 8, 0}) {
      const int want = static_cast<int>((kPcColours[pc] >> shift) & 0xFF);
      const int got = static_cast<int>((entry >> shift) & 0xFF);
      EXPECT_LE(std::abs(want - got), 10) << "colour " << pc << " channel " << shift;
    }
  }
  // The palette's fixed entries as the convention sets them: the cube's corners and the grey ramp's ends.
  EXPECT_EQ(PaletteEntryColour(16), 0x000000u);
  EXPECT_EQ(PaletteEntryColour(21), 0x0000FFu);
  EXPECT_EQ(PaletteEntryColour(196), 0xFF0000u);
  EXPECT_EQ(PaletteEntryColour(231), 0xFFFFFFu);
  EXPECT_EQ(PaletteEntryColour(232), 0x080808u);
  EXPECT_EQ(PaletteEntryColour(255), 0xEEEEEEu);
}

// As a monochrome monitor shows them: 07h plain, 0Fh bold, 70h reverse, 08h dim, 01h underline; the other
// attributes by the same bits (background 7 reverse, foreground 1 on black underlined, black on black hidden),
// and a lit background under a black foreground reversed, so that the colour palette's 30h stays readable. Never a
// colour: the terminal's default colours show through, light theme or dark.
TEST(TerminalColours, EveryAttributeInMonochrome) {
  for (int a = 0; a <= 0xFF; ++a) {
    SCOPED_TRACE(::testing::Message() << "attribute " << std::hex << a);
    const SgrStyle style = StyleOfAttribute(static_cast<std::uint8_t>(a), ColourDepth::Monochrome);
    const int fg = a & 0x07;
    const int bg = (a >> 4) & 0x07;
    const bool intense = (a & 0x08) != 0;
    EXPECT_EQ(style.foreground, SgrColour{});
    EXPECT_EQ(style.background, SgrColour{});
    EXPECT_EQ(style.blink, (a & 0x80) != 0);
    const bool reverse = bg == 7 || (bg != 0 && fg == 0);
    const bool hidden = !reverse && fg == 0 && bg == 0 && !intense;
    const bool dim = !reverse && fg == 0 && bg == 0 && intense;
    EXPECT_EQ(style.reverse, reverse);
    EXPECT_EQ(style.hidden, hidden);
    EXPECT_EQ(style.dim, dim);
    EXPECT_EQ(style.bold, intense && !dim);
    EXPECT_EQ(style.underline, !reverse && fg == 1 && bg == 0);
  }
  const struct {
    std::uint8_t attribute;
    SgrStyle style;
  } named[] = {
      {0x07, {}},
      {0x0F, {.bold = true}},
      {0x70, {.reverse = true}},
      {0x08, {.dim = true}},
      {0x01, {.underline = true}},
  };
  for (const auto& n : named) EXPECT_EQ(StyleOfAttribute(n.attribute, ColourDepth::Monochrome), n.style);
}

}  // namespace
}  // namespace brim::linuxpc
