/*
 * Works out what the terminal can do from environment variables and, where there is one, its
 * terminfo entry, and derives from that the adapter the program is shown. The variables are first
 * copied into plain values; ClassifyTerminal then decides from its arguments alone, so it gives
 * the same answer for the same values. DescribeTerminal puts the terminfo lookup in front of it,
 * and AdapterOf takes the finished description. Nothing is kept between calls.
 */
#include "platform/linux/terminal/TerminalEnvironment.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/VideoMemory.h"

namespace brim::linuxpc {

namespace {

// Keeps an unset variable (no value) apart from one set to the empty string, and copies the text
// because later changes to the environment may overwrite what getenv points to.
std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string Lower(std::string text) {
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF, which bytes above 7Fh can be as plain char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  // The length test must come first: with a shorter text the subtraction would wrap round and
  // substr would throw.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Terminals known to have no colour: the plain VT family and the monochrome variants terminfo names "-m" or "-mono".
bool TermHasNoColour(const std::string& term) {
  const std::string t = Lower(term);
  if (t.empty() || t == "dumb" || t == "unknown" || t == "cons25-m") return true;
  if (EndsWith(t, "-m") || EndsWith(t, "-mono") || t.find("-mono-") != std::string::npos) return true;
  if (t.rfind("vt", 0) == 0 && t.find("color") == std::string::npos) return true;  // vt52 ... vt420
  return false;
}

bool TermCannotPlaceCursor(const std::string& term) {
  const std::string t = Lower(term);
  return t == "dumb" || t == "unknown";
}

}  // namespace

// The locale's character set from its name, as setlocale picks the name (LC_ALL, then LC_CTYPE, then LANG; unset
// or empty means "C"). Read from the name rather than by loading the locale: loading it costs more than a check run
// that shows nothing.
std::string LocaleCodeset(const std::optional<std::string>& lcAll, const std::optional<std::string>& lcCtype,
                          const std::optional<std::string>& lang) {
  std::string name = "C";
  for (const auto* value : {&lcAll, &lcCtype, &lang}) {
    if (value->has_value() && !(*value)->empty()) {
      name = **value;
      break;
    }
  }
  const std::size_t dot = name.find('.');
  // A name without a dot, such as "en_GB", gives an empty codeset, which ClassifyTerminal then
  // takes as not UTF-8.
  if (dot == std::string::npos) return name == "C" || name == "POSIX" ? "ANSI_X3.4-1968" : "";
  const std::size_t at = name.find('@', dot);
  // Cuts off a modifier: in "de_DE.ISO-8859-15@euro" the dot is at 5 and the @ at 17, so 11
  // characters remain, "ISO-8859-15".
  return name.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1);
}

EnvironmentValues ReadEnvironment() {
  EnvironmentValues values;
  values.noColor = Variable("NO_COLOR");
  values.term = Variable("TERM");
  values.colorTerm = Variable("COLORTERM");
  values.codeset = LocaleCodeset(Variable("LC_ALL"), Variable("LC_CTYPE"), Variable("LANG"));
  return values;
}

TerminalEnvironment ClassifyTerminal(const EnvironmentValues& values, const std::optional<TerminalAbilities>& entry) {
  TerminalEnvironment env;
  const bool noColor = values.noColor.has_value() && !values.noColor->empty();
  const bool termSet = values.term.has_value() && !values.term->empty();
  // An entry overrules the name. Without one, termSet is tested first because the name is
  // dereferenced after it.
  const bool termColour = entry ? entry->colours >= 8 : termSet && !TermHasNoColour(*values.term);
  env.colour = !noColor && termSet && termColour;
  // Monochrome is settled first, so COLORTERM cannot bring colour back against NO_COLOR. The later
  // branches may dereference term, since colour implies that it is set.
  if (!env.colour) {
    env.depth = ColourDepth::Monochrome;
  } else if (values.colorTerm && (Lower(*values.colorTerm) == "truecolor" || Lower(*values.colorTerm) == "24bit")) {
    env.depth = ColourDepth::TrueColour;
  } else if (entry ? entry->colours >= 256 : Lower(*values.term).find("256color") != std::string::npos) {
    env.depth = ColourDepth::Palette256;
  } else {
    env.depth = ColourDepth::Ansi16;
  }
  const std::string codeset = Lower(values.codeset);
  env.utf8 = codeset == "utf-8" || codeset == "utf8";
  if (entry) {
    env.eraseCharacters = entry->eraseCharacters;
    env.backColourErase = entry->backColourErase;
    env.cursorAddressing = entry->cursorAddressing;
    env.enterAlternateScreen = entry->enterAlternateScreen;
    env.leaveAlternateScreen = entry->leaveAlternateScreen;
  } else {
    // With TERM unset both stay true; "vt100" loses only the first, "dumb" only the second.
    env.eraseCharacters = !(values.term && Lower(*values.term).rfind("vt", 0) == 0);
    env.cursorAddressing = !(values.term && TermCannotPlaceCursor(*values.term));
  }
  return env;
}

TerminalEnvironment DescribeTerminal(const EnvironmentValues& values, bool onTerminal) {
  std::optional<TerminalAbilities> entry;
  if (onTerminal && values.term && !values.term->empty()) entry = ReadTerminfo(*values.term);
  return ClassifyTerminal(values, entry);
}

EmulatedAdapter AdapterOf(const TerminalEnvironment& environment) {
  // An EGA answers too, with switch settings that pass the test (bits 1 and 2 not both set).
  constexpr std::uint8_t kEgaSwitches = 0x09;
  // Colour changes just two answers, the display code and the second EGA value; segment and port
  // are the same for both displays.
  const bool colour = environment.colour;
  EmulatedAdapter adapter;
  adapter.segment = kColourSegment;
  adapter.combination = {kDisplayCombinationSupported, colour ? kVgaColourCode : kVgaMonoCode};
  adapter.ega = {0x00, static_cast<std::uint8_t>(colour ? 0 : 1), kEgaSwitches};
  adapter.crtPortLow = kColourCrtPortLow;
  adapter.monoStatus = 0x00;  // no Hercules card
  return adapter;
}

}  // namespace brim::linuxpc
