#pragma once
// One run of the program: the machine, the toolkit and services over it, and the program-wide state.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ProgramFile.h"
#include "core/ProgramState.h"
#include "dos/DriveServices.h"
#include "platform/Machine.h"
#include "textui/TextScreen.h"

namespace brim {

struct Program {
  explicit Program(Machine& m) : machine(m), screen(m), programFile(m.files), driveServices(m.drives) {}

  Machine& machine;
  TextScreen screen;
  // The program's own file, BRIMWARN.EXE, over machine.files; the DOS drive services over machine.drives.
  ProgramFile programFile;
  DriveServices driveServices;
  ProgramState state;
};

// The title line at row 3, column 2 in Highlight; the cursor is left there.
void ShowTitle(Program& program);
// Polls the keyboard, idling between polls, until a key arrives; no echo, the cursor is not touched.
void WaitKey(Program& program, KeyString& key);
// One bell, then a short empty pause.
void BeepPause(Program& program);
// Places the cursor at (row, column), keeping its visibility, and writes text there in colour.
void WriteAt(Program& program, int row, int column, std::string_view text, std::int16_t colour);

// The prompt under a screen that waits for any key: the usage report and the setup lists.
inline constexpr std::string_view kPressAnyKey = "[press any key to continue]";

// The version that the title line, the help and --version all show.
inline constexpr std::string_view kVersion = "3.1";
// The title line: the name, the version and the maker's notice, 77 characters at most.
extern const std::string_view kTitleLine;

}  // namespace brim
