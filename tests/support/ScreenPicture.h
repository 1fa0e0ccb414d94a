#pragma once
// Whole-screen pictures for the screen tests: text drawn with the Unicode box characters, attributes as letters.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace brim::testing {

// The text of a picture line in code page 437: the double-line box characters map to their bytes, the rest is ASCII.
inline std::string Cp437(std::string_view utf8) {
  struct Glyph {
    std::string_view utf8;
    char cp437;
  };
  static constexpr std::array<Glyph, 6> kGlyphs{{{"═", '\xCD'}, {"║", '\xBA'}, {"╔", '\xC9'},
                                                 {"╗", '\xBB'}, {"╚", '\xC8'}, {"╝", '\xBC'}}};
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    bool matched = false;
    for (const Glyph& g : kGlyphs)
      if (utf8.substr(i, g.utf8.size()) == g.utf8) {
        out += g.cp437;
        i += g.utf8.size();
        matched = true;
        break;
      }
    if (!matched) out += utf8[i++];
  }
  return out;
}

// Attribute letters of a picture line as FakeMachine::AttributeLines() writes them: N is normal, H highlight,
// d the console's own 07h.
inline std::string AttrHex(std::string_view letters, std::uint8_t normal, std::uint8_t highlight) {
  std::string out;
  for (char letter : letters) {
    const std::uint8_t attribute = letter == 'H' ? highlight : letter == 'd' ? 0x07 : normal;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", attribute);
    out += hex;
  }
  return out;
}

}  // namespace brim::testing
