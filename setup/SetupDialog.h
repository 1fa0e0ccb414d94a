#pragma once
#include <cstdint>
#include <string>

#include "core/Program.h"

namespace brim {

// Runs one setup action (the DISK and VALUES items) on the panel below the menu bar.
void SetupDialog(Program& program, const std::string& exeName, MenuChoice menuChoice);

}  // namespace brim
