#pragma once
// The main line: takes the command line, read once, and runs the help, the version, the monitoring line, the list as text,
// the list set from the command line, a check run or the setup loop, on whatever machine it is given.
#include <chrono>
#include <optional>

#include "core/CommandLine.h"
#include "core/SettingsRecord.h"
#include "mainline/Stage.h"
#include "platform/Console.h"
#include "platform/Machine.h"
#include "setup/SetupDialog.h"
#include "setup/SetupSession.h"

namespace brim {

struct Program;

// The whole program from the command line to the end; returns the exit status: 0, 2 for a command line the program
// cannot take, or under /N the monitoring status (0 to 3); 1 for no sound program file, for setup without a
// terminal that can place the cursor and for a --set that did not save (2 for a word it cannot take), and 1 (under
// /N 3) when the output could not be written.
// The command line is the console's arguments, read here; a caller that has read them already (main, which needs
// the line for a failure it must report itself) hands its line on instead, so that they are read once.
int RunProgram(Machine& machine);
int RunProgram(Machine& machine, const CommandLine& line);
// The same on a program the caller made, so that its screen and machine can be looked at afterwards.
int RunProgram(Program& program);
// The same, also handing back the stages the run passed through.
int RunProgram(Program& program, StageTrail& trail);
int RunProgram(Program& program, const CommandLine& line, StageTrail& trail);

// The check run and the setup loop after start-up: each stage does its part (the screens and dialogs return what
// happened) and Next says which stage comes after it; nothing else decides where the run goes.
class CheckAndSetup {
 public:
  // readAtStart: the list that start-up has just read, for a first check run that reads its file once. againAfter:
  // --again-after's time, within which a warning seen and answered is not shown again.
  CheckAndSetup(Program& program, RunSwitches switches, CursorPosition savedCursor,
                std::optional<DriveList> readAtStart = std::nullopt,
                std::optional<std::chrono::seconds> againAfter = std::nullopt);

  Stage Next(const Stage& stage);

 private:
  Stage Step(const CheckStage& check);
  Stage Step(const MenuStage& menu);
  Stage Step(const ActionStage& action);
  Stage Step(const EndStage& end);
  SetupOutcome Entry(EntryKind kind, const ActionStage& action);
  SetupSession Session();

  Program& program_;
  RunSwitches switches_;  // as the command line gave them
  // Where the cursor was at start: it goes back there when the run ends.
  CursorPosition SavedCursor;
  std::optional<DriveList> readAtStart_;
  std::optional<std::chrono::seconds> againAfter_;
};

}  // namespace brim
