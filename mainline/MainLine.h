#pragma once
// The main line: reads the command tail and runs the help, the version, the monitoring line, a check run or
// the setup loop, on whatever machine it is given.
#include "platform/Machine.h"

namespace brim {

struct Program;

// The whole program from the command tail to the end; returns the exit status: 0, 2 for an unknown option, or
// under /N the monitoring status (0 to 3); 1 for setup without a terminal that can place the cursor, and 1 (under
// /N 3) when the output could not be written.
int RunProgram(Machine& machine);
// The same on a program the caller made, so that its state can be looked at afterwards.
int RunProgram(Program& program);

}  // namespace brim
