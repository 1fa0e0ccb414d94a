#pragma once
// Code page 437 as a terminal shows it: each byte as its Unicode character in UTF-8, or as the nearest ASCII
// character where the terminal's locale is not UTF-8.
#include <cstdint>
#include <string_view>

namespace brim::linuxpc {

// The UTF-8 bytes of the character that byte stands for; 0 and FFh (the blank characters) come out as a space.
std::string_view Cp437ToUtf8(std::uint8_t byte);

// The nearest printable ASCII character: lines become '-', '|' and '+', shades and blocks '#', accented letters
// their base letter; a character without a near form becomes '?'.
char Cp437ToAscii(std::uint8_t byte);

}  // namespace brim::linuxpc
