#include "platform/linux/terminal/Terminfo.h"

#include <curses.h>
#include <term.h>

namespace brim::linuxpc {

namespace {

// An absent string ability reads as nullptr, a cancelled one as (char*)-1.
bool Present(const char* value) { return value != nullptr && value != reinterpret_cast<const char*>(-1); }

// The short form that the entry's standard abilities are read through holds a count up to this; a bigger one
// (a direct-colour terminal's) is asked by name.
constexpr int kLargestShortCount = 32767;

}  // namespace

std::string WithoutPadding(std::string_view ability) {
  std::string text;
  for (std::size_t i = 0; i < ability.size(); ++i) {
    if (ability[i] == '$' && i + 1 < ability.size() && ability[i + 1] == '<') {
      const std::size_t end = ability.find('>', i + 2);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    text += ability[i];
  }
  return text;
}

std::optional<TerminalAbilities> ReadTerminfo(const std::string& term) {
  int found = 0;
  // No descriptor: libtinfo's own reads of the line settings and the size, which nothing here uses, would cost a
  // login check five more system calls.
  constexpr int kNoTerminal = -1;
  // The abilities read are standard ones: the entry's own extended names, which libtinfo would otherwise read
  // and copy one by one (xterm's have dozens), are left unread.
  const int extendedNames = use_extended_names(false);
  const bool read = setupterm(term.c_str(), kNoTerminal, &found) == OK && found == 1;
  use_extended_names(extendedNames != 0);
  if (!read) return std::nullopt;
  TerminalAbilities abilities;
  // Read where setupterm put them rather than by name: the first lookup by name builds libtinfo's table of every
  // ability's name, which costs as much as reading the entry.
  int colours = max_colors;
  if (colours >= kLargestShortCount) colours = tigetnum("colors");
  abilities.colours = colours > 0 ? colours : 0;
  abilities.cursorAddressing = Present(cursor_address);
  abilities.eraseCharacters = Present(erase_chars);
  abilities.backColourErase = back_color_erase != 0;
  if (Present(enter_ca_mode) && Present(exit_ca_mode)) {
    abilities.enterAlternateScreen = WithoutPadding(enter_ca_mode);
    abilities.leaveAlternateScreen = WithoutPadding(exit_ca_mode);
  }
  // Read once: the entry is not kept.
  del_curterm(cur_term);
  return abilities;
}

}  // namespace brim::linuxpc
