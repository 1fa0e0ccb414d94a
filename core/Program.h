#pragma once
// One run of the program: the machine, the toolkit and services over it, and the program-wide state.
#include <cstdint>
#include <string>
#include <string_view>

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

// The prompt under a screen that waits for any key: the usage report and the setup lists.
inline constexpr std::string_view kPressAnyKey = "[press any key to continue]";

// The version that the title line, the help and --version all show.
inline constexpr std::string_view kVersion = "3.1";
// The title line: the name, the version and the maker's notice, 77 characters at most.
extern const std::string_view kTitleLine;

}  // namespace brim
