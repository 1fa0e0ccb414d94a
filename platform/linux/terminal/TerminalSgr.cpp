#include "platform/linux/terminal/TerminalSgr.h"

#include <array>

namespace brim::linuxpc {

namespace {

// PC colour order (1 blue, 4 red) to ANSI order (1 red, 4 blue): bits 0 and 2 change places.
constexpr std::array<std::uint8_t, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The VGA's 16 text colours in PC order.
constexpr std::array<std::uint32_t, 16> kVgaRgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

constexpr std::uint32_t EntryColour(std::uint8_t entry) {
  if (entry >= 232) {
    const std::uint32_t grey = 8 + 10u * (entry - 232u);
    return (grey << 16) | (grey << 8) | grey;
  }
  const int cube = entry < 16 ? 0 : entry - 16;
  auto level = [](int step) -> std::uint32_t { return step == 0 ? 0 : 55 + 40 * static_cast<std::uint32_t>(step); };
  return (level(cube / 36) << 16) | (level(cube / 6 % 6) << 8) | level(cube % 6);
}

constexpr long Distance(std::uint32_t a, std::uint32_t b) {
  long total = 0;
  for (int shift : {16, 8, 0}) {
    const long d = static_cast<long>((a >> shift) & 0xFF) - static_cast<long>((b >> shift) & 0xFF);
    total += d * d;
  }
  return total;
}

constexpr std::uint8_t NearestEntry(std::uint32_t rgb) {
  int best = 16;
  for (int entry = 17; entry <= 255; ++entry) {
    if (Distance(rgb, EntryColour(static_cast<std::uint8_t>(entry))) <
        Distance(rgb, EntryColour(static_cast<std::uint8_t>(best))))
      best = entry;
  }
  return static_cast<std::uint8_t>(best);
}

// The VGA's colours as the 256-colour palette comes nearest to them, worked out once, by the compiler.
constexpr std::array<std::uint8_t, 16> kVgaIn256 = [] {
  std::array<std::uint8_t, 16> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = NearestEntry(kVgaRgb[i]);
  return entries;
}();

SgrColour ColourOf(std::uint8_t pc, ColourDepth depth) {
  if (depth == ColourDepth::TrueColour) return {.kind = SgrColour::Kind::Rgb, .value = kVgaRgb[pc & 15]};
  if (depth == ColourDepth::Palette256) return {.kind = SgrColour::Kind::Indexed, .value = kVgaIn256[pc & 15]};
  const std::uint32_t ansi = kPcToAnsi[pc & 7] + ((pc & 8) ? 8u : 0u);
  return {.kind = SgrColour::Kind::Ansi, .value = ansi};
}

// A monochrome monitor: 07h plain, 0Fh bold, 70h reverse, 08h dim, 01h underline. Beyond the MDA's own rules,
// a cell whose background is lit and whose foreground is black (the colour palette's 30h under /C) is shown
// reversed too, so that every palette stays readable; a black-on-black cell is hidden as the MDA hides it.
SgrStyle MonochromeStyle(std::uint8_t attribute) {
  SgrStyle s;
  const int fg = attribute & 7;
  const int bg = (attribute >> 4) & 7;
  const bool intense = (attribute & 8) != 0;
  s.blink = (attribute & 0x80) != 0;
  if (bg == 7 || (bg != 0 && fg == 0)) {
    s.reverse = true;
    s.bold = intense;
  } else if (fg == 0 && bg == 0) {
    if (intense) {
      s.dim = true;
    } else {
      s.hidden = true;
    }
  } else {
    s.bold = intense;
    s.underline = fg == 1 && bg == 0;
  }
  return s;
}

void AppendNumber(std::string& out, std::uint32_t n) { out += std::to_string(n); }

void AppendColour(std::string& out, const SgrColour& c, bool background) {
  switch (c.kind) {
    case SgrColour::Kind::Default:
      out += background ? "49" : "39";
      return;
    case SgrColour::Kind::Ansi:
      if (c.value < 8) {
        AppendNumber(out, (background ? 40u : 30u) + c.value);
      } else {
        AppendNumber(out, (background ? 100u : 90u) + c.value - 8);
      }
      return;
    case SgrColour::Kind::Indexed:
      out += background ? "48;5;" : "38;5;";
      AppendNumber(out, c.value);
      return;
    case SgrColour::Kind::Rgb:
      out += background ? "48;2;" : "38;2;";
      AppendNumber(out, (c.value >> 16) & 0xFF);
      out += ';';
      AppendNumber(out, (c.value >> 8) & 0xFF);
      out += ';';
      AppendNumber(out, c.value & 0xFF);
      return;
  }
}

// Parameters that set every part of to that differs from from; from is the reset style when reset is true.
std::string Parameters(const SgrStyle& from, const SgrStyle& to, bool reset) {
  std::string p;
  auto add = [&p](std::string_view part) {
    if (!p.empty()) p += ';';
    p += part;
  };
  const SgrStyle base = reset ? SgrStyle{} : from;
  if (reset) add("0");
  // 22 ends both bold and dim; whichever of them stays is set again after it.
  const bool intensityOff = (base.bold && !to.bold) || (base.dim && !to.dim);
  if (intensityOff) add("22");
  if (to.bold && (!base.bold || intensityOff)) add("1");
  if (to.dim && (!base.dim || intensityOff)) add("2");
  if (base.underline != to.underline) add(to.underline ? "4" : "24");
  if (base.blink != to.blink) add(to.blink ? "5" : "25");
  if (base.reverse != to.reverse) add(to.reverse ? "7" : "27");
  if (base.hidden != to.hidden) add(to.hidden ? "8" : "28");
  if (!(base.foreground == to.foreground)) {
    std::string c;
    AppendColour(c, to.foreground, false);
    add(c);
  }
  if (!(base.background == to.background)) {
    std::string c;
    AppendColour(c, to.background, true);
    add(c);
  }
  return p;
}

}  // namespace

SgrStyle StyleOfAttribute(std::uint8_t attribute, ColourDepth depth) {
  if (depth == ColourDepth::Monochrome) return MonochromeStyle(attribute);
  SgrStyle s;
  s.blink = (attribute & 0x80) != 0;
  if ((attribute & 0x7F) == 0x07) return s;  // the console's own default: the terminal's default colours
  s.foreground = ColourOf(attribute & 0x0F, depth);
  s.background = ColourOf((attribute >> 4) & 0x07, depth);
  s.bold = depth == ColourDepth::Ansi16 && (attribute & 0x08) != 0;
  return s;
}

std::uint32_t PaletteEntryColour(std::uint8_t entry) { return EntryColour(entry); }

std::uint8_t NearestPaletteEntry(std::uint32_t rgb) { return NearestEntry(rgb); }

bool BlanksAlike(const SgrStyle& a, const SgrStyle& b) {
  return a.background == b.background && !a.reverse && !b.reverse && !a.underline && !b.underline;
}

void AppendStyleChange(std::string& out, const SgrStyle& from, const SgrStyle& to) {
  if (from == to) return;
  const std::string change = Parameters(from, to, false);
  std::string reset = Parameters(from, to, true);
  if (reset == "0") reset.clear();  // ESC [ m is the reset in its shortest form
  out += "\x1b[";
  out += change.size() < reset.size() ? change : reset;
  out += 'm';
}

void AppendStyle(std::string& out, const SgrStyle& style) {
  std::string p = Parameters(SgrStyle{}, style, true);
  if (p == "0") p.clear();
  out += "\x1b[";
  out += p;
  out += 'm';
}

}  // namespace brim::linuxpc
