/*
 * Rewrites a string one character at a time, so that control bytes and broken sequences come out
 * as visible octal escapes. OutsideText decodes at its current position with Utf8Sequence, then
 * either copies the character or escapes its bytes. IsUtf8 walks a text with the same decoder, so
 * both agree on what is well-formed. Nothing is kept between calls.
 */
#include "core/OutsideText.h"

#include <algorithm>
#include <cstdint>

namespace brim {

// The text must not be empty, since its first byte is read before any length check. codePoint is
// written only on success.
std::size_t Utf8Sequence(std::string_view text, char32_t& codePoint) {
  const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  std::uint8_t low = 0x80;  // the range of the second byte, which rules out overlong forms and surrogates
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  // The shift leaves just the lead byte's payload bits: for E2 80 8B the mask is 0x0F, giving 2,
  // and the two following bytes bring the value to 0x200B.
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  codePoint = value;
  return length;
}

bool IsSteeringCharacter(char32_t codePoint) {
  return std::any_of(kSteeringCharacters.begin(), kSteeringCharacters.end(),
                     [codePoint](const CodePointRange& r) { return codePoint >= r.first && codePoint <= r.last; });
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = Utf8Sequence(text.substr(at), codePoint);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

namespace {

bool Steers(char32_t codePoint, OutsideTextUse use) {
  return (use == OutsideTextUse::PluginLine && codePoint == '|') || IsSteeringCharacter(codePoint);
}

void AppendEscape(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Always three digits, so a digit that follows in the text cannot be read as part of the escape:
  // 1Bh becomes \033.
  const char escape[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                         static_cast<char>('0' + (byte & 7))};
  out.append(escape, sizeof escape);
}

}  // namespace

std::string OutsideText(std::string_view text, OutsideTextUse use, Charset charset) {
  std::string safe;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t codePoint = 0;
    const bool ascii = static_cast<unsigned char>(text[at]) < 0x80;
    // ASCII is decoded in every character set, so that control bytes and the backslash still reach
    // the Steers test.
    const std::size_t length = charset == Charset::Utf8 || ascii ? Utf8Sequence(text.substr(at), codePoint) : 0;
    if (length == 0) {
      // Not a character of the terminal's set: this byte alone is escaped, and the next one is looked at afresh.
      AppendEscape(safe, text[at++]);
      continue;
    }
    const std::string_view character = text.substr(at, length);
    if (Steers(codePoint, use)) {
      // Escaped byte by byte, so U+200B becomes \342\200\213.
      for (const char c : character) AppendEscape(safe, c);
    } else {
      safe += character;
    }
    at += length;
  }
  return safe;
}

}  // namespace brim
