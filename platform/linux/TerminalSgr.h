#pragma once
// PC text attributes as terminal styles (SGR), and the shortest change from one style to another.
#include <cstdint>
#include <string>

namespace brim::linuxpc {

// How the terminal shows colour: not at all (drawn as a monochrome monitor does), the 16 ANSI colours,
// or the exact VGA colours in 24-bit form.
enum class ColourDepth { Monochrome, Ansi16, TrueColour };

// A colour of the terminal's style: its default, one of the 16 ANSI colours, or 24-bit.
struct SgrColour {
  enum class Kind : std::uint8_t { Default, Ansi, Rgb };
  Kind kind = Kind::Default;
  std::uint32_t value = 0;  // Ansi: 0-15 in ANSI order; Rgb: 0xRRGGBB
  bool operator==(const SgrColour&) const = default;
};

struct SgrStyle {
  SgrColour foreground;
  SgrColour background;
  bool bold = false;
  bool dim = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  bool hidden = false;
  bool operator==(const SgrStyle&) const = default;
};

// The style that shows attribute on a terminal of depth. Attribute 07h is the terminal's own default style.
SgrStyle StyleOfAttribute(std::uint8_t attribute, ColourDepth depth);

// Appends the escape sequence that turns style from into style to (nothing when they are equal), choosing the
// shorter of a change of the differing parts and a reset followed by the new style.
void AppendStyleChange(std::string& out, const SgrStyle& from, const SgrStyle& to);

// The full sequence for style, starting from a reset; used when the terminal's style is not known.
void AppendStyle(std::string& out, const SgrStyle& style);

}  // namespace brim::linuxpc
