#include "setup/PullDownMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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


// The titles at columns 1, 13, 25 and 37, two blanks apart, on a line of 80.
const std::string kBar = "   DISK   " "  " "  VALUES  " "  " " BRIMWARN " "  " "    QUIT     " + std::string(31, ' ');

// Where a menu's pull-down must stand, from the menu table's texts: the title where the bar has it, highlighted
// over the first title's width; the items one column right of the title's start, one per row from row 3, each as
// wide as the longest text with a blank on either side.
struct MenuGeometry {
  int titleFrom, titleTo;  // highlighted title cells on row 1
  int itemTop, itemBottom, itemLeft, itemRight;
  std::vector<std::string> items;
};

MenuGeometry GeometryOf(int menu) {
  std::size_t position = 0;
  for (int m = 1; m <= menu; ++m) position = kBar.find(kMenuTable[m - 1].Title, m == 1 ? 0 : position + 1);
  const Menu& table = kMenuTable[menu - 1];
  std::size_t longest = 0;
  for (const MenuItem& item : table.Items) longest = std::max(longest, item.Text.size());
  MenuGeometry g{};
  g.titleFrom = static_cast<int>(position) + 1;
  g.titleTo = g.titleFrom + static_cast<int>(kMenuTable[0].Title.size()) - 1;
  g.itemTop = 3;
  g.itemBottom = 2 + static_cast<int>(table.Items.size());
  g.itemLeft = g.titleFrom + 1;
  g.itemRight = g.itemLeft + static_cast<int>(longest) + 1;
  for (const MenuItem& item : table.Items) {
    std::string text = " " + std::string(item.Text);
    text.resize(longest + 2, ' ');
    g.items.push_back(text);
  }
  return g;
}

// Draws the bar and menu's pull-down with item (from 1) highlighted over what the screen held: the frame one cell
// outside the items, its shadow two columns to the right and one row below.
void DrawExpectedMenu(ExpectedScreen& screen, int menu, int item) {
  const MenuGeometry g = GeometryOf(menu);
  screen.Put(1, 1, kBar, kInverse);
  screen.Paint(1, g.titleFrom, 1, g.titleTo, kHighlight);
  for (int row = g.itemTop; row <= g.itemBottom; ++row)
    screen.Put(row, g.itemLeft, g.items[static_cast<std::size_t>(row - g.itemTop)], row - 2 == item ? kHighlight : kInverse);
  const int frameTop = 2, frameBottom = g.itemBottom + 1, frameLeft = g.itemLeft - 1, frameRight = g.itemRight + 1;
  const auto inner = static_cast<std::size_t>(frameRight - frameLeft - 1);
  screen.Put(frameTop, frameLeft, "\xD5" + std::string(inner, '\xCD') + "\xB8", kInverse);
  for (int row = frameTop + 1; row < frameBottom; ++row) {
    screen.Put(row, frameLeft, "\xB3", kInverse);
    screen.Put(row, frameRight, "\xB3", kInverse);
  }
  screen.Put(frameBottom, frameLeft, "\xD4" + std::string(inner, '\xCD') + "\xBE", kInverse);
  screen.Paint(frameTop + 1, frameRight + 1, frameBottom + 1, frameRight + 2, kShadow);
  screen.Paint(frameBottom + 1, frameLeft + 1, frameBottom + 1, frameRight + 1, kShadow);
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

// Every item of the table, reached by Down from its menu's first item, is drawn highlighted in its pull-down and
// chosen as its own action, from which the main line finds the menu to go back to.
TEST(PullDownMenu, EveryItemOfTheTableIsDrawnAndChosenAtItsRow) {
  for (int menu = 1; menu <= kMenuCount; ++menu) {
    const Menu& table = kMenuTable[menu - 1];
    for (std::size_t row = 0; row < table.Items.size(); ++row) {
      const std::string name = std::string(table.Items[row].Text);
      SetupRig rig;
      std::vector<std::string> keys(row, kDown);
      keys.push_back(kEnter);
      QueueKeys(rig.machine, keys);
      const MenuChoice choice = PullDownMenu(rig.program.ui, static_cast<std::int16_t>(menu), false);

      ExpectedScreen expected;
      DrawExpectedMenu(expected, menu, static_cast<int>(row) + 1);
      EXPECT_EQ(expected.Differences(rig.machine), "") << name;
      EXPECT_EQ(choice, table.Items[row].Choice) << name;
      EXPECT_EQ(MenuNumberOf(choice), menu) << name;
    }
  }
}

// The item at row (from 1; from -1 up, counted from the menu's last item) of a menu of the table.
MenuChoice ItemAt(int menu, int row) {
  const Menu& table = kMenuTable[menu - 1];
  const int count = static_cast<int>(table.Items.size());
  return table.Items[static_cast<std::size_t>(row > 0 ? row - 1 : count + row)].Choice;
}

TEST(PullDownMenu, KeysMoveByTheLastCharacterOfTheKeyString) {
  struct Case {
    const char* name;
    int startMenu;
    std::vector<std::string> keys;
    int menu, row;  // the item chosen, as for ItemAt
  };
  const std::vector<Case> cases = {
      {"Down to the bottom of menu 1", 1, {kDown, kDown, kDown, kEnter}, 1, 4},
      {"Up twice from the top of menu 1", 1, {kUp, kUp, kEnter}, 1, -2},
      {"a menu change goes back to the first item", 1, {kDown, kDown, kRight, kLeft, kEnter}, 1, 1},
      {"Home on menu 1 goes back to the first item", 1, {kDown, kHome, kEnter}, 1, 1},
      {"End on the last menu stays", kMenuCount, {kEnd, kEnter}, kMenuCount, 1},
      {"capital H is Up", 1, {"H", kEnter}, 1, -1},
      {"capital P is Down", 1, {"P", kEnter}, 1, 2},
      {"capital G is Home", 3, {"G", kEnter}, 1, 1},
      {"capital O is End", 1, {"O", kEnter}, kMenuCount, 1},
      {"capital K is Left", 2, {"K", kEnter}, 1, 1},
      {"capital M is Right", 2, {"M", kEnter}, 3, 1},
      {"lower-case h does nothing", 1, {"h", kEnter}, 1, 1},
      {"lower-case p does nothing", 2, {"p", kEnter}, 2, 1},
      {"an extended key ending in 13 is Enter", 2, {kDown, std::string(1, '\0') + "\r"}, 2, 2},
      {"digits and Esc do nothing", 2, {"1", kEsc, "\x01", kEnter}, 2, 1},
  };
  for (const auto& c : cases) {
    SetupRig rig;
    QueueKeys(rig.machine, c.keys);
    const MenuChoice choice = PullDownMenu(rig.program.ui, static_cast<std::int16_t>(c.startMenu), false);
    EXPECT_EQ(choice, ItemAt(c.menu, c.row)) << c.name;
    EXPECT_EQ(MenuNumberOf(choice), c.menu) << c.name;
    EXPECT_TRUE(rig.machine.console.keys.empty()) << c.name;
  }
}

// In every menu of the table, Up from the top item goes to the bottom one and Down from the bottom item back to
// the top, so that a menu of one item stays where it is.
TEST(PullDownMenu, UpAndDownWrapAroundInEveryMenu) {
  for (int menu = 1; menu <= kMenuCount; ++menu) {
    const std::size_t count = kMenuTable[menu - 1].Items.size();
    struct Case {
      const char* name;
      std::vector<std::string> keys;
      int row;
    };
    std::vector<std::string> downs(count, kDown), ups(count, kUp);
    downs.push_back(kEnter);
    ups.push_back(kEnter);
    for (const Case& c : {Case{"Up from the top", {kUp, kEnter}, -1}, Case{"Down past the bottom", downs, 1},
                          Case{"Up past the top and round", ups, 1}}) {
      SetupRig rig;
      QueueKeys(rig.machine, c.keys);
      const MenuChoice choice = PullDownMenu(rig.program.ui, static_cast<std::int16_t>(menu), false);
      EXPECT_EQ(choice, ItemAt(menu, c.row)) << c.name << " of menu " << menu;
      EXPECT_TRUE(rig.machine.console.keys.empty()) << c.name << " of menu " << menu;
    }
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
