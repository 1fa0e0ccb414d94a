// Text from outside the program on its way to standard output: every class of byte that could steer a terminal or
// the reading of a line comes out as octal escapes, everything else as it is, and nothing is lost.
#include "core/OutsideText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace brim {
namespace {

// Builds the UTF-8 bytes of one code point, lead byte first and then six bits to each continuation
// byte. U+009B goes through the second branch: 0xC0 | 2 gives C2 and 0x80 | 0x1B gives 9B.
// Surrogates and values above U+10FFFF are not refused here, so the table test must pass real
// characters only.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Each byte as \ooo.
std::string Escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Without the cast, a char at or above 0x80 is negative where char is signed, and the shifts
    // would not give octal digits. Byte 9Bh is 155 = 2*64 + 3*8 + 3 and becomes \233. The first
    // digit is at most 3, so three digits hold every byte.
    const auto b = static_cast<unsigned char>(c);
    out += '\\';
    out += static_cast<char>('0' + (b >> 6));
    out += static_cast<char>('0' + ((b >> 3) & 7));
    out += static_cast<char>('0' + (b & 7));
  }
  return out;
}

// The escapes undone, as a reader of the mount table undoes them.
std::string Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash with fewer than three characters after it is copied as it stands, which keeps
    // the reads below inside the text. The three characters are taken for octal digits unchecked;
    // that holds for OutsideText's output, where a backslash of the text itself is escaped too.
    if (text[i] == '\\' && text.size() - i >= 4) {
      // For \134 this is 64 | 24 | 4 = 92, the backslash. Moving i by 3, and by 1 more in the
      // loop, passes over the whole escape, so a decoded backslash cannot start another one.
      out += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(OutsideText, EveryCharacterOfTheSteeringTableIsEscapedByteByByteAndItsNeighboursAreNot) {
  const auto steers = [](char32_t c) {
    for (const CodePointRange& r : kSteeringCharacters)
      if (c >= r.first && c <= r.last) return true;
    return false;
  };
  for (const CodePointRange& range : kSteeringCharacters) {
    const char32_t middle = (range.first + range.last) / 2;
    // Both ends and the middle stand for the range. In a range of one character the three are the
    // same; in a range of two, the division rounds the middle down to the first.
    for (const char32_t c : {range.first, middle, range.last}) {
      const std::string text = Utf8(c);
      EXPECT_EQ(OutsideText(text, OutsideTextUse::Terminal, Charset::Utf8), Escaped(text)) << std::hex << unsigned(c);
      EXPECT_EQ(OutsideText(text, OutsideTextUse::PluginLine, Charset::Ascii), Escaped(text)) << std::hex << unsigned(c);
    }
    for (const char32_t c : {range.first - 1, range.last + 1}) {
      // Where two ranges touch, the neighbour of one lies in the other and is rightly escaped, so
      // it is passed over. For a range that starts at 0, first - 1 would wrap to 0xFFFFFFFF, which
      // is no character.
      if (range.first == 0 || steers(c)) continue;
      const std::string text = Utf8(c);
      // Only the UTF-8 locale can show that a neighbour is left alone: in the other one, anything
      // beyond ASCII is escaped whether it steers or not.
      EXPECT_EQ(OutsideText(text, OutsideTextUse::Terminal, Charset::Utf8), text) << std::hex << unsigned(c);
    }
  }
}

TEST(OutsideText, EachClassOfByteComesOutAsTheTerminalMayShowIt) {
  struct Case {
    const char* what;
    std::string text;
    OutsideTextUse use;
    std::string utf8;   // as written in a UTF-8 locale
    std::string ascii;  // as written in any other
  };
  const auto T = OutsideTextUse::Terminal;
  const auto P = OutsideTextUse::PluginLine;
  // Some literals are split, as in "a\x9b" "2J", because a hex escape takes in every hex digit
  // that follows and would swallow the 2. Malformed sequences are escaped byte by byte, and
  // reading resumes at the next byte: in E2 C3 A9 the E2 lacks its continuation bytes and becomes
  // \342, while C3 A9 is still a whole character and stays in a UTF-8 locale.
  const std::vector<Case> cases = {
      {"plain", "/mnt/data-1", T, "/mnt/data-1", "/mnt/data-1"},
      {"escape and bell", "a\x1b]0;x\x07", T, "a\\033]0;x\\007", "a\\033]0;x\\007"},
      {"newline, tab, DEL", "a\nb\tc\x7f", T, "a\\012b\\011c\\177", "a\\012b\\011c\\177"},
      {"backslash", "a\\b", T, "a\\134b", "a\\134b"},
      {"bar on a terminal", "a|b", T, "a|b", "a|b"},
      {"bar in the plugin line", "a|b", P, "a\\174b", "a\\174b"},
      {"8-bit CSI alone", "a\x9b" "2J", T, "a\\2332J", "a\\2332J"},
      {"8-bit controls 80h and 9Fh", "\x80\x9f", T, "\\200\\237", "\\200\\237"},
      {"U+009B in UTF-8", "a\xc2\x9b" "2J", T, "a\\302\\2332J", "a\\302\\2332J"},
      {"U+0085 next line", "\xc2\x85", T, "\\302\\205", "\\302\\205"},
      {"left-to-right and right-to-left marks", "\xe2\x80\x8e\xe2\x80\x8f", T, "\\342\\200\\216\\342\\200\\217",
       "\\342\\200\\216\\342\\200\\217"},
      {"right-to-left override", "abc\xe2\x80\xaetxt.exe", T, "abc\\342\\200\\256txt.exe", "abc\\342\\200\\256txt.exe"},
      {"isolates", "\xe2\x81\xa6\xe2\x81\xa9", T, "\\342\\201\\246\\342\\201\\251", "\\342\\201\\246\\342\\201\\251"},
      {"Arabic letter mark", "\xd8\x9c", T, "\\330\\234", "\\330\\234"},
      {"accented letter", "caf\xc3\xa9", T, "caf\xc3\xa9", "caf\\303\\251"},
      {"euro sign, emoji", "\xe2\x82\xac\xf0\x9f\x98\x80", T, "\xe2\x82\xac\xf0\x9f\x98\x80",
       "\\342\\202\\254\\360\\237\\230\\200"},
      {"zero-width space, non-joiner and joiner", "a\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d", T,
       "a\\342\\200\\213\\342\\200\\214\\342\\200\\215", "a\\342\\200\\213\\342\\200\\214\\342\\200\\215"},
      {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", T, "\\342\\200\\250\\342\\200\\251",
       "\\342\\200\\250\\342\\200\\251"},
      {"byte order mark", "\xef\xbb\xbf/srv", T, "\\357\\273\\277/srv", "\\357\\273\\277/srv"},
      {"sequence cut short at the end", "a\xe2\x80", T, "a\\342\\200", "a\\342\\200"},
      {"sequence cut short by ASCII", "\xe2\x80" "A", T, "\\342\\200A", "\\342\\200A"},
      {"overlong NUL", "\xc0\x80", T, "\\300\\200", "\\300\\200"},
      {"overlong slash", "\xe0\x80\xaf", T, "\\340\\200\\257", "\\340\\200\\257"},
      {"surrogate", "\xed\xa0\x80", T, "\\355\\240\\200", "\\355\\240\\200"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", T, "\\364\\220\\200\\200", "\\364\\220\\200\\200"},
      {"bytes that never start a character", "\xfe\xff\xf8", T, "\\376\\377\\370", "\\376\\377\\370"},
      {"a good character after a bad lead byte", "\xe2\xc3\xa9", T, "\\342\xc3\xa9", "\\342\\303\\251"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutsideText(c.text, c.use, Charset::Utf8), c.utf8) << c.what;
    EXPECT_EQ(OutsideText(c.text, c.use, Charset::Ascii), c.ascii) << c.what;
  }
}

// Random bytes: what comes out is printable ASCII or well-formed UTF-8 of no steering character, and undoing the
// escapes gives back the text.
TEST(OutsideText, RandomBytesComeOutSafeAndWhole) {
  // The seed is fixed and the values are cut with % rather than a library distribution, so each
  // run tries the same texts and a failure can be repeated.
  std::mt19937 random(1234);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 24, '\0');
    // A third of the draws are forced to 80h or above and half of the rest land there by chance,
    // so about two bytes in three are high. That makes both whole and broken multi-byte sequences
    // common.
    for (char& c : text) c = static_cast<char>(random() % 3 == 0 ? 0x80 + random() % 0x80 : random() % 0x100);
    for (const Charset charset : {Charset::Utf8, Charset::Ascii}) {
      const std::string out = OutsideText(text, OutsideTextUse::PluginLine, charset);
      EXPECT_EQ(Unescaped(out), text);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        // The bar is ruled out because the text is written for the plugin line; on a terminal it
        // would be let through.
        ASSERT_TRUE(b >= 0x20 && b != 0x7F && b != '|') << "byte " << int(b) << " in " << out;
        if (charset == Charset::Ascii) {
          ASSERT_LT(b, 0x80) << out;
        }
        if (b == '\\') {
          // A backslash in the output must begin a full escape of four characters. One nearer the
          // end would be copied unchanged by Unescaped.
          ASSERT_LE(i + 4, out.size()) << out;
        }
      }
      // Escaped once more, the output is left as it is but for its backslashes: nothing in it steers.
      std::string again = OutsideText(out, OutsideTextUse::PluginLine, charset);
      std::string backslashesEscaped;
      // Byte 07h first comes out as \007 and the second time as \134007: the backslash grows into
      // its own escape and the digits stay.
      for (const char c : out) backslashesEscaped += c == '\\' ? std::string("\\134") : std::string(1, c);
      EXPECT_EQ(again, backslashesEscaped) << out;
    }
  }
}

}  // namespace
}  // namespace brim
