#include "setup/PullDownMenu.h"

#include <gtest/gtest.h>

#include "tests/support/SetupRig.h"

namespace brim {
namespace {

using testing::kEnter;
using testing::kEsc;
using testing::kUp;
using testing::kDown;
using testing::kLeft;
using testing::kRight;
using testing::kHome;
using testing::kEnd;
using testing::ExpectedScreen;
using testing::kHighlight;
using testing::kInverse;
using testing::kNormal;
using testing::kShadow;
using testing::QueueKeys;
using testing::SetupRig;


// The pull-down of each menu as it must stand: the geometry of the menu bar, written out per menu.
struct MenuGeometry {
  int titleFrom, titleTo;          // highlighted title cells on row 1
  int itemTop, itemBottom, itemLeft, itemRight;
  int frameTop, frameBottom, frameLeft, frameRight;
  int rightShadowTop, rightShadowBottom, rightShadowLeft, rightShadowRight;
  int bottomShadowRow, bottomShadowLeft, bottomShadowRight;
  std::vector<std::string> items;
};

const MenuGeometry kMenus[4] = {
    {1, 10, 3, 6, 2, 20, 2, 7, 1, 21, 3, 8, 22, 23, 8, 2, 22,
     {" Add a Disk Drive  ", " Delete a Drive    ", " Show all Drives   ", " Delete all Drives "}},
    {13, 22, 3, 4, 14, 30, 2, 5, 13, 31, 3, 6, 32, 33, 6, 14, 32, {" Change a Value  ", " Show all Values "}},
    {25, 34, 3, 3, 26, 39, 2, 4, 25, 40, 3, 5, 41, 42, 5, 26, 41, {" Run BRIMWARN "}},
    {37, 46, 3, 3, 38, 50, 2, 4, 37, 51, 3, 5, 52, 53, 5, 38, 52, {" Exit to DOS "}},
};

// The titles at columns 1, 13, 25 and 37, two blanks apart, on a line of 80.
const std::string kBar = "   DISK   " "  " "  VALUES  " "  " " BRIMWARN " "  " "    QUIT     " + std::string(31, ' ');

// Draws the bar and menu's pull-down with item (from 1) highlighted over what the screen held.
void DrawExpectedMenu(ExpectedScreen& screen, int menu, int item) {
  const MenuGeometry& g = kMenus[menu - 1];
  screen.Put(1, 1, kBar, kInverse);
  screen.Paint(1, g.titleFrom, 1, g.titleTo, kHighlight);
  for (int row = g.itemTop; row <= g.itemBottom; ++row)
    screen.Put(row, g.itemLeft, g.items[static_cast<std::size_t>(row - g.itemTop)], row - 2 == item ? kHighlight : kInverse);
  ASSERT_EQ(static_cast<int>(g.items[0].size()), g.itemRight - g.itemLeft + 1);
  const int inner = g.frameRight - g.frameLeft - 1;
  screen.Put(g.frameTop, g.frameLeft, "\xD5" + std::string(static_cast<std::size_t>(inner), '\xCD') + "\xB8", kInverse);
  for (int row = g.frameTop + 1; row < g.frameBottom; ++row) {
    screen.Put(row, g.frameLeft, "\xB3", kInverse);
    screen.Put(row, g.frameRight, "\xB3", kInverse);
  }
  screen.Put(g.frameBottom, g.frameLeft, "\xD4" + std::string(static_cast<std::size_t>(inner), '\xCD') + "\xBE", kInverse);
  screen.Paint(g.rightShadowTop, g.rightShadowLeft, g.rightShadowBottom, g.rightShadowRight, kShadow);
  screen.Paint(g.bottomShadowRow, g.bottomShadowLeft, g.bottomShadowRow, g.bottomShadowRight, kShadow);
}

TEST(PullDownMenu, DrawsEachMenuCellByCellAndClosesWhatItLeaves) {
  struct Case {
    const char* name;
    int startMenu;
    std::vector<std::string> keys;
    int shownMenu, shownItem;
  };
  const std::vector<Case> cases = {
      {"menu 1", 1, {kEnter}, 1, 1},
      {"menu 2", 2, {kEnter}, 2, 1},
      {"menu 3", 3, {kEnter}, 3, 1},
      {"menu 4", 4, {kEnter}, 4, 1},
      {"Down twice redraws menu 1 in place", 1, {kDown, kDown, kEnter}, 1, 3},
      {"Up from the top item of menu 2", 2, {kUp, kEnter}, 2, 2},
      {"Right closes menu 1 and opens menu 2", 1, {kRight, kEnter}, 2, 1},
      {"Right from menu 4 opens menu 1", 4, {kRight, kEnter}, 1, 1},
      {"Left from menu 1 opens menu 4", 1, {kLeft, kEnter}, 4, 1},
      {"End then Home", 2, {kEnd, kHome, kEnter}, 1, 1},
      {"Esc closes and redraws with the same item", 1, {kDown, kEsc, kEnter}, 1, 2},
      {"an unknown key acts as Esc", 1, {kDown, kDown, ExtendedKey(ScanCode::F1), "x", kEnter}, 1, 3},
  };
  for (const auto& c : cases) {
    SetupRig rig;
    QueueKeys(rig.machine, c.keys);
    const MenuChoice choice = PullDownMenu(rig.program.ui, static_cast<std::int16_t>(c.startMenu), false);

    ExpectedScreen expected;
    DrawExpectedMenu(expected, c.shownMenu, c.shownItem);
    EXPECT_EQ(expected.Differences(rig.machine), "") << c.name;
    EXPECT_EQ(MenuNumberOf(choice), c.shownMenu) << c.name;
    EXPECT_EQ(static_cast<int>(choice), 10 * c.shownMenu + c.shownItem) << c.name;
    EXPECT_TRUE(rig.machine.console.keys.empty()) << c.name;
    EXPECT_EQ(rig.machine.console.clears, 0) << c.name;
  }
}

TEST(PullDownMenu, KeysMoveByTheLastCharacterOfTheKeyString) {
  struct Case {
    const char* name;
    int startMenu;
    std::vector<std::string> keys;
    int choice;
  };
  const std::vector<Case> cases = {
      {"Down wraps from the bottom of menu 1", 1, {kDown, kDown, kDown, kDown, kEnter}, 11},
      {"Down to the bottom of menu 1", 1, {kDown, kDown, kDown, kEnter}, 14},
      {"Up wraps from the top of menu 1", 1, {kUp, kEnter}, 14},
      {"Up twice from the top of menu 1", 1, {kUp, kUp, kEnter}, 13},
      {"Down wraps in menu 2", 2, {kDown, kDown, kEnter}, 21},
      {"Down stays in menu 3", 3, {kDown, kDown, kEnter}, 31},
      {"Up stays in menu 3", 3, {kUp, kEnter}, 31},
      {"Down stays in menu 4", 4, {kDown, kEnter}, 41},
      {"Up stays in menu 4", 4, {kUp, kUp, kEnter}, 41},
      {"a menu change goes back to the first item", 1, {kDown, kDown, kRight, kLeft, kEnter}, 11},
      {"Home on menu 1 goes back to the first item", 1, {kDown, kHome, kEnter}, 11},
      {"End on menu 4 stays", 4, {kEnd, kEnter}, 41},
      {"capital H is Up", 1, {"H", kEnter}, 14},
      {"capital P is Down", 1, {"P", kEnter}, 12},
      {"capital G is Home", 3, {"G", kEnter}, 11},
      {"capital O is End", 1, {"O", kEnter}, 41},
      {"capital K is Left", 2, {"K", kEnter}, 11},
      {"capital M is Right", 2, {"M", kEnter}, 31},
      {"lower-case h does nothing", 1, {"h", kEnter}, 11},
      {"lower-case p does nothing", 2, {"p", kEnter}, 21},
      {"an extended key ending in 13 is Enter", 2, {kDown, std::string(1, '\0') + "\r"}, 22},
      {"digits and Esc do nothing", 2, {"1", kEsc, "\x01", kEnter}, 21},
  };
  for (const auto& c : cases) {
    SetupRig rig;
    QueueKeys(rig.machine, c.keys);
    const MenuChoice choice = PullDownMenu(rig.program.ui, static_cast<std::int16_t>(c.startMenu), false);
    EXPECT_EQ(static_cast<int>(choice), c.choice) << c.name;
    EXPECT_EQ(MenuNumberOf(choice), c.choice / 10) << c.name;
    EXPECT_TRUE(rig.machine.console.keys.empty()) << c.name;
  }
}

TEST(PullDownMenu, ShowsTheNoDrivesNoticeOnAClearedScreenWhenAskedTo) {
  SetupRig rig;
  QueueKeys(rig.machine, {kDown, kEsc, kEnter});
  const MenuChoice choice = PullDownMenu(rig.program.ui, 1, true);

  ExpectedScreen expected;
  expected.Fill(1, 1, 25, 80, ' ', kNormal);
  expected.Put(12, 25, "No Drives have been selected.", kNormal);
  expected.Put(14, 25, "Please use  Add a Disk Drive.", kNormal);
  DrawExpectedMenu(expected, 1, 2);
  EXPECT_EQ(expected.Differences(rig.machine), "");
  EXPECT_EQ(rig.machine.console.clears, 1);
  EXPECT_EQ(choice, MenuChoice::DeleteDrive);
}

}  // namespace
}  // namespace brim
