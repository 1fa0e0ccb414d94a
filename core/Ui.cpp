#include "core/Ui.h"

#include "core/ProgramTexts.h"

namespace brim {

void ShowTitle(Ui& ui) {
  ui.console.PlaceCursor(3, 2);
  ui.screen.PrintAtCursor(kTitleLine, ui.palette.Highlight);
}

Key WaitKey(Ui& ui) {
  for (;;) {
    const KeyString key = ui.console.PollKey();
    if (!key.empty()) return Key::Of(key);
    ui.console.WaitForInput();
  }
}

void BeepPause(Ui& ui) {
  ui.console.Bell();
  // The short pause after the bell; its length in time does not matter.
  volatile int step = 0;
  while (step < 500) step = step + 1;
}

void WriteAt(Ui& ui, int row, int column, std::string_view text, std::int16_t colour) {
  ui.console.PlaceCursor(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
  ui.screen.PrintAtCursor(text, colour);
}

}  // namespace brim
