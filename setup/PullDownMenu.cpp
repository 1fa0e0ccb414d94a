#include "setup/PullDownMenu.h"

#include <string>
#include <vector>

#include "platform/Keys.h"

namespace brim {

namespace {

// Key codes the menu acts on; an ordinary character with the same code acts the same way.
constexpr int Code(ScanCode scan) { return static_cast<int>(scan); }
constexpr int kEnter = 13;
constexpr int kHome = Code(ScanCode::Home);
constexpr int kUp = Code(ScanCode::Up);
constexpr int kLeft = Code(ScanCode::Left);
constexpr int kRight = Code(ScanCode::Right);
constexpr int kEnd = Code(ScanCode::End);
constexpr int kDown = Code(ScanCode::Down);

// The rows that an open pull-down may cover; they are brought back whenever it closes.
constexpr std::int16_t kSaveTop = 2;
constexpr std::int16_t kSaveBottom = 10;

// The bar of titles: each copied over an 80-blank line, two blanks after the previous one.
std::string MenuBar(const MenuTable& table) {
  std::string bar(80, ' ');
  std::size_t position = 0;
  for (const std::string& title : table[0]) {
    for (std::size_t i = 0; i < title.size() && position + i < bar.size(); ++i) bar[position + i] = title[i];
    position += title.size() + 2;
  }
  return bar;
}

// The table row (2 to 5) of the menu's last item: the row before its first empty text.
int LastItemRow(const MenuTable& table, int menu) {
  for (int row = 2; row <= 5; ++row)
    if (table[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(menu - 1)].empty()) return row - 1;
  return 5;
}

}  // namespace

void FillMenuTable(MenuTable& table) {
  table[0] = {"   DISK   ", "  VALUES  ", " BRIMWARN ", "    QUIT     "};
  table[1] = {" Add a Disk Drive  ", " Change a Value  ", " Run BRIMWARN ", " Exit to DOS "};
  table[2] = {" Delete a Drive    ", " Show all Values ", "", ""};
  table[3] = {" Show all Drives   ", "", "", ""};
  table[4] = {" Delete all Drives ", "", "", ""};
}

MenuChoice PullDownMenu(Ui& ui, const MenuTable& table, std::int16_t menuNumber, bool noDrivesNotice) {
  const Palette& palette = ui.palette;
  TextScreen& screen = ui.screen;

  if (noDrivesNotice) {
    ui.console.ClearScreen();
    screen.ClearArea(2, 1, 25, 80, palette.Normal);
    WriteAt(ui, 12, 25, "No Drives have been selected.", palette.Normal);
    WriteAt(ui, 14, 25, "Please use  Add a Disk Drive.", palette.Normal);
  }

  WriteAt(ui, 1, 1, MenuBar(table), palette.Inverse);

  // Rows 2 to 10 as the caller left them, so that closing a pull-down puts them back.
  std::vector<TextCell> saveBuffer(TextScreen::RegionCells(kSaveTop, 1, kSaveBottom, 80));
  screen.SaveRegion(kSaveTop, 1, kSaveBottom, 80, saveBuffer);

  const auto titleWidth = static_cast<std::int16_t>(table[0][0].size());
  std::int16_t itemRow = 3;
  for (;;) {
    const auto menu = static_cast<std::size_t>(menuNumber - 1);
    const auto itemCol = static_cast<std::int16_t>(12 * menuNumber - 10);
    // Every title is highlighted over the first title's width.
    screen.PaintArea(1, static_cast<std::int16_t>(itemCol - 1), 1, static_cast<std::int16_t>(itemCol - 2 + titleWidth),
                     palette.Highlight);

    const int lastItemRow = LastItemRow(table, menuNumber);
    for (int row = 2; row <= lastItemRow; ++row)
      WriteAt(ui, row + 1, itemCol, table[static_cast<std::size_t>(row - 1)][menu], palette.Inverse);

    const auto width = static_cast<std::int16_t>(table[1][menu].size());
    WriteAt(ui, itemRow, itemCol, table[static_cast<std::size_t>(itemRow - 2)][menu], palette.Highlight);

    const auto frameBottom = static_cast<std::int16_t>(lastItemRow + 2);
    screen.DrawBox(2, static_cast<std::int16_t>(itemCol - 1), frameBottom, static_cast<std::int16_t>(itemCol + width), 3,
                   palette.Inverse);
    const auto shadowRow = static_cast<std::int16_t>(lastItemRow + 3);
    screen.PaintArea(3, static_cast<std::int16_t>(itemCol + width + 1), shadowRow,
                     static_cast<std::int16_t>(itemCol + width + 2), palette.Shadow);
    screen.PaintArea(shadowRow, itemCol, shadowRow, static_cast<std::int16_t>(itemCol + width + 1), palette.Shadow);

    const int code = MenuKeyCode(WaitKey(ui));
    switch (code) {
      case kEnter:
        // Nothing is restored: the bar and the pull-down stay as they are.
        return MenuChoiceAt(menuNumber, static_cast<std::int16_t>(itemRow - 2));
      case kHome:
        menuNumber = 1;
        itemRow = 3;
        break;
      case kEnd:
        menuNumber = 4;
        itemRow = 3;
        break;
      case kLeft:
        menuNumber = static_cast<std::int16_t>(menuNumber == 1 ? 4 : menuNumber - 1);
        itemRow = 3;
        break;
      case kRight:
        menuNumber = static_cast<std::int16_t>(menuNumber == 4 ? 1 : menuNumber + 1);
        itemRow = 3;
        break;
      case kUp:
        itemRow = static_cast<std::int16_t>(itemRow > 3 ? itemRow - 1 : lastItemRow + 1);
        break;
      case kDown:
        itemRow = static_cast<std::int16_t>(itemRow <= lastItemRow ? itemRow + 1 : 3);
        break;
      default:
        break;
    }
    // Up and Down redraw in place; every other key closes the pull-down first.
    if (code != kUp && code != kDown) {
      screen.PaintArea(1, static_cast<std::int16_t>(itemCol - 1), 1,
                       static_cast<std::int16_t>(itemCol - 2 + titleWidth), palette.Inverse);
      screen.RestoreRegion(kSaveTop, 1, kSaveBottom, 80, saveBuffer);
    }
  }
}

}  // namespace brim
