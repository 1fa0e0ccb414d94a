/*
 * Writes text from outside as JSON strings that keep to ASCII where the console needs it and can
 * be turned back into the original. JsonString picks one of two ways, by character for valid UTF-8
 * and by byte for anything else, and JsonOutsideMembers adds the members that tell a reader which
 * way was taken.
 */
#include "textout/JsonText.h"

#include <cstdint>
#include <cstdio>

#include "core/OutsideText.h"

namespace brim {

namespace {

// Takes one UTF-16 unit, at most 0xFFFF: a JSON escape has exactly four hex digits, and %04x would
// write more for a larger value.
void AppendUnicodeEscape(std::string& json, char32_t unit) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
  json += escape;
}

// A code point as \u escapes: beyond the basic plane as its surrogate pair, as JSON writes it.
void AppendCodePointEscape(std::string& json, char32_t codePoint) {
  if (codePoint < 0x10000) return AppendUnicodeEscape(json, codePoint);
  const char32_t offset = codePoint - 0x10000;
  AppendUnicodeEscape(json, 0xD800 + (offset >> 10));
  AppendUnicodeEscape(json, 0xDC00 + (offset & 0x3FF));
}

}  // namespace

std::string JsonString(std::string_view text, Charset charset) {
  std::string json = "\"";
  if (!IsUtf8(text)) {
    for (const char c : text) AppendUnicodeEscape(json, static_cast<std::uint8_t>(c));
    return json + "\"";
  }
  for (std::size_t at = 0; at < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = Utf8Sequence(text.substr(at), codePoint);
    if (codePoint == '"' || codePoint == '\\') {
      json += '\\';
      json += static_cast<char>(codePoint);
    } else if (IsSteeringCharacter(codePoint) || (charset != Charset::Utf8 && codePoint >= 0x80)) {
      AppendCodePointEscape(json, codePoint);
    } else {
      json.append(text.substr(at, length));
    }
    at += length;
  }
  return json + "\"";
}

std::string JsonOutsideMembers(std::string_view name, std::string_view text, Charset charset) {
  const std::string key(name);
  std::string members = "\"" + key + "\":" + JsonString(text, charset);
  if (const std::string shown = OutsideText(text, OutsideTextUse::Terminal, charset); shown != text)
    members += ",\"" + key + "Shown\":" + JsonString(shown, charset);
  if (!IsUtf8(text)) members += ",\"" + key + "IsBytes\":true";
  return members;
}

}  // namespace brim
