#pragma once
// The terminal's abilities as its terminfo entry gives them (libtinfo).
#include <optional>
#include <string>
#include <string_view>

namespace brim::linuxpc {

struct TerminalAbilities {
  int colours = 0;                // colors; 0 when the entry names none
  bool cursorAddressing = false;  // cup: the cursor can be placed anywhere
  bool eraseCharacters = false;   // ech
  bool backColourErase = false;   // bce: erasing fills with the current background colour
  // smcup and rmcup, padding left out: the terminal's alternate screen, entered for a drawing and left to give the
  // earlier screen back. Both empty unless the entry has both.
  std::string enterAlternateScreen;
  std::string leaveAlternateScreen;
};

// The entry of term from the terminfo database (TERMINFO, ~/.terminfo, TERMINFO_DIRS and the system's folders, as
// libtinfo searches them); nothing when the machine has no entry of that name.
std::optional<TerminalAbilities> ReadTerminfo(const std::string& term);

// A string ability as it goes to the terminal: terminfo's padding ($<5>, $<2*/>) left out, since nothing here
// waits on a terminal that needs it.
std::string WithoutPadding(std::string_view ability);

}  // namespace brim::linuxpc
