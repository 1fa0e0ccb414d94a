#include "mainline/OutsideText.h"

namespace brim {

// A control character would move the cursor, retitle the window or break the table.
std::string OutsideText(std::string_view text, OutsideTextUse use) {
  std::string safe;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127 && !(use == OutsideTextUse::PluginLine && c == '|')) {
      safe += c;
      continue;
    }
    const char escape[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                           static_cast<char>('0' + (byte & 7))};
    safe.append(escape, sizeof escape);
  }
  return safe;
}

}  // namespace brim
