#include "mainline/MainLine.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/Program.h"
#include "core/ProgramFile.h"
#include "core/RunOptions.h"
#include "core/SettingsRecord.h"
#include "core/UsageCheck.h"
#include "mainline/HelpText.h"
#include "mainline/MonitoringCheck.h"
#include "screens/MissingExeScreen.h"
#include "screens/UsageReport.h"
#include "setup/PullDownMenu.h"
#include "setup/SetupDialog.h"

namespace brim {

namespace {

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
  p.Shadow = 8;
}

// The adapter and the palette, chosen just before the first drawing (the missing-executable screen, a report
// that shows its table, setup), so that a check run that shows nothing never asks the terminal what it is. /C and
// /M choose the palette only; the screen memory follows the adapter.
void ChooseScreen(Program& program, const RunOptions& options) {
  ProgramState& state = program.state;
  if (state.MonitorType != MonitorKind::NotDetected) return;
  state.MonitorType = program.screen.DetectMonitor();
  if (options.Switches.C > 0) state.MonitorType = MonitorKind::Cga;
  if (options.Switches.M > 0) state.MonitorType = MonitorKind::Monochrome;
  ChoosePalette(state);
}

// Loads the settings on file and hands their pins to the drive service, before any letter is used, so that the
// pins and the list come from the same read; a missing or unsound file has none. Only the pins of the record's
// letters count, so a list of C: alone leaves the pins' room unread. Setup reads the file afresh for its saves.
std::optional<SettingsRecord> LoadSettings(Program& program) {
  std::optional<SettingsRecord> settings = program.programFile.Load(PinRoom::IfPinnable);
  program.machine.drives.TakePins(settings ? settings->Pins() : std::vector<LetterPin>{});
  return settings;
}

}  // namespace

CheckAndSetup::CheckAndSetup(Program& program, RunOptions options, CursorPosition savedCursor,
                             std::optional<DriveList> readAtStart)
    : program_(program),
      options_(options),
      SavedCursor(savedCursor),
      readAtStart_(std::move(readAtStart)) {}

Stage CheckAndSetup::Next(const Stage& stage) {
  return std::visit([this](const auto& s) { return Step(s); }, stage);
}

// Loads the list (or takes the one start-up has just read), measures it and shows the report. A file that is no
// longer a sound BRIMWARN program (moved away or replaced during setup) gets the missing-executable screen and
// ends the run, as at start-up: every change was saved already. An empty list sends the run into setup.
Stage CheckAndSetup::Step(const CheckStage& check) {
  const std::optional<DriveList> loaded = readAtStart_ ? readAtStart_ : LoadDriveList(program_.machine.files);
  readAtStart_.reset();
  if (!loaded) {
    ChooseScreen(program_, options_);
    MissingExeScreen(program_.ui);
    return EndStage{0};
  }
  const DriveList& list = *loaded;
  if (list.Count == 0) {
    options_.Switches.U = 1;
    return MenuStage{1, true};
  }
  const DriveUsage usage = CheckDiskUsage(program_.driveServices, list);
  const ReportMode mode = ReportModeOf(options_);
  if (ReportShowsTable(mode, usage)) ChooseScreen(program_, options_);
  ShowUsageReport(program_.ui, mode, usage);
  if (options_.SetupMode()) return MenuStage{MenuNumberOf(MenuChoice::RunCheck), check.NoDrivesNotice};
  program_.machine.console.PlaceCursor(SavedCursor.row, SavedCursor.column);
  return EndStage{0};
}

// The menu bar; setup needs a person, so without one the screen so far is shown and the run ends.
Stage CheckAndSetup::Step(const MenuStage& menu) {
  Console& console = program_.machine.console;
  if (!console.HasPerson()) {
    console.ShowScreen();
    console.WriteError(kSetupNeedsTerminal);
    return EndStage{kSetupFailedStatus};
  }
  ChooseScreen(program_, options_);
  const MenuChoice choice = PullDownMenu(program_.ui, menu.MenuNumber, menu.NoDrivesNotice);
  return ActionStage{choice, menu.NoDrivesNotice};
}

// The one place where a menu choice becomes an action.
Stage CheckAndSetup::Step(const ActionStage& action) {
  const MenuStage back{MenuNumberOf(action.Choice), action.NoDrivesNotice};
  switch (action.Choice) {
    case MenuChoice::AddDrive:
      return MenuStage{back.MenuNumber, Entry(EntryKind::Add, action).NoDrivesNotice};
    case MenuChoice::DeleteDrive:
      return MenuStage{back.MenuNumber, Entry(EntryKind::Delete, action).NoDrivesNotice};
    case MenuChoice::ChangeValue:
      return MenuStage{back.MenuNumber, Entry(EntryKind::Change, action).NoDrivesNotice};
    case MenuChoice::ShowAllDrives: {
      SetupSession session = Session();
      ShowAllDialog(session, ListColumn::Drives);
      return back;
    }
    case MenuChoice::ShowAllValues: {
      SetupSession session = Session();
      ShowAllDialog(session, ListColumn::Values);
      return back;
    }
    case MenuChoice::DeleteAllDrives: {
      SetupSession session = Session();
      DeleteAllDialog(session);
      return back;
    }
    case MenuChoice::RunCheck:
      return CheckStage{action.NoDrivesNotice};
    case MenuChoice::ExitToDos:
      program_.screen.ClearArea(1, 1, 25, 80, program_.state.palette.Normal);
      program_.machine.console.PlaceCursor(SavedCursor.row, SavedCursor.column);
      return EndStage{0};
  }
  return back;
}

Stage CheckAndSetup::Step(const EndStage& end) { return end; }

SetupOutcome CheckAndSetup::Entry(EntryKind kind, const ActionStage& action) {
  SetupSession session = Session();
  return SetupDialog(session, kind, action.NoDrivesNotice);
}

// A fresh session for each action: it reads the record when it first draws the panel.
SetupSession CheckAndSetup::Session() {
  return SetupSession(program_.ui, program_.programFile, program_.driveServices, program_.machine.drives);
}

namespace {

// Ends the run with this status.
int End(StageTrail& trail, Console& console, int status) {
  trail.push_back(EndStage{status});
  console.EndProgram();
  return status;
}

int Run(Program& program, StageTrail& trail) {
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
    return End(trail, console, status);
  }
  // /N answers a monitoring system, which reads the one line and the status: it wins over every other switch
  // and reaches nothing of the screen, not even the adapter.
  if (AsksForMonitoring(state.CommandTail)) {
    const int status = RunMonitoringCheck(program, LoadSettings(program));
    return End(trail, console, status);
  }
  if (AskedForHelp(state.CommandTail)) {
    // The drive map marks the letters that the list on file pins.
    LoadSettings(program);
    console.WriteOutput(HelpText(program.machine.drives, program.driveServices, console.OutputCharset()));
    return End(trail, console, 0);
  }
  if (AskedForVersion(state.CommandTail)) {
    console.WriteOutput(VersionLine());
    return End(trail, console, 0);
  }
  const RunOptions options = ParseRunOptions(state.CommandTail);

  // A file that is missing, not a BRIMWARN program, too short for the record, or holds a record that no writer
  // of ours makes is not ours to read or write.
  const std::optional<SettingsRecord> settings = LoadSettings(program);
  if (!settings) {
    ChooseScreen(program, options);
    MissingExeScreen(program.ui);
    return End(trail, console, 0);
  }
  // A check run straight after start-up lists what this check has just read, so that such a run reads its file
  // once; a setup session reads it afresh.
  std::optional<DriveList> readAtStart;
  if (!options.SetupMode()) readAtStart = settings->Entries();

  CheckAndSetup line(program, options, console.ReadCursor(), std::move(readAtStart));

  Stage stage = CheckStage{};
  if (options.SetupMode()) {
    ChooseScreen(program, options);
    console.ClearScreen();
    program.screen.ClearArea(2, 1, 25, 80, state.palette.Normal);
    stage = MenuStage{1, false};
  }
  for (;;) {
    trail.push_back(stage);
    if (const EndStage* end = std::get_if<EndStage>(&stage)) {
      console.EndProgram();
      return end->Status;
    }
    stage = line.Next(stage);
  }
}

}  // namespace

int RunProgram(Program& program, StageTrail& trail) {
  const int status = Run(program, trail);
  Console& console = program.machine.console;
  if (const std::optional<std::string> fault = console.OutputFault()) {
    console.WriteError("BRIMWARN: write error: " + *fault + "\n");
    return AsksForMonitoring(program.state.CommandTail) ? static_cast<int>(MonitoringStatus::Unknown)
                                                        : kWriteErrorStatus;
  }
  return status;
}

int RunProgram(Program& program) {
  StageTrail trail;
  return RunProgram(program, trail);
}

int RunProgram(Machine& machine) {
  Program program(machine);
  return RunProgram(program);
}

}  // namespace brim
