#pragma once
// What the environment says about the terminal: colour or monochrome, the depth of its colours, the character set.
#include <optional>
#include <string>

#include "platform/linux/TerminalSgr.h"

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
};

// Reads the variables and the locale's character set; the process's locale is not touched.
EnvironmentValues ReadEnvironment();

// The character set named by the locale that LC_ALL, LC_CTYPE or LANG selects ("UTF-8" for "en_GB.UTF-8").
std::string LocaleCodeset(const std::optional<std::string>& lcAll, const std::optional<std::string>& lcCtype,
                          const std::optional<std::string>& lang);

// NO_COLOR set to anything but the empty string, TERM unset, empty, "dumb" or a terminal without colour: monochrome.
// COLORTERM "truecolor" or "24bit": 24-bit colours. UTF-8 when the codeset says so.
TerminalEnvironment ClassifyTerminal(const EnvironmentValues& values);

}  // namespace brim::linuxpc
