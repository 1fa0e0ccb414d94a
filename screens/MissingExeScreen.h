#pragma once
// The screen shown when BRIMWARN.EXE is missing from the current directory and is not the program's own file, or
// is not a sound BRIMWARN program.
#include "core/Ui.h"

namespace brim {

// Explains that BRIMWARN.EXE is missing or corrupted and beeps once; the program ends after it.
void MissingExeScreen(Ui& ui);

}  // namespace brim
