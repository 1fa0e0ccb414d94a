#pragma once
// The setup menu bar in one table: each menu's title and its items, each item with the action it stands for.
// The bar, the pull-downs, their frames and shadows are laid out from this table alone, and the action codes are
// checked against it when the program is compiled. A new item is a MenuChoice, a row here and its action.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brim {

// The actions of the menu bar, numbered as the menu gives them: 10 x menu + the item's row in it (checked below).
enum class MenuChoice : std::int16_t {
  AddDrive = 11,
  DeleteDrive = 12,
  ShowAllDrives = 13,
  DeleteAllDrives = 14,
  ChangeValue = 21,
  ShowAllValues = 22,
  RunCheck = 31,
  ExitToDos = 41,
};

// The menu (from 1) that holds an item.
constexpr std::int16_t MenuNumberOf(MenuChoice choice) { return static_cast<std::int16_t>(static_cast<int>(choice) / 10); }

struct MenuItem {
  std::string_view Text;  // as read; the pull-down writes it after one blank, padded to the menu's width
  MenuChoice Choice;
};

struct Menu {
  std::string_view Title;  // as it stands on the bar, blanks included
  std::span<const MenuItem> Items;
};

inline constexpr MenuItem kDiskItems[] = {
    {"Add a Disk Drive", MenuChoice::AddDrive},
    {"Delete a Drive", MenuChoice::DeleteDrive},
    {"Show all Drives", MenuChoice::ShowAllDrives},
    {"Delete all Drives", MenuChoice::DeleteAllDrives},
};
inline constexpr MenuItem kValueItems[] = {
    {"Change a Value", MenuChoice::ChangeValue},
    {"Show all Values", MenuChoice::ShowAllValues},
};
inline constexpr MenuItem kCheckItems[] = {{"Run BRIMWARN", MenuChoice::RunCheck}};
inline constexpr MenuItem kQuitItems[] = {{"Exit to DOS", MenuChoice::ExitToDos}};

inline constexpr Menu kMenuTable[] = {
    {"   DISK   ", kDiskItems},
    {"  VALUES  ", kValueItems},
    {" BRIMWARN ", kCheckItems},
    {"    QUIT     ", kQuitItems},
};

inline constexpr std::int16_t kMenuCount = static_cast<std::int16_t>(std::size(kMenuTable));

// The layout, in screen rows and columns from 1.
inline constexpr int kMenuBarWidth = 80;
// An open pull-down may cover rows 2 to this one; the menu bar keeps them to bring back when it closes.
inline constexpr int kPullDownLastRow = 10;

// The table's menu (1 to kMenuCount).
constexpr const Menu& MenuAt(int menuNumber) { return kMenuTable[static_cast<std::size_t>(menuNumber - 1)]; }

// The column where a menu's title begins on the bar: the first at 1, each next two blanks after the one before.
constexpr int TitleColumn(int menuNumber) {
  int column = 1;
  for (int m = 1; m < menuNumber; ++m) column += static_cast<int>(MenuAt(m).Title.size()) + 2;
  return column;
}

// The width of a menu's items, highlight bar and frame inside: its longest text with a blank on either side.
constexpr int ItemWidth(const Menu& menu) {
  std::size_t longest = 0;
  for (const MenuItem& item : menu.Items) longest = item.Text.size() > longest ? item.Text.size() : longest;
  return static_cast<int>(longest) + 2;
}

namespace menu_checks {

// Every code is 10 x its menu + its row, so that MenuNumberOf finds the menu to go back to.
constexpr bool CodesFollowTheTable() {
  for (int m = 1; m <= kMenuCount; ++m)
    for (std::size_t row = 0; row < MenuAt(m).Items.size(); ++row)
      if (static_cast<int>(MenuAt(m).Items[row].Choice) != 10 * m + static_cast<int>(row) + 1) return false;
  return true;
}

// Each open title's highlight (as wide as the first title), each pull-down, its frame and its shadow (two columns
// right, one row below) stay on the screen and within the rows that the bar brings back; every menu has an item.
constexpr bool PullDownsFit() {
  for (int m = 1; m <= kMenuCount; ++m) {
    const std::size_t items = MenuAt(m).Items.size();
    const int titleRight = TitleColumn(m) + static_cast<int>(MenuAt(1).Title.size()) - 1;
    const int shadowRow = static_cast<int>(items) + 4;
    const int shadowRight = TitleColumn(m) + 1 + ItemWidth(MenuAt(m)) + 2;
    if (items == 0 || titleRight > kMenuBarWidth || shadowRow > kPullDownLastRow || shadowRight > kMenuBarWidth)
      return false;
  }
  return true;
}

}  // namespace menu_checks

static_assert(kMenuCount >= 1 && kMenuCount <= 9, "the menu bar has one to nine menus");
static_assert(menu_checks::CodesFollowTheTable(), "a MenuChoice must be 10 x its menu + its row in the menu table");
static_assert(menu_checks::PullDownsFit(), "a pull-down with its frame and shadow must fit the rows and columns kept");

}  // namespace brim
