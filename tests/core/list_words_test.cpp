// The pins that --set hands the map before its save: the pins on file with the asked ones in their letters' place.
#include "core/ListWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FakeExe.h"

namespace brim {
namespace {

using testing::PinsText;

TEST(WithAskedPins, AskedPinsTakeTheirLettersAndAPinToTheSamePointKeepsItsIdentity) {
  const VolumeIdentity known{.fileSystemId = 0x1234};
  const std::vector<LetterPin> onFile = {{'D', "/srv", known}, {'F', "/mnt/f", known}};
  struct Case {
    const char* name;
    std::vector<LetterPin> asked;
    std::string pins;
    bool dKeepsIdentity;
  };
  const std::vector<Case> cases = {
      {"nothing asked", {}, "D=/srv F=/mnt/f", true},
      {"a new letter, in letter order", {{'E', "/data"}}, "D=/srv E=/data F=/mnt/f", true},
      {"a letter to another point", {{'D', "/elsewhere"}}, "D=/elsewhere F=/mnt/f", false},
      {"a letter to its own point", {{'D', "/srv"}}, "D=/srv F=/mnt/f", true},
  };
  for (const Case& c : cases) {
    const std::vector<LetterPin> pins = WithAskedPins(onFile, c.asked);
    EXPECT_EQ(PinsText(pins), c.pins) << c.name;
    ASSERT_FALSE(pins.empty()) << c.name;
    EXPECT_EQ(pins.front().volume.has_value(), c.dKeepsIdentity) << c.name;
  }
}

}  // namespace
}  // namespace brim
