#pragma once
// The setup menu bar: the menu texts, and the bar with its pull-down menus that ends with the item chosen.
#include <cstdint>

#include "core/Program.h"

namespace brim {

// The fixed menu texts: titles in row 1, items in rows 2 to 5.
void FillMenuTable(MenuTable& table);
// Runs the menu bar until Enter; menuNumber is in and out, menuChoice is the item chosen.
void PullDownMenu(Program& program, std::int16_t& menuNumber, MenuChoice& menuChoice);

}  // namespace brim
