#pragma once
// The keyboard contract between the machine and the program: an extended key arrives as NUL and its scan code.
#include <cstdint>

#include "platform/Console.h"

namespace brim {

// Scan codes of the PC's extended keys.
enum class ScanCode : std::uint8_t {
  None = 0,  // what an unknown or cut-off sequence reads as: an extended key that no screen acts on
  F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66, F9 = 67, F10 = 68,
  Home = 71, Up = 72, PageUp = 73, Left = 75, Right = 77, End = 79, Down = 80, PageDown = 81,
  Insert = 82, Delete = 83,
};

// The KeyString of an extended key.
inline KeyString ExtendedKey(ScanCode scan) {
  KeyString key(2, '\0');
  key[1] = static_cast<char>(scan);
  return key;
}

}  // namespace brim
