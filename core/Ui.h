#pragma once
// What a screen draws with: the text screen, the console and the palette, and the small routines they share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Console.h"
#include "platform/Keys.h"
#include "textui/TextScreen.h"

namespace brim {

// Text attributes of every screen; a row that must stand out is drawn in Highlight, passed as its colour.
struct Palette {
  std::int16_t Normal = 7;
  std::int16_t Highlight = 15;
  std::int16_t Inverse = 112;
  std::int16_t Shadow = 8;
};

// One key as the keyboard gave it: an ordinary character, or an extended key (NUL and its scan code).
struct Key {
  bool Extended = false;
  char Character = 0;       // the character of an ordinary key; 0 for an extended key
  std::uint8_t Scan = 0;    // the scan code of an extended key; 0 for an ordinary key

  // Any string of more than one byte is an extended key known by its last byte.
  static Key Of(const KeyString& key) {
    if (key.size() == 1) return {false, key[0], 0};
    return {true, 0, key.empty() ? std::uint8_t{0} : static_cast<std::uint8_t>(key.back())};
  }
  // True for the ordinary key of this character (an extended key is never a character).
  bool Is(char c) const { return !Extended && Character == c; }
};

// The menu bar's rule: only the key's second byte counts, so an extended key acts by its scan code and an
// ordinary character acts as the extended key whose scan code equals its own code.
inline int MenuKeyCode(const Key& key) { return key.Extended ? key.Scan : static_cast<unsigned char>(key.Character); }

struct Ui {
  TextScreen& screen;
  Console& console;
  const Palette& palette;
};

// The title line at row 3, column 2 in Highlight; the cursor is left there.
void ShowTitle(Ui& ui);
// Polls the keyboard, idling between polls, until a key arrives; no echo, the cursor is not touched.
Key WaitKey(Ui& ui);
// One bell, then a short empty pause.
void BeepPause(Ui& ui);
// Places the cursor at (row, column), keeping its visibility, and writes text there in colour.
void WriteAt(Ui& ui, int row, int column, std::string_view text, std::int16_t colour);
// The text as lines of at most width characters, broken at blanks; a word longer than a line (a long path) is
// broken where it must.
std::vector<std::string> LinesOf(std::string_view text, std::size_t width);
// A path from outside the program as a screen shows it: every byte that is not plain printable ASCII, and the
// backslash, written as an octal escape (so page 0 holds only the program's own characters).
std::string ScreenPath(std::string_view path);

}  // namespace brim
