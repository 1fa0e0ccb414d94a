/*
 * Drawing, keyboard and text routines that screens share, working on the console and text screen a
 * Ui refers to. Drawing takes two steps in a fixed order: the console places the cursor, then the
 * screen prints there. LinesOf and ScreenPath only build strings and draw nothing.
 */
#include "core/Ui.h"

#include "core/OutsideText.h"
#include "core/ProgramTexts.h"

namespace brim {

void ShowTitle(Ui& ui) {
  ui.console.PlaceCursor(3, 2);
  ui.screen.PrintAtCursor(kTitleLine, ui.palette.Highlight);
}

Key WaitKey(Ui& ui) {
  for (;;) {
    const KeyString key = ui.console.PollKey();
    // An empty key string means nothing was pressed; polling before waiting returns a pending key
    // without idling first.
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

std::vector<std::string> LinesOf(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  // With no width the cutting loop below would remove nothing from the word and never end.
  if (width == 0) return lines;
  std::string line;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      // A moved-from string has unspecified content, so it is emptied before reuse.
      line.clear();
    }
    if (!line.empty()) line += ' ';
    // A word that fills lines of its own is cut into them.
    while (line.size() + word.size() > width) {
      // The line is always empty when cutting starts, so the first cut takes the full width: at
      // width 5, "ab cdefghi" becomes "ab", "cdefg" and "hi".
      const std::size_t room = width - line.size();
      line += word.substr(0, room);
      word.remove_prefix(room);
      lines.push_back(std::move(line));
      line.clear();
    }
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string ScreenPath(std::string_view path) { return OutsideText(path, OutsideTextUse::Terminal, Charset::Ascii); }

}  // namespace brim
