#pragma once
// One run of the program: the machine, the toolkit and services over it, and the program-wide state.
#include "core/ProgramFile.h"
#include "core/ProgramState.h"
#include "core/Ui.h"
#include "platform/Machine.h"
#include "textui/TextScreen.h"

namespace brim {

struct Program {
  explicit Program(Machine& m) : machine(m), screen(m), programFile(m.files) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Machine& machine;
  TextScreen screen;
  // The program's own file, BRIMWARN.EXE, over machine.files.
  ProgramFile programFile;
  ProgramState state;
  // What the screens draw with: this run's screen, console and palette.
  Ui ui{screen, machine.console, state.palette};
};

}  // namespace brim
