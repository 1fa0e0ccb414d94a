#pragma once
// The terminal's abilities as its terminfo entry gives them (libtinfo).
#include <optional>
#include <string>

namespace brim::linuxpc {

struct TerminalAbilities {
  int colours = 0;                // colors; 0 when the entry names none
  bool cursorAddressing = false;  // cup: the cursor can be placed anywhere
  bool eraseCharacters = false;   // ech
  bool backColourErase = false;   // bce: erasing fills with the current background colour
};

// The entry of term from the terminfo database (TERMINFO, ~/.terminfo, TERMINFO_DIRS and the system's folders, as
// libtinfo searches them); nothing when the machine has no entry of that name.
std::optional<TerminalAbilities> ReadTerminfo(const std::string& term);

}  // namespace brim::linuxpc
