#pragma once
// What the environment says about the terminal: colour or monochrome, the depth of its colours, the character set,
// whether it can place the cursor; and the adapter that the emulated BIOS and ports present for it.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Bios.h"
#include "platform/linux/terminal/Terminfo.h"
#include "platform/linux/terminal/TerminalSgr.h"

namespace brim::linuxpc {

struct EnvironmentValues {
  std::optional<std::string> noColor;    // NO_COLOR
  std::optional<std::string> term;       // TERM
  std::optional<std::string> colorTerm;  // COLORTERM
  std::string codeset;                   // the character set of the locale
};

struct TerminalEnvironment {
  bool colour = true;  // a VGA on a colour display; else on a monochrome one
  ColourDepth depth = ColourDepth::Ansi16;
  bool utf8 = true;
  bool eraseCharacters = true;  // the terminal knows ECH
  bool backColourErase = false;  // it erases in the current background colour (bce), not in its default one
  bool cursorAddressing = true;  // it can place the cursor: without, it is no terminal to draw on
  // smcup and rmcup from its entry (none without one): a drawing that waits for a key is made on the alternate
  // screen, and leaving it gives the earlier screen back.
  std::string enterAlternateScreen;
  std::string leaveAlternateScreen;
  bool HasAlternateScreen() const { return !enterAlternateScreen.empty() && !leaveAlternateScreen.empty(); }
};

// The adapter the program finds on such a terminal: the answers of the emulated BIOS and ports, and the segment whose
// page 0 the renderer shows. Always a VGA: on a colour display (code 8), or on a monochrome one (code 7) reached
// through the colour controller port, so that detection finds it at the display-combination step and never samples
// the Hercules status port; its page then lives at B800h.
struct EmulatedAdapter {
  std::uint16_t segment = 0;
  DisplayCombination combination;
  EgaInformation ega;
  std::uint8_t crtPortLow = 0;   // 0040:0063
  std::uint8_t monoStatus = 0;   // port 3BAh, constant
};

EmulatedAdapter AdapterOf(const TerminalEnvironment& environment);

// Reads the variables and the locale's character set; the process's locale is not touched.
EnvironmentValues ReadEnvironment();

// The character set named by the locale that LC_ALL, LC_CTYPE or LANG selects ("UTF-8" for "en_GB.UTF-8").
std::string LocaleCodeset(const std::optional<std::string>& lcAll, const std::optional<std::string>& lcCtype,
                          const std::optional<std::string>& lang);

// NO_COLOR set to anything but the empty string, TERM unset or empty, or a terminal without colour: monochrome.
// COLORTERM "truecolor" or "24bit": 24-bit colours; else 256 colours where the entry has them (without an entry:
// where the name says "256color"); else the 16 ANSI colours. UTF-8 when the codeset says so. The terminal's colours, cursor
// addressing and ECH come from its terminfo entry (entry); a TERM without one is judged by its name: the plain VT
// family and the "-m"/"-mono" variants have no colour, the VTs no ECH, "dumb" and "unknown" no cursor addressing,
// and none is taken to erase in the current background (bce) or to have an alternate screen.
TerminalEnvironment ClassifyTerminal(const EnvironmentValues& values,
                                     const std::optional<TerminalAbilities>& entry = std::nullopt);

// What the console runs on: the variables, with the terminfo entry of TERM read only when onTerminal (standard
// input and output are a terminal), since nothing else draws.
TerminalEnvironment DescribeTerminal(const EnvironmentValues& values, bool onTerminal);

}  // namespace brim::linuxpc
