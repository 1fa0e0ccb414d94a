#pragma once
#include "core/Program.h"

namespace brim {

// Explains that BRIMWARN.EXE is missing or corrupted and beeps once; the program ends after it.
void MissingExeScreen(Program& program);

}  // namespace brim
