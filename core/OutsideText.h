#pragma once
// Text from outside the program (mount points, file-system names) made safe to write to a terminal or a plugin line.
#include <array>
#include <string>
#include <string_view>

#include "platform/Console.h"

namespace brim {

// Where the text goes: the plugin line also escapes '|', at which an engine splits text from perfdata.
enum class OutsideTextUse { Terminal, PluginLine };

struct CodePointRange {
  char32_t first = 0;
  char32_t last = 0;
};

// The characters that could steer a terminal or the reading of a line, never written as they are: the C0 controls,
// DEL and the C1 controls (which a terminal that takes 8-bit controls acts on), the bidirectional marks, embeddings,
// overrides and isolates (which can make a line read backwards), the invisible format characters (zero-width
// space, non-joiner and joiner, the line and paragraph separators, the byte order mark: a name that looks like another,
// or a line broken where none shows), and the backslash, so that an escape can always be told from the text.
inline constexpr std::array<CodePointRange, 10> kSteeringCharacters = {{
    {0x00, 0x1F},
    {0x5C, 0x5C},
    {0x7F, 0x9F},
    {0x061C, 0x061C},
    {0x200B, 0x200D},
    {0x200E, 0x200F},
    {0x2028, 0x2029},
    {0x202A, 0x202E},
    {0x2066, 0x2069},
    {0xFEFF, 0xFEFF},
}};

// The text with every byte of a steering character, every byte of a sequence that is not well-formed UTF-8 and, in a
// character set other than UTF-8, every byte from 80h up written as a backslash and three octal digits, as the mount
// table writes its own escapes.
std::string OutsideText(std::string_view text, OutsideTextUse use, Charset charset);

// The length of the well-formed UTF-8 sequence at the start of text, with its code point; 0 when there is none
// (a stray continuation byte, a sequence cut short, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t Utf8Sequence(std::string_view text, char32_t& codePoint);
// True for a character of kSteeringCharacters.
bool IsSteeringCharacter(char32_t codePoint);
// True when the whole text is well-formed UTF-8.
bool IsUtf8(std::string_view text);

}  // namespace brim
