#pragma once
// One setup action chosen from the menu: a list shown, or drives added, deleted or given new flag values.
#include <cstdint>
#include <string>

#include "core/Program.h"

namespace brim {

// Runs one setup action (the DISK and VALUES items) on the panel below the menu bar.
void SetupDialog(Program& program, const std::string& exeName, MenuChoice menuChoice);

}  // namespace brim
