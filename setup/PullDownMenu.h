#pragma once
// The setup menu bar: the menu texts, and the bar with its pull-down menus that ends with the item chosen.
#include <cstdint>

#include "core/ProgramState.h"
#include "core/Ui.h"

namespace brim {

// The fixed menu texts: titles in row 1, items in rows 2 to 5.
void FillMenuTable(MenuTable& table);
// Runs the menu bar with menu menuNumber (1 to 4) open until Enter, and returns the item chosen, whose menu is
// MenuNumberOf(choice). With noDrivesNotice, the screen is cleared and the no-drives notice shown first.
MenuChoice PullDownMenu(Ui& ui, const MenuTable& table, std::int16_t menuNumber, bool noDrivesNotice);

}  // namespace brim
