#pragma once
// The terminal's keyboard bytes as PC keys: one table of escape sequences for the extended keys, and a pure
// decoder that takes one key off the front of the bytes read so far.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/Console.h"
#include "platform/Keys.h"

namespace brim::linuxpc {

struct KeySequence {
  std::string_view bytes{};
  ScanCode scan{};
};

// Every escape sequence that the common terminals (xterm and its kin, VTE, tmux, screen, rxvt, the Linux
// console) send for the extended keys, in CSI and SS3 form.
std::span<const KeySequence> KeySequences();

enum class Decoded { Found, Partial, None };

struct [[nodiscard]] KeyDecode {
  Decoded status = Decoded::None;
  std::size_t consumed = 0;  // bytes taken off the front when Found
  KeyString key{};             // when Found
};

// Takes the first key off bytes. Partial: the bytes may be the start of a longer sequence and more may come
// (moreMayCome); call again with more bytes, or with moreMayCome false once the terminal has gone quiet, when
// a lone ESC is the Esc key and a cut-off sequence is consumed as an ignored key. None: no bytes.
// Enter (CR or LF) is "\r", Backspace (7Fh or 08h) is "\b"; unknown sequences and any UTF-8 character are
// consumed whole as the ignored extended key, never as letters (an answer of the terminal to a query that some
// other program sent, such as a cursor report, among them).
KeyDecode DecodeKey(std::span<const std::uint8_t> bytes, bool moreMayCome);

}  // namespace brim::linuxpc
