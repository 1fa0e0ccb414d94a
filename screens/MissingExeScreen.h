#pragma once
// The screen shown when BRIMWARN.EXE is missing from the current directory and is not the program's own file, or
// is not a sound BRIMWARN program.
#include "core/ProgramFile.h"
#include "core/Ui.h"

namespace brim {

// Explains that BRIMWARN.EXE is missing or corrupted, says which file was read where one was (and, for the settings
// folder's copy, how the package mends it), and beeps once; the program ends after it. Every line ends by row 23.
void MissingExeScreen(Ui& ui, const ProgramFileCause& cause, bool inSettingsFolder);

}  // namespace brim
