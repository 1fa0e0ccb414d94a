#include "platform/linux/terminal/TerminalKeyTable.h"

#include <algorithm>

namespace brim::linuxpc {

namespace {

constexpr KeySequence kSequences[] = {
    // Cursor keys, normal (CSI) and application (SS3) mode.
    {.bytes = "\x1b[A", .scan = ScanCode::Up},
    {.bytes = "\x1bOA", .scan = ScanCode::Up},
    {.bytes = "\x1b[B", .scan = ScanCode::Down},
    {.bytes = "\x1bOB", .scan = ScanCode::Down},
    {.bytes = "\x1b[C", .scan = ScanCode::Right},
    {.bytes = "\x1bOC", .scan = ScanCode::Right},
    {.bytes = "\x1b[D", .scan = ScanCode::Left},
    {.bytes = "\x1bOD", .scan = ScanCode::Left},
    // Home and End: xterm, VTE and tmux send H and F; the VT220 form 1~ 4~; rxvt 7~ 8~.
    {.bytes = "\x1b[H", .scan = ScanCode::Home},
    {.bytes = "\x1bOH", .scan = ScanCode::Home},
    {.bytes = "\x1b[1~", .scan = ScanCode::Home},
    {.bytes = "\x1b[7~", .scan = ScanCode::Home},
    {.bytes = "\x1b[F", .scan = ScanCode::End},
    {.bytes = "\x1bOF", .scan = ScanCode::End},
    {.bytes = "\x1b[4~", .scan = ScanCode::End},
    {.bytes = "\x1b[8~", .scan = ScanCode::End},
    {.bytes = "\x1b[2~", .scan = ScanCode::Insert},
    {.bytes = "\x1b[3~", .scan = ScanCode::Delete},
    {.bytes = "\x1b[5~", .scan = ScanCode::PageUp},
    {.bytes = "\x1b[6~", .scan = ScanCode::PageDown},
    // F1 to F4: SS3 P to S (xterm), 11~ to 14~ (rxvt, older xterm), [[A to [[E (the Linux console).
    {.bytes = "\x1bOP", .scan = ScanCode::F1},
    {.bytes = "\x1b[11~", .scan = ScanCode::F1},
    {.bytes = "\x1b[[A", .scan = ScanCode::F1},
    {.bytes = "\x1bOQ", .scan = ScanCode::F2},
    {.bytes = "\x1b[12~", .scan = ScanCode::F2},
    {.bytes = "\x1b[[B", .scan = ScanCode::F2},
    {.bytes = "\x1bOR", .scan = ScanCode::F3},
    {.bytes = "\x1b[13~", .scan = ScanCode::F3},
    {.bytes = "\x1b[[C", .scan = ScanCode::F3},
    {.bytes = "\x1bOS", .scan = ScanCode::F4},
    {.bytes = "\x1b[14~", .scan = ScanCode::F4},
    {.bytes = "\x1b[[D", .scan = ScanCode::F4},
    {.bytes = "\x1b[15~", .scan = ScanCode::F5},
    {.bytes = "\x1b[[E", .scan = ScanCode::F5},
    {.bytes = "\x1b[17~", .scan = ScanCode::F6},
    {.bytes = "\x1b[18~", .scan = ScanCode::F7},
    {.bytes = "\x1b[19~", .scan = ScanCode::F8},
    {.bytes = "\x1b[20~", .scan = ScanCode::F9},
    {.bytes = "\x1b[21~", .scan = ScanCode::F10},
    // Home and End of the keypad in application mode on some terminals.
    {.bytes = "\x1bOw", .scan = ScanCode::Home},
    {.bytes = "\x1bOq", .scan = ScanCode::End},
    // The Linux console's keypad 5 and rxvt's Home with modifiers read as nothing of note.
    {.bytes = "\x1b[G", .scan = ScanCode::None},
    {.bytes = "\x1bOE", .scan = ScanCode::None},
    {.bytes = "\x1bOu", .scan = ScanCode::None},
};

constexpr std::uint8_t kEsc = 0x1B;

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  if (bytes.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(prefix[i])) return false;
  }
  return true;
}

KeyDecode Found(std::size_t consumed, KeyString key) {
  return {.status = Decoded::Found, .consumed = consumed, .key = std::move(key)};
}
KeyDecode Ignored(std::size_t consumed) { return Found(consumed, ExtendedKey(ScanCode::None)); }
KeyDecode Partial() { return {.status = Decoded::Partial, .consumed = 0, .key = {}}; }

// A UTF-8 character: consumed whole (as far as it is well formed), read as the ignored key.
KeyDecode DecodeUtf8(std::span<const std::uint8_t> bytes, bool moreMayCome) {
  const std::uint8_t lead = bytes[0];
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return Ignored(1);  // a stray continuation byte or a byte that never leads
  }
  std::size_t i = 1;
  while (i < length && i < bytes.size() && (bytes[i] & 0xC0) == 0x80) ++i;
  if (i < length && i == bytes.size() && moreMayCome) return Partial();
  return Ignored(i);
}

// A control sequence that the table does not hold: parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh, one
// final byte 40h-7Eh. It is consumed whole; a byte that cannot belong to it ends it there and is kept.
KeyDecode DecodeUnknownCsi(std::span<const std::uint8_t> bytes, bool moreMayCome) {
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i == bytes.size()) return moreMayCome ? Partial() : Ignored(i);
  if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) return Ignored(i + 1);
  return Ignored(i);
}

KeyDecode DecodeEscape(std::span<const std::uint8_t> bytes, bool moreMayCome) {
  bool prefixOfSome = false;
  for (const KeySequence& s : kSequences) {
    if (StartsWith(bytes, s.bytes)) return Found(s.bytes.size(), ExtendedKey(s.scan));
    if (bytes.size() < s.bytes.size() && StartsWith(bytes, s.bytes.substr(0, bytes.size()))) prefixOfSome = true;
  }
  if (prefixOfSome && moreMayCome) return Partial();
  if (bytes.size() == 1) return Found(1, KeyString(1, '\x1b'));  // the Esc key alone
  const std::uint8_t second = bytes[1];
  if (second == '[') {
    // The Linux console's function keys: ESC [ [ and one more byte.
    if (bytes.size() >= 3 && bytes[2] == '[') {
      return Ignored(bytes.size() >= 4 && bytes[3] >= 0x40 && bytes[3] <= 0x7E ? 4 : 3);
    }
    return DecodeUnknownCsi(bytes, moreMayCome);
  }
  if (second == 'O') {
    if (bytes.size() == 2) return moreMayCome ? Partial() : Ignored(2);
    return Ignored(bytes[2] >= 0x40 && bytes[2] <= 0x7E ? 3 : 2);
  }
  if (second >= 0x20 && second <= 0x7F) return Ignored(2);  // Alt with a key (or Backspace): never the key alone
  if (second >= 0x80) {
    // Alt with a character beyond ASCII: the whole character goes with the ESC, which is not the Esc key.
    const KeyDecode character = DecodeUtf8(bytes.subspan(1), moreMayCome);
    if (character.status == Decoded::Partial) return Partial();
    return Ignored(1 + character.consumed);
  }
  return Found(1, KeyString(1, '\x1b'));                      // Esc, then a key that is read next
}

}  // namespace

std::span<const KeySequence> KeySequences() { return kSequences; }

KeyDecode DecodeKey(std::span<const std::uint8_t> bytes, bool moreMayCome) {
  if (bytes.empty()) return {};
  const std::uint8_t b = bytes[0];
  if (b == kEsc) return DecodeEscape(bytes, moreMayCome);
  if (b == '\r' || b == '\n') return Found(1, "\r");
  if (b == 0x7F || b == 0x08) return Found(1, "\b");
  if (b >= 0x80) return DecodeUtf8(bytes, moreMayCome);
  if (b == 0x00) return Ignored(1);  // Ctrl-@: a NUL alone would look like half an extended key
  return Found(1, KeyString(1, static_cast<char>(b)));
}

}  // namespace brim::linuxpc
