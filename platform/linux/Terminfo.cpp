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

std::optional<TerminalAbilities> ReadTerminfo(const std::string& term, int fd) {
  int found = 0;
  if (setupterm(term.c_str(), fd, &found) != OK || found != 1) return std::nullopt;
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
