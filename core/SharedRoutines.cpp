/*
 * Draws text and waits for keys through the console and screen that Program holds. The cursor is
 * placed before each print, since PrintAtCursor takes no position.
 */
#include "core/Program.h"

namespace brim {

const std::string_view kTitleLine = " BRIMWARN   Version 3.1   Copyright (c) 2026 the BRIMWARN project";
static_assert(std::string_view(" BRIMWARN   Version 3.1   Copyright (c) 2026 the BRIMWARN project").size() <= 77,
              "the title line must end inside the frame at column 78");

void ShowTitle(Program& program) {
  program.machine.console.PlaceCursor(3, 2);
  program.screen.PrintAtCursor(kTitleLine, program.state.palette.Highlight);
}

// Polls before idling, so a key already waiting returns at once; each poll overwrites key.
void WaitKey(Program& program, KeyString& key) {
  Console& console = program.machine.console;
  for (;;) {
    key = console.PollKey();
    if (!key.empty()) return;
    console.WaitForInput();
  }
}

// volatile keeps the compiler from removing the empty loop.
void BeepPause(Program& program) {
  program.machine.console.Bell();
  // The short pause after the bell; its length in time does not matter.
  volatile int step = 0;
  while (step < 500) step = step + 1;
}

// The casts keep only the low eight bits: 256 would become 0.
void WriteAt(Program& program, int row, int column, std::string_view text, std::int16_t colour) {
  program.machine.console.PlaceCursor(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
  program.screen.PrintAtCursor(text, colour);
}

}  // namespace brim
