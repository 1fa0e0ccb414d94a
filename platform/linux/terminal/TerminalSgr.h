#pragma once
// PC text attributes as terminal styles (SGR), and the shortest change from one style to another.
#include <cstdint>
#include <string>

namespace brim::linuxpc {

// How the terminal shows colour: not at all (drawn as a monochrome monitor does), the 16 ANSI colours (8 or 16
// in terminfo), the standard 256-colour palette, or the exact VGA colours in 24-bit form.
enum class ColourDepth { Monochrome, Ansi16, Palette256, TrueColour };

// A colour of the terminal's style: its default, one of the 16 ANSI colours, an entry of the 256-colour palette,
// or 24-bit.
struct SgrColour {
  enum class Kind : std::uint8_t { Default, Ansi, Indexed, Rgb };
  Kind kind = Kind::Default;
  std::uint32_t value = 0;  // Ansi: 0-15 in ANSI order; Indexed: 16-255; Rgb: 0xRRGGBB
  bool operator==(const SgrColour&) const = default;
};

struct SgrStyle {
  SgrColour foreground = {};
  SgrColour background = {};
  bool bold = false;
  bool dim = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  bool hidden = false;
  bool operator==(const SgrStyle&) const = default;
};

// The style that shows attribute on a terminal of depth. Attribute 07h is the terminal's own default style. With
// the 16 ANSI colours a bright foreground is also bold: many palettes put colour 7 close to colour 15.
SgrStyle StyleOfAttribute(std::uint8_t attribute, ColourDepth depth);

// The VGA's colour of a PC colour number (0-15) as 0xRRGGBB.
std::uint32_t VgaColour(std::uint8_t pc);

// The entry of the standard 256-colour palette nearest to rgb, among the fixed ones (the 6 x 6 x 6 cube and the
// grey ramp, 16 to 255); entries 0 to 15 are left out, since each terminal sets them as it likes.
std::uint8_t NearestPaletteEntry(std::uint32_t rgb);
// The colour of a fixed entry (16-255) of the standard 256-colour palette, as 0xRRGGBB.
std::uint32_t PaletteEntryColour(std::uint8_t entry);

// Whether two styles show a blank cell alike: the same background, and neither reversed nor underlined (which
// would show their foreground in a blank). A blank may then be written, or erased, in either.
bool BlanksAlike(const SgrStyle& a, const SgrStyle& b);

// Appends the escape sequence that turns style from into style to (nothing when they are equal), choosing the
// shorter of a change of the differing parts and a reset followed by the new style.
void AppendStyleChange(std::string& out, const SgrStyle& from, const SgrStyle& to);

// The full sequence for style, starting from a reset; used when the terminal's style is not known.
void AppendStyle(std::string& out, const SgrStyle& style);

}  // namespace brim::linuxpc
