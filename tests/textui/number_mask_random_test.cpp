// Random number texts and masks through the masked number writer: nothing outside the page it writes to changes,
// and nothing goes wrong under the sanitizers. BRIM_ROBUSTNESS_ROUNDS raises the rounds.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/FakeMachine.h"
#include "textui/TextScreen.h"

namespace brim {
namespace {

std::string RandomText(std::mt19937& rng, const std::string& alphabet, int maxLength) {
  std::string text;
  const int length = std::uniform_int_distribution<int>(0, maxLength)(rng);
  for (int i = 0; i < length; ++i)
    text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
  return text;
}

// A number text of the usual form most of the time, anything at all now and then.
std::string RandomNumberText(std::mt19937& rng) {
  if (rng() % 8 == 0) return RandomText(rng, std::string("0123456789.-+ DE\x01\xFF", 17), 40);
  std::string text = rng() % 3 ? " " : "-";
  text += RandomText(rng, "0123456789", 20);
  if (rng() % 2) text += "." + RandomText(rng, "0123456789", 12);
  if (rng() % 4 == 0) {
    text += (rng() % 2 ? "D" : "E");
    text += (rng() % 2 ? "+" : "-");
    text += RandomText(rng, "0123456789", 2);
  }
  return text;
}

std::vector<std::uint8_t> Snapshot(const VideoMemory& video, std::uint16_t segment, std::uint32_t bytes) {
  std::vector<std::uint8_t> all(bytes);
  for (std::uint32_t i = 0; i < bytes; ++i) all[i] = video.ReadByte(segment, i);
  return all;
}

TEST(NumberMaskRandom, WritesOnlyInsideItsPage) {
  const char* roundsText = std::getenv("BRIM_ROBUSTNESS_ROUNDS");
  const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 5000;
  std::mt19937 rng(4243);
  for (const bool mono : {false, true}) {
    fake::FakeMachine machine(mono ? fake::FakeAdapter::MonoVga() : fake::FakeAdapter::ColourVga());
    Machine view = machine.View();
    TextScreen screen(view);
    const std::uint16_t segment = mono ? kMonoSegment : kColourSegment;
    const std::uint32_t memoryBytes = mono ? kMonoBytes : kColourBytes;
    for (int round = 0; round < rounds; ++round) {
      const std::string number = RandomNumberText(rng);
      const std::string mask = RandomText(rng, "####,.$$**+-ab ", rng() % 50 ? 24 : 300);
      const auto page = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-1, 9)(rng));
      const auto row = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-2, 27)(rng));
      const auto col = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-2, 82)(rng));
      const auto colour = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-1, 255)(rng));
      const std::vector<std::uint8_t> before = Snapshot(machine.video, segment, memoryBytes);
      screen.WriteNumberMasked(number, mask, colour, colour, page, row, col);
      const std::vector<std::uint8_t> after = Snapshot(machine.video, segment, memoryBytes);
      // The page actually written: the active page (0) for -1, none past the end of memory, and always page 0 on
      // the monochrome adapter.
      const int written = mono || page < 0 ? 0 : page;
      const std::uint32_t start = static_cast<std::uint32_t>(written) * 4096;
      for (std::uint32_t i = 0; i < memoryBytes; ++i) {
        if (i >= start && i < start + 4000) continue;
        ASSERT_EQ(after[i], before[i]) << "byte " << i << " changed; number '" << number << "' mask '" << mask
                                       << "' page " << page << " row " << row << " col " << col;
      }
    }
  }
}

}  // namespace
}  // namespace brim
