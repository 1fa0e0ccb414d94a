#pragma once
// The program-wide state: created at start, living until the end, held in one place.
#include <array>
#include <cstdint>
#include <string>

#include "core/Ui.h"
#include "textui/MonitorKind.h"

namespace brim {

// The actions of the menu bar, numbered as the menu gives them: 10 x menu + item.
enum class MenuChoice : std::int16_t {
  AddDrive = 11,         // "Add a Disk Drive"
  DeleteDrive = 12,      // "Delete a Drive"
  ShowAllDrives = 13,    // "Show all Drives"
  DeleteAllDrives = 14,  // "Delete all Drives"
  ChangeValue = 21,      // "Change a Value"
  ShowAllValues = 22,    // "Show all Values"
  RunCheck = 31,         // "Run BRIMWARN"
  ExitToDos = 41,        // "Exit to DOS"
};

// The code of the item on table row itemRow (1 to 4 below the title) of menu menuNumber (1 to 4).
constexpr MenuChoice MenuChoiceAt(std::int16_t menuNumber, std::int16_t itemRow) {
  return static_cast<MenuChoice>(10 * menuNumber + itemRow);
}
// The menu (1 to 4) that holds an item.
constexpr std::int16_t MenuNumberOf(MenuChoice choice) { return static_cast<std::int16_t>(static_cast<int>(choice) / 10); }

// The menu texts: [row 1-5 as 0-4][menu 1-4 as 0-3]; row 1 holds the titles, an empty text ends a menu.
using MenuTable = std::array<std::array<std::string, 4>, 5>;

struct ProgramState {
  // Possibly forced by /C or /M; chooses the palette only.
  MonitorKind MonitorType = MonitorKind::NotDetected;
  Palette palette;
  MenuTable menuTable;
};

}  // namespace brim
