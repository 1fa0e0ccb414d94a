// Keys as values and the menu bar's key rule.
#include "core/Ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Keys.h"

namespace brim {
namespace {

// A one-byte string is an ordinary key, even a lone NUL, and its byte is the character. Longer
// strings are extended keys whose last byte is the scan: "abH" gives 'H', which is 72, with the
// character left at NUL.
TEST(Key, OrdinaryAndExtendedKeysAsValues) {
  struct Case {
    const char* name;
    KeyString typed;
    bool extended;
    char character;
    int scan;
    int menuCode;
  };
  const std::vector<Case> cases = {
      {"a letter", "a", false, 'a', 0, 'a'},
      {"Esc", "\x1B", false, '\x1B', 0, 27},
      {"Enter", "\r", false, '\r', 0, 13},
      {"a NUL typed alone", std::string(1, '\0'), false, '\0', 0, 0},
      {"Up", ExtendedKey(ScanCode::Up), true, '\0', 72, 72},
      {"an unknown sequence", ExtendedKey(ScanCode::None), true, '\0', 0, 0},
      {"an extended key ending in 13", std::string(1, '\0') + "\r", true, '\0', 13, 13},
      {"a longer string: its last byte", "abH", true, '\0', 'H', 'H'},
  };
  for (const Case& c : cases) {
    const Key key = Key::Of(c.typed);
    EXPECT_EQ(key.Extended, c.extended) << c.name;
    EXPECT_EQ(key.Character, c.character) << c.name;
    EXPECT_EQ(key.Scan, c.scan) << c.name;
    // The menu code is the character's code for an ordinary key and the scan for an extended one,
    // so Esc gives 27 and Up gives 72.
    EXPECT_EQ(MenuKeyCode(key), c.menuCode) << c.name;
  }
  // A character is never its extended key's twin, nor the other way round.
  EXPECT_TRUE(Key::Of("y").Is('y'));
  EXPECT_FALSE(Key::Of("y").Is('Y'));
  // Up's scan 72 is also the code of 'H', but Is compares only the characters of ordinary keys.
  EXPECT_FALSE(Key::Of(ExtendedKey(ScanCode::Up)).Is('H'));
  EXPECT_FALSE(Key::Of(std::string(1, '\0') + "\x1B").Is('\x1B'));
}

// MenuKeyCode drops the extended flag, so a typed H and Up both come out as 72; only the Key
// itself still tells them apart.
TEST(Key, TheMenuRuleTakesACapitalLetterForTheExtendedKeyOfItsCode) {
  for (const ScanCode scan : {ScanCode::Home, ScanCode::Up, ScanCode::Left, ScanCode::Right, ScanCode::End,
                              ScanCode::Down}) {
    const char letter = static_cast<char>(scan);  // G, H, K, M, O, P
    EXPECT_EQ(MenuKeyCode(Key::Of(std::string(1, letter))), MenuKeyCode(Key::Of(ExtendedKey(scan)))) << letter;
  }
}

}  // namespace
}  // namespace brim
