#pragma once
// The program-wide state: created at start, living until the end, held in one place.
#include <array>
#include <cstdint>
#include <string>

#include "platform/Console.h"
#include "textui/MonitorKind.h"

namespace brim {

// Counts of "/S", "/U", "/C" and "/M" in the command tail.
struct RunSwitches {
  std::int16_t S = 0;
  std::int16_t U = 0;
  std::int16_t C = 0;
  std::int16_t M = 0;
};

// Text attributes of every screen.
struct Palette {
  std::int16_t Normal = 7;
  std::int16_t Highlight = 15;
  std::int16_t Inverse = 112;
  std::int16_t Current = 7;  // Normal, switched to Highlight for a flagged row of the report
  std::int16_t Shadow = 8;
};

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

// The menu texts: [row 1-5 as 0-4][menu 1-4 as 0-3]; row 1 holds the titles, an empty text ends a menu.
using MenuTable = std::array<std::array<std::string, 4>, 5>;

struct ProgramState {
  std::string CommandTail;
  RunSwitches Switches;
  bool StartedWithSwitch = false;  // S + U was not 0 at start; never updated
  // Possibly forced by /C or /M; chooses the palette only.
  MonitorKind MonitorType = MonitorKind::NotDetected;
  Palette palette;
  MenuTable menuTable;
  CursorPosition SavedCursor;
  std::int16_t MenuNumber = 1;
  MenuChoice Choice{};  // the last action chosen from the menu bar
  std::int16_t NoDrivesNotice = 0;

  // True while the U count is above 0; a check that finds the list empty sets U to 1.
  bool SetupMode() const { return Switches.U > 0; }
};

}  // namespace brim
