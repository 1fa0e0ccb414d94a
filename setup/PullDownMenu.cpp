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
constexpr std::int16_t kSaveBottom = kPullDownLastRow;
// The screen row of each menu's first item, under the frame's top edge on row 2.
constexpr std::int16_t kFirstItemRow = 3;

// The no-drives notice, in Normal: its lines, both from this column.
struct NoticeLine {
  int row;
  std::string_view text;
};
constexpr NoticeLine kNoDrivesNotice[] = {{12, "No Drives have been selected."}, {14, "Please use  Add a Disk Drive."}};
constexpr int kNoticeColumn = 25;

constexpr std::int16_t Column(int column) { return static_cast<std::int16_t>(column); }

// The bar of titles: each copied over a blank line at its column.
std::string MenuBar() {
  std::string bar(kMenuBarWidth, ' ');
  for (int m = 1; m <= kMenuCount; ++m) {
    const std::string_view title = MenuAt(m).Title;
    const auto position = static_cast<std::size_t>(TitleColumn(m) - 1);
    for (std::size_t i = 0; i < title.size() && position + i < bar.size(); ++i) bar[position + i] = title[i];
  }
  return bar;
}

// An item as the pull-down writes it: across the whole width, after one blank.
std::string ItemLine(const Menu& menu, const MenuItem& item) {
  std::string line = " " + std::string(item.Text);
  line.resize(static_cast<std::size_t>(ItemWidth(menu)), ' ');
  return line;
}

}  // namespace

void EraseNoDrivesNotice(Ui& ui) {
  for (const NoticeLine& line : kNoDrivesNotice)
    WriteAt(ui, line.row, kNoticeColumn, std::string(line.text.size(), ' '), ui.palette.Normal);
}

MenuChoice PullDownMenu(Ui& ui, std::int16_t menuNumber, bool noDrivesNotice) {
  const Palette& palette = ui.palette;
  TextScreen& screen = ui.screen;

  if (noDrivesNotice) {
    ui.console.ClearScreen();
    screen.ClearArea(2, 1, 25, 80, palette.Normal);
    for (const NoticeLine& line : kNoDrivesNotice) WriteAt(ui, line.row, kNoticeColumn, line.text, palette.Normal);
  }

  WriteAt(ui, 1, 1, MenuBar(), palette.Inverse);

  // The rows the pull-downs cover, as the caller left them, so that closing a pull-down puts them back.
  std::vector<TextCell> saveBuffer(TextScreen::RegionCells(kSaveTop, 1, kSaveBottom, kMenuBarWidth));
  screen.SaveRegion(kSaveTop, 1, kSaveBottom, kMenuBarWidth, saveBuffer);

  // Every title is highlighted over the first title's width.
  const auto titleWidth = static_cast<int>(MenuAt(1).Title.size());
  std::int16_t itemRow = kFirstItemRow;
  for (;;) {
    const Menu& menu = MenuAt(menuNumber);
    const int titleCol = TitleColumn(menuNumber);
    const int itemCol = titleCol + 1;
    const int width = ItemWidth(menu);
    const auto lastRow = static_cast<std::int16_t>(kFirstItemRow + static_cast<int>(menu.Items.size()) - 1);
    const auto itemAt = [&](int row) -> const MenuItem& { return menu.Items[static_cast<std::size_t>(row - kFirstItemRow)]; };

    screen.PaintArea(1, Column(titleCol), 1, Column(titleCol + titleWidth - 1), palette.Highlight);
    for (int row = kFirstItemRow; row <= lastRow; ++row)
      WriteAt(ui, row, Column(itemCol), ItemLine(menu, itemAt(row)), palette.Inverse);
    WriteAt(ui, itemRow, Column(itemCol), ItemLine(menu, itemAt(itemRow)), palette.Highlight);

    // The frame one cell outside the items, its shadow two columns to the right and one row below.
    const auto frameBottom = static_cast<std::int16_t>(lastRow + 1);
    screen.DrawBox(2, Column(itemCol - 1), frameBottom, Column(itemCol + width), 3, palette.Inverse);
    const auto shadowRow = static_cast<std::int16_t>(frameBottom + 1);
    screen.PaintArea(3, Column(itemCol + width + 1), shadowRow, Column(itemCol + width + 2), palette.Shadow);
    screen.PaintArea(shadowRow, Column(itemCol), shadowRow, Column(itemCol + width + 1), palette.Shadow);

    const int code = MenuKeyCode(WaitKey(ui));
    switch (code) {
      case kEnter:
        // Nothing is restored: the bar and the pull-down stay as they are.
        return itemAt(itemRow).Choice;
      case kHome:
        menuNumber = 1;
        itemRow = kFirstItemRow;
        break;
      case kEnd:
        menuNumber = kMenuCount;
        itemRow = kFirstItemRow;
        break;
      case kLeft:
        menuNumber = static_cast<std::int16_t>(menuNumber == 1 ? kMenuCount : menuNumber - 1);
        itemRow = kFirstItemRow;
        break;
      case kRight:
        menuNumber = static_cast<std::int16_t>(menuNumber == kMenuCount ? 1 : menuNumber + 1);
        itemRow = kFirstItemRow;
        break;
      case kUp:
        itemRow = itemRow > kFirstItemRow ? static_cast<std::int16_t>(itemRow - 1) : lastRow;
        break;
      case kDown:
        itemRow = itemRow < lastRow ? static_cast<std::int16_t>(itemRow + 1) : kFirstItemRow;
        break;
      default:
        break;
    }
    // Up and Down redraw in place; every other key closes the pull-down first.
    if (code != kUp && code != kDown) {
      screen.PaintArea(1, Column(titleCol), 1, Column(titleCol + titleWidth - 1), palette.Inverse);
      screen.RestoreRegion(kSaveTop, 1, kSaveBottom, kMenuBarWidth, saveBuffer);
    }
  }
}

}  // namespace brim
