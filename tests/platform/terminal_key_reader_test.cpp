// The key reader on its own: every extended key decoded whole however its bytes were split across reads, a lone
// ESC the Esc key only once the input has been quiet, polls in any number before a key is whole changing nothing,
// a cursor report consumed as the ignored key, how long a wait may sleep, and the end of the input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/terminal/TerminalKeyReader.h"
#include "platform/linux/terminal/TerminalKeyTable.h"

namespace brim::linuxpc {
namespace {

using Clock = TerminalKeyReader::Clock;
using std::chrono::milliseconds;
constexpr milliseconds kEscapeWait{50};

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every sequence of the table, cut at every place into two reads close together: one key, the extended one.
TEST(TerminalKeyReader, ASequenceSplitAcrossReadsIsOneKey) {
  const Clock::time_point t0{};
  for (const KeySequence& sequence : KeySequences()) {
    for (std::size_t cut = 1; cut < sequence.bytes.size(); ++cut) {
      TerminalKeyReader reader(-1, kEscapeWait);
      reader.Add(Bytes(sequence.bytes.substr(0, cut)), t0);
      EXPECT_EQ(reader.Next(t0 + milliseconds(5)), "") << sequence.bytes.substr(1) << " cut at " << cut;
      reader.Add(Bytes(sequence.bytes.substr(cut)), t0 + milliseconds(10));
      EXPECT_EQ(reader.Next(t0 + milliseconds(10)), ExtendedKey(sequence.scan)) << sequence.bytes.substr(1) << " cut at " << cut;
      EXPECT_EQ(reader.Next(t0 + milliseconds(500)), "") << "nothing left";
    }
  }
}

TEST(TerminalKeyReader, ALoneEscIsTheEscKeyOnceTheInputIsQuiet) {
  const Clock::time_point t0{};
  TerminalKeyReader reader(-1, kEscapeWait);
  reader.Add(Bytes("\x1b"), t0);
  // However often it is asked before the pause is over, the answer is the same and nothing is taken.
  for (int ms : {0, 1, 10, 49}) EXPECT_EQ(reader.Next(t0 + milliseconds(ms)), "") << ms;
  EXPECT_EQ(reader.Next(t0 + kEscapeWait), "\x1b");
  EXPECT_EQ(reader.Next(t0 + kEscapeWait), "");
  // A sequence cut off and never finished is consumed as the ignored key, never as letters.
  reader.Add(Bytes("\x1b[1"), t0 + milliseconds(100));
  EXPECT_EQ(reader.Next(t0 + milliseconds(200)), ExtendedKey(ScanCode::None));
  EXPECT_EQ(reader.Next(t0 + milliseconds(200)), "");
}

TEST(TerminalKeyReader, KeysTypedAheadComeOneAtATimeInOrder) {
  const Clock::time_point t0{};
  TerminalKeyReader reader(-1, kEscapeWait);
  reader.Add(Bytes("a\x1b[A" "b\r\x7f"), t0);
  reader.Add(Bytes("\x1b[2;5R" "c"), t0);  // a cursor report nobody waits for, then a letter
  std::vector<KeyString> keys;
  for (KeyString key = reader.Next(t0); !key.empty(); key = reader.Next(t0)) keys.push_back(key);
  const std::vector<KeyString> expected = {"a", ExtendedKey(ScanCode::Up), "b", "\r", "\b", ExtendedKey(ScanCode::None), "c"};
  EXPECT_EQ(keys, expected);
}

TEST(TerminalKeyReader, AWaitSleepsUntilInputOrTheRestOfTheEscapePause) {
  const Clock::time_point t0{};
  {
    TerminalKeyReader reader(-1, kEscapeWait);
    EXPECT_EQ(reader.WaitBound(t0), -1) << "nothing read: until a byte comes";
    reader.Add(Bytes("x"), t0);
    EXPECT_FALSE(reader.WaitBound(t0)) << "a whole key: no wait";
  }
  {
    TerminalKeyReader reader(-1, kEscapeWait);
    reader.Add(Bytes("\x1b["), t0);
    EXPECT_EQ(reader.WaitBound(t0), 51);
    EXPECT_EQ(reader.WaitBound(t0 + milliseconds(30)), 21);
    EXPECT_FALSE(reader.WaitBound(t0 + kEscapeWait)) << "the pause is over: the poll takes it";
  }
}

TEST(TerminalKeyReader, ReadsWhatHasArrivedAndTellsTheEndOfTheInputOnce) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  TerminalKeyReader reader(pipeFds[0], kEscapeWait);
  EXPECT_TRUE(reader.ReadAvailable()) << "nothing there: no wait, no end";
  EXPECT_EQ(reader.Next(Clock::now()), "");
  ASSERT_EQ(write(pipeFds[1], "\x1b[", 2), 2);
  EXPECT_TRUE(reader.ReadAvailable());
  ASSERT_EQ(write(pipeFds[1], "B", 1), 1);
  EXPECT_TRUE(reader.ReadAvailable());
  EXPECT_EQ(reader.Next(Clock::now()), ExtendedKey(ScanCode::Down));
  close(pipeFds[1]);
  EXPECT_FALSE(reader.ReadAvailable());
  EXPECT_TRUE(reader.Closed());
  EXPECT_TRUE(reader.ReadAvailable()) << "told once";
  close(pipeFds[0]);
}

// What is typed after a key stays in the input, for whoever reads it next (the shell, once the run has ended):
// the reader takes one whole key at a time, an escape sequence whole, and nothing beyond it.
TEST(TerminalKeyReader, TakesNoMoreThanTheKeyItUses) {
  const struct {
    const char* name;
    std::string typed;
    KeyString key;
    std::string left;
  } cases[] = {
      {"a letter", "xls -l\r", "x", "ls -l\r"},
      {"an arrow", "\x1b[Acd", ExtendedKey(ScanCode::Up), "cd"},
      {"a function key", "\x1b[15~\x1b[B", ExtendedKey(ScanCode::F5), "\x1b[B"},
      {"Enter", "\rexit\r", "\r", "exit\r"},
  };
  for (const auto& c : cases) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(write(pipeFds[1], c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
    TerminalKeyReader reader(pipeFds[0], kEscapeWait);
    EXPECT_TRUE(reader.ReadAvailable());
    EXPECT_EQ(reader.Next(Clock::now()), c.key) << c.name;
    close(pipeFds[1]);
    std::string left(64, '\0');
    const ssize_t n = read(pipeFds[0], left.data(), left.size());
    left.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(left, c.left) << c.name;
    close(pipeFds[0]);
  }
}

}  // namespace
}  // namespace brim::linuxpc
