#pragma once
// The program-wide state: created at start, living until the end, held in one place.
#include "core/Ui.h"
#include "textui/MonitorKind.h"

namespace brim {

struct ProgramState {
  // Possibly forced by /C or /M; chooses the palette only.
  MonitorKind MonitorType = MonitorKind::NotDetected;
  Palette palette;
};

}  // namespace brim
