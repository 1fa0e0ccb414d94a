#pragma once
// One run of the program: the machine, the toolkit and services over it, and the program-wide state.
#include "core/ProgramFile.h"
#include "core/ProgramState.h"
#include "core/Ui.h"
#include "dos/DriveServices.h"
#include "platform/Machine.h"
#include "textui/TextScreen.h"

namespace brim {

struct Program {
  explicit Program(Machine& m) : machine(m), screen(m), programFile(m.files), driveServices(m.drives) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Machine& machine;
  TextScreen screen;
  // The program's own file, BRIMWARN.EXE, over machine.files; the DOS drive services over machine.drives.
  ProgramFile programFile;
  DriveServices driveServices;
  ProgramState state;
  // What the screens draw with: this run's screen, console and palette.
  Ui ui{screen, machine.console, state.palette};
};

}  // namespace brim
