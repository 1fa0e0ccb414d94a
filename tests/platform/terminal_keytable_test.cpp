// The key decoder: every sequence of the table, partial answers, unknown and cut-off sequences, answers of the
// terminal, and random byte streams, after which the keys that follow are still read.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/linux/terminal/TerminalKeyTable.h"

namespace brim::linuxpc {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

KeyDecode Decode(std::string_view text, bool moreMayCome) {
  const std::vector<std::uint8_t> bytes = Bytes(text);
  return DecodeKey(bytes, moreMayCome);
}

// Decodes a whole stream as the console does once the terminal has gone quiet.
std::vector<KeyString> DecodeAll(const std::vector<std::uint8_t>& stream) {
  std::vector<KeyString> keys;
  std::size_t at = 0;
  while (at < stream.size()) {
    std::span<const std::uint8_t> rest(stream.data() + at, stream.size() - at);
    KeyDecode d = DecodeKey(rest, true);
    if (d.status == Decoded::Partial) d = DecodeKey(rest, false);
    EXPECT_EQ(d.status, Decoded::Found);
    EXPECT_GE(d.consumed, 1u);
    EXPECT_LE(d.consumed, rest.size());
    if (d.status != Decoded::Found || d.consumed == 0) break;
    keys.push_back(d.key);
    at += d.consumed;
  }
  return keys;
}

TEST(TerminalKeyTable, EverySequenceOfTheTableIsItsExtendedKey) {
  for (const KeySequence& s : KeySequences()) {
    for (bool more : {true, false}) {
      const KeyDecode d = Decode(s.bytes, more);
      EXPECT_EQ(d.status, Decoded::Found) << testing::PrintToString(std::string(s.bytes));
      EXPECT_EQ(d.consumed, s.bytes.size());
      EXPECT_EQ(d.key, ExtendedKey(s.scan));
    }
    // Followed by a letter, the letter is left for the next key.
    const KeyDecode d = Decode(std::string(s.bytes) + "x", true);
    EXPECT_EQ(d.consumed, s.bytes.size());
  }
}

TEST(TerminalKeyTable, TheKeysTheProgramTestsHaveTheirPcScanCodes) {
  const struct {
    std::string_view bytes;
    int scan;
  } cases[] = {
      {"\x1b[A", 72}, {"\x1bOA", 72}, {"\x1b[B", 80}, {"\x1b[D", 75}, {"\x1b[C", 77},
      {"\x1b[H", 71}, {"\x1b[1~", 71}, {"\x1b[F", 79}, {"\x1b[4~", 79}, {"\x1b[5~", 73},
      {"\x1b[6~", 81}, {"\x1b[2~", 82}, {"\x1b[3~", 83}, {"\x1bOP", 59}, {"\x1b[[A", 59},
      {"\x1b[15~", 63}, {"\x1b[21~", 68},
  };
  for (const auto& c : cases) {
    const KeyDecode d = Decode(c.bytes, true);
    ASSERT_EQ(d.status, Decoded::Found);
    EXPECT_EQ(d.key, KeyString({'\0', static_cast<char>(c.scan)})) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(TerminalKeyTable, EveryProperPrefixOfASequenceIsPartialWhileMoreMayCome) {
  for (const KeySequence& s : KeySequences()) {
    for (std::size_t n = 1; n < s.bytes.size(); ++n) {
      EXPECT_EQ(Decode(s.bytes.substr(0, n), true).status, Decoded::Partial)
          << testing::PrintToString(std::string(s.bytes.substr(0, n)));
      // Once the terminal is quiet, the cut-off start is consumed whole, never left as letters.
      const KeyDecode quiet = Decode(s.bytes.substr(0, n), false);
      EXPECT_EQ(quiet.status, Decoded::Found);
      EXPECT_EQ(quiet.consumed, n);
    }
  }
}

TEST(TerminalKeyTable, SingleBytesAndSpecialForms) {
  const KeyString ignored = ExtendedKey(ScanCode::None);
  const struct {
    std::string_view name;
    std::string_view bytes;
    bool moreMayCome;
    KeyString key;
    std::size_t consumed;
  } cases[] = {
      {"letter", "a", true, "a", 1},
      {"digit then more", "12", true, "1", 1},
      {"CR is Enter", "\r", true, "\r", 1},
      {"LF is Enter", "\n", true, "\r", 1},
      {"DEL is Backspace", "\x7f", true, "\b", 1},
      {"BS is Backspace", "\b", true, "\b", 1},
      {"NUL alone is ignored", std::string_view("\0", 1), true, ignored, 1},
      {"lone ESC once quiet", "\x1b", false, "\x1b", 1},
      {"ESC ESC: the first is Esc", "\x1b\x1b", true, "\x1b", 1},
      {"ESC then Enter", "\x1b\r", true, "\x1b", 1},
      {"Alt with a letter is never the letter", "\x1bx", true, ignored, 2},
      {"Alt with Backspace is never Esc", "\x1b\x7f", true, ignored, 2},
      {"Alt with a UTF-8 character is never Esc", "\x1b\xc3\xa9z", true, ignored, 3},
      {"Alt with a cut-off UTF-8 character", "\x1b\xe2\x94", false, ignored, 3},
      {"modified arrow, unknown", "\x1b[1;5A", true, ignored, 6},
      {"unknown tilde key, next kept", "\x1b[99~q", true, ignored, 5},
      {"cursor report stray", "\x1b[12;40R", true, ignored, 8},
      {"CSI cut by a control byte", "\x1b[12\r", true, ignored, 4},
      {"CSI cut off at the end", "\x1b[12", false, ignored, 4},
      {"SS3 unknown", "\x1bOx", true, ignored, 3},
      {"SS3 cut off", "\x1bO", false, ignored, 2},
      {"SS3 cut by ESC", "\x1bO\x1b", true, ignored, 2},
      {"console F-key start cut by ESC", "\x1b[[\x1b", true, ignored, 3},
      {"UTF-8 two bytes", "\xc3\xa9", true, ignored, 2},
      {"UTF-8 three bytes", "\xe2\x94\x80z", true, ignored, 3},
      {"UTF-8 cut off", "\xe2\x94", false, ignored, 2},
      {"UTF-8 broken by a letter", "\xe2z", true, ignored, 1},
      {"stray continuation byte", "\x80", true, ignored, 1},
      {"invalid lead byte", "\xff", true, ignored, 1},
  };
  for (const auto& c : cases) {
    const KeyDecode d = Decode(c.bytes, c.moreMayCome);
    EXPECT_EQ(d.status, Decoded::Found) << c.name;
    EXPECT_EQ(d.key, c.key) << c.name;
    EXPECT_EQ(d.consumed, c.consumed) << c.name;
  }
}

TEST(TerminalKeyTable, PartialAnswers) {
  for (std::string_view bytes : {"\x1b", "\x1b[", "\x1b[1", "\x1b[12;3", "\x1bO", "\x1b[[", "\xe2", "\xe2\x94", "\xf0\x9f\x98", "\x1b\xc3"}) {
    EXPECT_EQ(Decode(bytes, true).status, Decoded::Partial) << testing::PrintToString(std::string(bytes));
  }
  EXPECT_EQ(Decode("", true).status, Decoded::None);
}

// The answer to the cursor-position query, walked through the cases that border it: found whole, with the
// bytes after it left; every start of one partial, for the key decoder too; near misses left to the keys.
// The program never asks the terminal anything, but another program on it may have: an answer such as a cursor
// report that arrives while the program reads keys is consumed whole as the ignored key, never read as letters,
// and the key after it is read.
TEST(TerminalKeyTable, AnswersOfTheTerminalAreConsumedWholeAsTheIgnoredKey) {
  const struct {
    std::string_view name;
    std::string_view bytes;
  } cases[] = {
      {"row and column", "\x1b[20;5R"},
      {"five digits each", "\x1b[99999;00042R"},
      {"zeros as they come", "\x1b[0;0R"},
      {"six digits in the row", "\x1b[123456;1R"},
      {"no row", "\x1b[;5R"},
      {"one number", "\x1b[5R"},
      {"a private answer", "\x1b[?1;2c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream(c.bytes);
    stream += 'x';
    const KeyDecode k = Decode(stream, true);
    EXPECT_EQ(k.status, Decoded::Found);
    EXPECT_EQ(k.consumed, c.bytes.size());
    EXPECT_EQ(k.key, ExtendedKey(ScanCode::None));
    const std::vector<KeyString> keys = DecodeAll(Bytes(stream));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1], "x");
    // Cut off anywhere after the ESC, it waits for its rest.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EXPECT_EQ(Decode(c.bytes.substr(0, cut), true).status, Decoded::Partial) << "cut at " << cut;
    }
  }
}

// Random streams, biased towards the bytes that sequences are made of, each followed by known keys: every
// decode consumes at least one byte, and the known keys come out at the end.
TEST(TerminalKeyTable, RandomStreamsNeverStickAndTheKeysAfterThemAreRead) {
  const std::string alphabet = std::string("\x1b[O;~0123456789ABCDHFPQRSx\r\x7f\x80\xc3\xe2\xf0\xff", 32);
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    for (int iteration = 0; iteration < 500; ++iteration) {
      std::vector<std::uint8_t> stream;
      const int length = static_cast<int>(random() % 40);
      for (int i = 0; i < length; ++i) {
        stream.push_back(random() % 4 == 0 ? static_cast<std::uint8_t>(random() % 256)
                                           : static_cast<std::uint8_t>(alphabet[random() % alphabet.size()]));
      }
      for (char c : std::string_view("\x1b[Az\r")) stream.push_back(static_cast<std::uint8_t>(c));
      const std::vector<KeyString> keys = DecodeAll(stream);
      ASSERT_GE(keys.size(), 3u) << "seed " << seed;
      EXPECT_EQ(keys[keys.size() - 3], ExtendedKey(ScanCode::Up)) << "seed " << seed << " iteration " << iteration;
      EXPECT_EQ(keys[keys.size() - 2], "z");
      EXPECT_EQ(keys[keys.size() - 1], "\r");
      for (const KeyString& k : keys) {
        // A key is one character, or NUL and a scan code: never more, never a bare NUL.
        EXPECT_TRUE(k.size() == 1 ? k[0] != '\0' : k.size() == 2 && k[0] == '\0');
      }
    }
  }
}

// Bytes that arrive in pieces decode as when they arrive at once, as long as each pause is shorter than the
// wait that decides a lone ESC.
TEST(TerminalKeyTable, RandomPiecesDecodeAsTheWholeStream) {
  const std::string alphabet = std::string("\x1b[O;~1234ABCDHFPx\r\xc3\xa9\xe2", 22);
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    for (int iteration = 0; iteration < 300; ++iteration) {
      std::vector<std::uint8_t> stream;
      const int length = 1 + static_cast<int>(random() % 30);
      for (int i = 0; i < length; ++i) stream.push_back(static_cast<std::uint8_t>(alphabet[random() % alphabet.size()]));
      const std::vector<KeyString> whole = DecodeAll(stream);

      std::vector<KeyString> pieces;
      std::vector<std::uint8_t> buffer;
      std::size_t fed = 0;
      while (fed < stream.size() || !buffer.empty()) {
        const std::size_t piece = std::min<std::size_t>(1 + random() % 4, stream.size() - fed);
        buffer.insert(buffer.end(), stream.begin() + fed, stream.begin() + fed + piece);
        fed += piece;
        for (;;) {
          KeyDecode d = DecodeKey(buffer, fed < stream.size());
          if (d.status != Decoded::Found) break;
          pieces.push_back(d.key);
          buffer.erase(buffer.begin(), buffer.begin() + d.consumed);
        }
      }
      EXPECT_EQ(pieces, whole) << "seed " << seed << " iteration " << iteration;
    }
  }
}

}  // namespace
}  // namespace brim::linuxpc
