#include "mainline/MainLine.h"

#include <optional>
#include <string>
#include <vector>

#include "core/Program.h"
#include "core/ProgramFile.h"
#include "core/SettingsRecord.h"
#include "core/UsageCheck.h"
#include "dos/StringList.h"
#include "mainline/HelpText.h"
#include "mainline/MonitoringCheck.h"
#include "screens/MissingExeScreen.h"
#include "screens/UsageReport.h"
#include "setup/PullDownMenu.h"
#include "setup/SetupDialog.h"

namespace brim {

namespace {

enum class Stage { SetupLoop, CheckRun, End };

// The status of a command line the program does not understand, as other command-line tools give it.
constexpr int kUnknownOptionStatus = 2;

// Said on standard error, after the screen so far, when setup is asked for without a terminal that can place the
// cursor; the run then ends with kSetupFailedStatus.
constexpr const char* kSetupNeedsTerminal = "BRIMWARN: setup needs a terminal that can place the cursor\n";
constexpr int kSetupFailedStatus = 1;
// Output that could not be written ends the run with this status, as the standard tools do (under /N: UNKNOWN).
constexpr int kWriteErrorStatus = 1;

void ChoosePalette(ProgramState& state) {
  const bool mono = IsMonochrome(state.MonitorType);
  Palette& p = state.palette;
  p.Normal = mono ? 7 : 23;
  p.Highlight = mono ? 15 : 31;
  p.Inverse = mono ? 112 : 48;
  p.Current = p.Normal;
  p.Shadow = 8;
}

// Hands the pins of the settings on file to the drive service, before any letter is used; a missing or unsound
// file has none.
void TakePins(Program& program, const std::optional<SettingsRecord>& settings) {
  const std::vector<LetterPin> pins = settings ? settings->Pins() : std::vector<LetterPin>{};
  program.machine.drives.TakePins(pins);
}

// Loads the list (or takes the one start-up has just read), measures it and shows the report; says where the run
// goes next. A file that is no longer a sound BRIMWARN program (moved away or replaced during setup) gets the
// missing-executable screen and ends the run, as at start-up: every change was saved already.
Stage CheckRun(Program& program, std::optional<DriveList>& readAtStart) {
  ProgramState& state = program.state;
  const std::optional<DriveList> loaded = readAtStart ? readAtStart : LoadDriveList(program.machine.files);
  readAtStart.reset();
  if (!loaded) {
    MissingExeScreen(program);
    return Stage::End;
  }
  const DriveList& list = *loaded;
  if (list.Count == 0) {
    state.MenuNumber = 1;
    state.NoDrivesNotice = 1;
    state.Switches.U = 1;
    return Stage::SetupLoop;
  }
  const DriveUsage usage = CheckDiskUsage(program.driveServices, list);
  ShowUsageReport(program, list, usage);
  if (state.SetupMode()) {
    state.MenuNumber = 3;
    return Stage::SetupLoop;
  }
  program.machine.console.PlaceCursor(state.SavedCursor.row, state.SavedCursor.column);
  return Stage::End;
}

// One pass of the setup loop: the menu bar and the action chosen from it.
Stage SetupStep(Program& program) {
  ProgramState& state = program.state;
  PullDownMenu(program, state.MenuNumber, state.Choice);
  switch (state.Choice) {
    case MenuChoice::AddDrive:
    case MenuChoice::DeleteDrive:
    case MenuChoice::ShowAllDrives:
    case MenuChoice::DeleteAllDrives:
    case MenuChoice::ChangeValue:
    case MenuChoice::ShowAllValues:
      SetupDialog(program, kExeName, state.Choice);
      return Stage::SetupLoop;
    case MenuChoice::RunCheck:
      return Stage::CheckRun;
    case MenuChoice::ExitToDos:
      program.screen.ClearArea(1, 1, 25, 80, state.palette.Normal);
      program.machine.console.PlaceCursor(state.SavedCursor.row, state.SavedCursor.column);
      return Stage::End;
    default:
      return Stage::SetupLoop;
  }
}

// The run from the command tail to the end, whatever became of its output.
int Run(Program& program) {
  ProgramState& state = program.state;
  Console& console = program.machine.console;

  state.CommandTail = console.CommandTail();
  // A mistyped switch (-N for /N) must not pass for a quiet success: it is refused before anything runs, in the
  // plugin's own line when /N asks for one.
  if (const std::optional<std::string> option = UnknownOption(console.TypedCommandTail())) {
    int status = kUnknownOptionStatus;
    if (AsksForMonitoring(state.CommandTail)) {
      console.WriteOutput(UnknownOptionLine(*option, console.OutputCharset()));
      status = static_cast<int>(MonitoringStatus::Unknown);
    } else {
      console.WriteError(UnknownOptionText(*option, console.OutputCharset()));
    }
    console.EndProgram();
    return status;
  }
  // /N answers a monitoring system, which reads the one line and the status: it wins over every other switch
  // and reaches nothing of the screen, not even the adapter.
  if (AsksForMonitoring(state.CommandTail)) {
    // One load for the pins and the list, so that both come from the same file.
    const std::optional<SettingsRecord> settings = program.programFile.Load();
    TakePins(program, settings);
    const int status = RunMonitoringCheck(program, settings);
    console.EndProgram();
    return status;
  }
  if (AskedForHelp(state.CommandTail)) {
    // The drive map marks the letters that the list on file pins.
    TakePins(program, program.programFile.Load());
    console.WriteOutput(HelpText(program.machine.drives, program.driveServices, console.OutputCharset()));
    console.EndProgram();
    return 0;
  }
  if (AskedForVersion(state.CommandTail)) {
    console.WriteOutput(VersionLine());
    console.EndProgram();
    return 0;
  }
  state.Switches.S = CountOccurrences(state.CommandTail, "/S");
  state.Switches.U = CountOccurrences(state.CommandTail, "/U");
  state.Switches.C = CountOccurrences(state.CommandTail, "/C");
  state.Switches.M = CountOccurrences(state.CommandTail, "/M");
  state.StartedWithSwitch = state.Switches.S + state.Switches.U != 0;

  state.MonitorType = program.screen.DetectMonitor();
  if (state.Switches.C > 0) state.MonitorType = MonitorKind::Cga;
  if (state.Switches.M > 0) state.MonitorType = MonitorKind::Monochrome;
  ChoosePalette(state);

  // A file that is missing, not a BRIMWARN program, too short for the record, or holds a record that no writer
  // of ours makes is not ours to read or write.
  const std::optional<SettingsRecord> settings = program.programFile.Load();
  TakePins(program, settings);
  if (!settings) {
    MissingExeScreen(program);
    console.EndProgram();
    return 0;
  }
  // A check run straight after start-up lists what this check has just read, so that such a run reads its file
  // once; a setup session reads it afresh.
  std::optional<DriveList> readAtStart;
  if (!state.SetupMode()) readAtStart = settings->Entries();

  FillMenuTable(state.menuTable);
  state.SavedCursor = console.ReadCursor();
  state.MenuNumber = 1;
  state.NoDrivesNotice = 0;

  Stage stage = Stage::CheckRun;
  if (state.SetupMode()) {
    console.ClearScreen();
    program.screen.ClearArea(2, 1, 25, 80, state.palette.Normal);
    stage = Stage::SetupLoop;
  }
  while (stage != Stage::End) {
    if (stage == Stage::SetupLoop && !console.HasPerson()) {
      console.ShowScreen();
      console.WriteError(kSetupNeedsTerminal);
      console.EndProgram();
      return kSetupFailedStatus;
    }
    stage = stage == Stage::CheckRun ? CheckRun(program, readAtStart) : SetupStep(program);
  }
  console.EndProgram();
  return 0;
}

}  // namespace

int RunProgram(Program& program) {
  const int status = Run(program);
  Console& console = program.machine.console;
  if (const std::optional<std::string> fault = console.OutputFault()) {
    console.WriteError("BRIMWARN: write error: " + *fault + "\n");
    return AsksForMonitoring(program.state.CommandTail) ? static_cast<int>(MonitoringStatus::Unknown)
                                                        : kWriteErrorStatus;
  }
  return status;
}

int RunProgram(Machine& machine) {
  Program program(machine);
  return RunProgram(program);
}

}  // namespace brim
