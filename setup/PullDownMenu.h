#pragma once
// The setup menu bar with its pull-down menus, drawn from the menu table, ending with the item chosen.
#include <cstdint>

#include "core/Ui.h"
#include "setup/MenuTable.h"

namespace brim {

// Runs the menu bar with menu menuNumber (1 to kMenuCount) open until Enter, and returns the item chosen, whose
// menu is MenuNumberOf(choice). With noDrivesNotice, the screen is cleared and the no-drives notice shown first.
MenuChoice PullDownMenu(Ui& ui, std::int16_t menuNumber, bool noDrivesNotice);
// Blanks the no-drives notice where the menu bar wrote it.
void EraseNoDrivesNotice(Ui& ui);

}  // namespace brim
