#pragma once
#include <cstdint>
#include <string>

#include "core/Program.h"

namespace brim {

// Runs one setup action (11-14, 21, 22) on the panel below the menu bar.
void SetupDialog(Program& program, const std::string& exeName, std::int16_t menuChoice);

}  // namespace brim
