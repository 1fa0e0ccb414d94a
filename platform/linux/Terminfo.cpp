#include "platform/linux/Terminfo.h"

#include <curses.h>
#include <term.h>

namespace brim::linuxpc {

namespace {

// tigetstr answers nullptr for an ability the entry lacks and (char*)-1 for a name that is no string ability.
bool HasString(const char* name) {
  const char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

}  // namespace

std::optional<TerminalAbilities> ReadTerminfo(const std::string& term) {
  int found = 0;
  // No descriptor: libtinfo's own reads of the line settings and the size, which nothing here uses, would cost a
  // login check five more system calls.
  constexpr int kNoTerminal = -1;
  if (setupterm(term.c_str(), kNoTerminal, &found) != OK || found != 1) return std::nullopt;
  TerminalAbilities abilities;
  const int colours = tigetnum("colors");
  abilities.colours = colours > 0 ? colours : 0;
  abilities.cursorAddressing = HasString("cup");
  abilities.eraseCharacters = HasString("ech");
  // Read once: the entry is not kept.
  del_curterm(cur_term);
  return abilities;
}

}  // namespace brim::linuxpc
