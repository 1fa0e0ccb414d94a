#pragma once
// A terminfo entry's abilities as a test names them, without an alternate screen unless one is given.
#include "platform/linux/terminal/Terminfo.h"

namespace brim::linuxpc {

inline TerminalAbilities Abilities(int colours, bool cursorAddressing, bool eraseCharacters,
                                   bool backColourErase = false) {
  TerminalAbilities abilities;
  abilities.colours = colours;
  abilities.cursorAddressing = cursorAddressing;
  abilities.eraseCharacters = eraseCharacters;
  abilities.backColourErase = backColourErase;
  return abilities;
}

}  // namespace brim::linuxpc
