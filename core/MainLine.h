#pragma once
#include "platform/Machine.h"

namespace brim {

// The whole program from the command tail to the end; returns the exit status (always 0).
int RunProgram(Machine& machine);

}  // namespace brim
