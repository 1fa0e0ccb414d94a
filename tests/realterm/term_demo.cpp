// Draws a few screens of mixed attributes through the Linux machine's terminal console, for the real-terminal
// test of the renderer: each screen waits for a key and shows the key read before it.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/LinuxMachine.h"

namespace {

struct Screen {
  brim::Machine& m;
  std::uint16_t segment;

  void Put(int row, int column, std::string_view text, std::uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto offset = brim::PageCellOffset(row, column + static_cast<int>(i));
      m.video.WriteCell(segment, offset, static_cast<std::uint16_t>((attribute << 8) | static_cast<std::uint8_t>(text[i])));
    }
  }

  void Fill(int row, std::uint8_t attribute) { Put(row, 1, std::string(80, ' '), attribute); }

  brim::KeyString WaitKey() {
    for (;;) {
      brim::KeyString key = m.console.PollKey();
      if (!key.empty()) return key;
      m.console.WaitForInput();
    }
  }

  void ShowKey(const brim::KeyString& key) {
    std::string text = "KEY";
    for (unsigned char c : key) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", c);
      text += hex;
    }
    Put(12, 1, std::string(40, ' '), 0x07);
    Put(12, 1, text, 0x07);
  }
};

}  // namespace

int main(int argc, char** argv) {
  brim::linuxpc::LinuxMachine machine(std::vector<std::string>(argv + 1, argv + argc));
  brim::Machine m = machine.View();
  Screen s{m, static_cast<std::uint16_t>(m.bios.CrtPortLowByte() == 0xB4 ? 0xB000 : 0xB800)};
  m.console.ReadCursor();

  // Screen one: a row per attribute, a double frame, the prompt on row 25.
  for (int r = 1; r <= 25; ++r) s.Fill(r, 0x17);
  s.Put(1, 1, "SCREEN ONE", 0x1F);
  s.Put(2, 1, "TAIL[" + m.console.CommandTail() + "]", 0x17);
  const std::uint8_t attributes[] = {0x07, 0x17, 0x1F, 0x30, 0x70, 0x4E, 0x0F, 0x08, 0x01, 0x87};
  for (std::size_t i = 0; i < std::size(attributes); ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "ATTR%02X", attributes[i]);
    s.Put(3, 1 + static_cast<int>(i) * 8, label, attributes[i]);
  }
  s.Put(5, 10, "\xC9\xCD\xCD\xCD\xBB", 0x1F);
  s.Put(6, 10, "\xBA\xB0\xB1\xDB\xBA", 0x1F);
  s.Put(7, 10, "\xC8\xCD\xCD\xCD\xBC", 0x1F);
  s.Put(8, 10, "\x01\x18\x19\x1A\x1B\xE1\x9C", 0x17);
  for (int c = 1; c <= 80; ++c) s.Put(24, c, "\xCD", 0x1F);
  s.Put(25, 27, "[press any key to continue]", 0x1F);
  m.console.PlaceCursor(25, 27, false);
  brim::KeyString key = s.WaitKey();

  // Screen two: one row changes, the key is shown, the cursor is shown at row 10.
  s.ShowKey(key);
  s.Put(10, 1, "SCREEN TWO", 0x4E);
  m.console.PlaceCursor(10, 11, true);
  key = s.WaitKey();
  s.ShowKey(key);
  m.console.Bell();
  key = s.WaitKey();

  // Screen three: the console's clear, then one line.
  m.console.ClearScreen();
  s.Put(1, 1, "SCREEN THREE", 0x07);
  s.ShowKey(key);
  m.console.PlaceCursor(2, 1);
  s.WaitKey();
  m.console.EndProgram();
  return 0;
}
