#include "mainline/MainLine.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/CommandLine.h"
#include "core/ExitStatus.h"
#include "core/LetterPins.h"
#include "core/ListWords.h"
#include "core/Program.h"
#include "core/ProgramFile.h"
#include "core/SettingsRecord.h"
#include "core/UsageCheck.h"
#include "core/WarningAgain.h"
#include "mainline/LargestRun.h"
#include "screens/MissingExeScreen.h"
#include "screens/UsageReport.h"
#include "setup/PullDownMenu.h"
#include "setup/SetupDialog.h"
#include "textout/HelpText.h"
#include "textout/LargestText.h"
#include "textout/ListText.h"
#include "textout/PluginLine.h"
#include "textout/PrometheusText.h"

namespace brim {

namespace {

// Said on standard error, after the screen so far, when setup is asked for without a terminal that can place the
// cursor; the run then fails.
constexpr const char* kSetupNeedsTerminal = "BRIMWARN: setup needs a terminal that can place the cursor\n";
// The end of a run that could not do what it was asked: the missing-executable screen, setup without a terminal.
// A script or a login that tests the status must see it.
constexpr EndStage kFailedEnd{ExitCode(ExitStatus::Failed)};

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
void ChooseScreen(Program& program, const RunSwitches& switches) {
  ProgramState& state = program.state;
  if (state.MonitorType != MonitorKind::NotDetected) return;
  state.MonitorType = program.screen.DetectMonitor();
  if (switches.C > 0) state.MonitorType = MonitorKind::Cga;
  if (switches.M > 0) {
    state.MonitorType = MonitorKind::Monochrome;
    program.machine.console.ShowAsMonochrome();
  }
  ChoosePalette(state);
}

// Loads the settings on file and hands their pins to the drive service, before any letter is used, so that the
// pins and the list come from the same read; a missing or unsound file has none. Only the pins of the record's
// letters count, so a check of C: alone leaves the pins' room unread; a save (setup reads the file afresh for its
// saves, --set) needs the whole room, as the stale-save guard compares it.
LoadedSettings LoadSettings(Program& program, PinRoom room = PinRoom::IfPinnable) {
  LoadedSettings settings = program.programFile.Load(room);
  program.machine.drives.TakePins(settings ? settings->Pins() : std::vector<LetterPin>{});
  return settings;
}

// --again-after, for a login check whose warning is due: what the state says of it, read only now, so that a check
// with nothing over its value costs nothing more. A state that cannot be written changes nothing and says nothing.
WarningAgain LookBack(Program& program, const DriveUsage& usage, std::chrono::seconds againAfter) {
  WarningState& state = program.machine.warningState;
  const std::optional<std::string> text = state.Read();
  const std::optional<SeenWarning> seen = text ? ParseSeenWarning(*text) : std::nullopt;
  WarningAgain again = DecideWarningAgain(usage, seen, state.Now(), againAfter);
  if (again.kept) state.Write(SeenWarningText(*again.kept));
  return again;
}

// The warning has been answered with a key: seen, unless nobody sits at the terminal or the key had been typed
// before the warning was there to be read.
void NoteSeen(Program& program, const WarningAgain& again) {
  Console& console = program.machine.console;
  if (console.HasPerson() && !console.LastKeyTypedAhead())
    program.machine.warningState.Write(SeenWarningText(again.onceSeen));
}

// The missing-executable screen for the file that a load could not take; the run ends after it.
void ShowMissingExe(Program& program, const RunSwitches& switches, const ProgramFileCause& cause) {
  ChooseScreen(program, switches);
  MissingExeScreen(program.ui, cause, program.machine.files.InSettingsFolder());
}

}  // namespace

CheckAndSetup::CheckAndSetup(Program& program, RunSwitches switches, CursorPosition savedCursor,
                             std::optional<DriveList> readAtStart, std::optional<std::chrono::seconds> againAfter)
    : program_(program),
      switches_(switches),
      SavedCursor(savedCursor),
      readAtStart_(std::move(readAtStart)),
      againAfter_(againAfter) {}

Stage CheckAndSetup::Next(const Stage& stage) {
  return std::visit([this](const auto& s) { return Step(s); }, stage);
}

// Loads the list (or takes the one start-up has just read), measures it and shows the report. A file that is no
// longer a sound BRIMWARN program (moved away or replaced during setup) gets the missing-executable screen and
// ends the run, as at start-up: every change was saved already. An empty list sends the run into setup.
Stage CheckAndSetup::Step(const CheckStage& check) {
  const Result<DriveList, ProgramFileCause> loaded =
      readAtStart_ ? Result<DriveList, ProgramFileCause>(*readAtStart_) : LoadDriveList(program_.machine.files);
  readAtStart_.reset();
  if (!loaded) {
    ShowMissingExe(program_, switches_, loaded.cause());
    return kFailedEnd;
  }
  const DriveList& list = *loaded;
  if (list.Count == 0) return MenuStage{1, true};
  const DriveUsage usage = CheckDiskUsage(program_.machine.drives, list);
  const ReportMode mode = ReportModeOf(switches_, check.FromEmptyList);
  std::optional<WarningAgain> again;
  if (againAfter_ && mode == ReportMode::Login && usage.AnyFlagged) again = LookBack(program_, usage, *againAfter_);
  if (again && !again->show) {
    // Seen already: the run ends as one with nothing over its value does.
    program_.machine.console.PlaceCursor(SavedCursor.row, SavedCursor.column);
    return EndStage{ExitCode(ExitStatus::Ok)};
  }
  if (ReportShowsTable(mode, usage)) ChooseScreen(program_, switches_);
  ShowUsageReport(program_.ui, mode, usage);
  if (again) NoteSeen(program_, *again);
  if (switches_.U > 0 || check.FromEmptyList)
    return MenuStage{MenuNumberOf(MenuChoice::RunCheck), check.NoDrivesNotice};
  // The report as text (cron's mail) goes on with the command that shows what fills each flagged drive.
  Console& console = program_.machine.console;
  if (usage.AnyFlagged && !console.HasPerson())
    console.WriteOutput(LargestHints(usage, console.ProgramName(), console.OutputCharset()));
  program_.machine.console.PlaceCursor(SavedCursor.row, SavedCursor.column);
  return EndStage{ExitCode(ExitStatus::Ok)};
}

// The menu bar; setup needs a person, so without one the screen so far is shown and the run ends.
Stage CheckAndSetup::Step(const MenuStage& menu) {
  Console& console = program_.machine.console;
  if (!console.HasPerson()) {
    console.ShowScreen();
    console.WriteError(kSetupNeedsTerminal);
    return kFailedEnd;
  }
  ChooseScreen(program_, switches_);
  console.NeedWholePage();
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
      // Setup is /U's, or else the one an empty list opened.
      return CheckStage{action.NoDrivesNotice, switches_.U == 0};
    case MenuChoice::ExitToDos:
      program_.screen.ClearArea(1, 1, 25, 80, program_.state.palette.Normal);
      program_.machine.console.PlaceCursor(SavedCursor.row, SavedCursor.column);
      return EndStage{ExitCode(ExitStatus::Ok)};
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
  return SetupSession(program_.ui, program_.programFile, program_.machine.drives);
}

namespace {

// Ends the run with this status.
int End(StageTrail& trail, Console& console, ExitStatus status) {
  trail.push_back(EndStage{ExitCode(status)});
  console.EndProgram();
  return ExitCode(status);
}

// Writes a plain-text mode's answer and ends the run with its status.
int Answer(StageTrail& trail, Console& console, const TextOutput& answer) {
  if (!answer.output.empty()) console.WriteOutput(answer.output);
  if (!answer.error.empty()) console.WriteError(answer.error);
  return End(trail, console, answer.status);
}

// /N: the list of these settings (nothing: no sound program file) measured as a check run does; draws nothing,
// never waits, never writes the file. A monitoring system reads any status but 0, 1, 2 and 3 as CRITICAL: a
// failure of the program itself (no memory, no process to be had) is UNKNOWN, said in the one line like every
// other answer.
TextOutput MonitoringAnswer(Program& program, const CommandLine& line) {
  const LoadedSettings settings = LoadSettings(program);
  if (!settings) return NoProgramFileAnswer(settings.cause(), program.machine.console.OutputCharset());
  const DriveList list = settings->Entries();
  if (list.Count == 0) return EmptyListAnswer();
  try {
    return PluginAnswer(CheckDiskUsage(program.machine.drives, list), line.Thresholds,
                        program.machine.console.OutputCharset(), line.PerfdataBytes);
  } catch (const std::exception& failure) {
    return FailedCheckAnswer(failure.what(), program.machine.console.OutputCharset());
  }
}

// /?, --help, -h: the switches and the drive map (with --json the map alone, as JSON), which marks the letters
// that the list on file pins.
TextOutput HelpAnswer(Program& program, const CommandLine& line) {
  const LoadedSettings settings = LoadSettings(program);
  const std::vector<DriveMapRow> map = MeasureDriveMap(program.machine.drives);
  const Charset charset = program.machine.console.OutputCharset();
  DosFiles& files = program.machine.files;
  // Help needs no sound program file: without one the map watches nothing.
  if (line.Json) return {DriveMapJson(map, settings ? settings->Entries() : DriveList{}, charset), {}, ExitStatus::Ok};
  return {HelpText(map, charset, files.TrueName(kExeName), files.PassedOver()), {}, ExitStatus::Ok};
}

// --list: the list on file as text for scripts.
TextOutput ListAnswer(Program& program, const CommandLine& line) {
  const Charset charset = program.machine.console.OutputCharset();
  const LoadedSettings settings = program.programFile.Load();
  if (!settings) return NoProgramFileText(settings.cause(), charset);
  return {ListText(settings->Entries(), settings->Pins(), line, charset), {}, ExitStatus::Ok};
}

// --set: the list replaced in one save, as setup saves it: with pins for the letters that name a volume now, and
// only over the record this run has read (another save in between is not overwritten). A word the program cannot
// take saves nothing.
TextOutput SetAnswer(Program& program, const CommandLine& line) {
  const Charset charset = program.machine.console.OutputCharset();
  const std::string path = program.machine.files.PathOf(program.programFile.FileName());
  const LoadedSettings settings = LoadSettings(program, PinRoom::Read);
  if (!settings) return NoProgramFileText(settings.cause(), charset);
  const std::vector<LetterPin> onFile = settings->Pins();
  const Result<AskedList, std::string> asked = SlotsFromWords(line.SetWords, program.machine.drives, onFile);
  if (!asked) return BadListText(asked.cause(), charset);
  // A letter pinned by the words names its point from now on, mounted or not; the save then pins it there (with
  // its volume's identity when one is mounted there now).
  const std::vector<LetterPin> kept = WithAskedPins(onFile, asked->pins);
  if (!asked->pins.empty()) program.machine.drives.TakePins(kept);
  const std::vector<LetterPin> pins = PinsToSave(program.machine.drives, asked->slots, kept);
  return SaveOutcomeText(program.programFile.Save(settings->With(asked->slots, pins), *settings), path, charset);
}

// --prometheus: the list on file measured as a check run does, in the textfile format of node_exporter, on
// standard output or saved whole as --output's file; a list that cannot be read is brimwarn_up 0 (said on standard
// error, status 1), written all the same, so that the scrape sees it.
TextOutput PrometheusAnswer(Program& program, const CommandLine& line) {
  Console& console = program.machine.console;
  const Charset charset = console.OutputCharset();
  const LoadedSettings settings = LoadSettings(program);
  TextOutput answer;
  if (settings) {
    // What a person sees on a terminal is written safely; a file or a pipe gets the real paths.
    const PrometheusReader reader =
        !line.OutputFile && console.HasPerson() ? PrometheusReader::Terminal : PrometheusReader::File;
    answer.output = PrometheusText(CheckDiskUsage(program.machine.drives, settings->Entries()), reader, charset);
  } else {
    answer = NoProgramFileText(settings.cause(), charset);
    answer.output = PrometheusDownText();
  }
  if (!line.OutputFile) return answer;
  const FileStatus saved = program.machine.outputs.SaveWhole(*line.OutputFile, answer.output);
  answer.output.clear();
  const TextOutput said = SaveOutcomeText(saved, *line.OutputFile, charset);
  return {{}, answer.error + said.error, answer.status == ExitStatus::Ok ? said.status : answer.status};
}

// --largest [D: | PATH]: what fills the volume, as a tree of its biggest branches (the watched drives over their
// value, else the current drive, when none is named).
TextOutput LargestRun(Program& program, const CommandLine& line) {
  const LargestAsk ask{.target = line.LargestTarget,
                       .top = line.Top,
                       .within = line.Within,
                       .json = line.Json,
                       .answerTime = line.AnswerTime};
  // The list's pins give the letters, whatever is named.
  const LoadedSettings settings = LoadSettings(program);
  return LargestAnswer(program, ask, settings.ok() ? std::optional<SettingsRecord>(*settings) : std::nullopt);
}

// The modes that answer in plain text and end: the help, the version, the monitoring line, the list as text and
// the list set from the command line; nothing for the check run and setup. They draw nothing and never wait.
std::optional<TextOutput> PlainTextAnswer(Program& program, const CommandLine& line) {
  switch (line.Mode()) {
    case RunMode::Refused: {
      // A mistyped switch (-N for /N) must not pass for a quiet success: it is refused before anything runs, in
      // the plugin's own line when /N asks for one.
      const Charset charset = program.machine.console.OutputCharset();
      return line.Monitoring ? RefusedAnswer(line.Refusal(), line.ProgramName, charset)
                             : RefusedText(line.Refusal(), line.ProgramName, charset);
    }
    case RunMode::Monitoring:
      // /N answers a monitoring system, which reads the one line and the status: it wins over every other switch
      // and reaches nothing of the screen, not even the adapter.
      return MonitoringAnswer(program, line);
    case RunMode::Help:
      return HelpAnswer(program, line);
    case RunMode::Version:
      return TextOutput{VersionLine(), {}, ExitStatus::Ok};
    case RunMode::SetList:
      return SetAnswer(program, line);
    case RunMode::ShowList:
      return ListAnswer(program, line);
    case RunMode::Prometheus:
      return PrometheusAnswer(program, line);
    case RunMode::Largest:
      return LargestRun(program, line);
    case RunMode::Check:
      break;
  }
  return std::nullopt;
}

int Run(Program& program, const CommandLine& line, StageTrail& trail) {
  ProgramState& state = program.state;
  Console& console = program.machine.console;
  // Before any volume is asked, in every mode: --timeout, or the default.
  program.machine.drives.SetAnswerTime(line.AnswerTime);
  if (const std::optional<TextOutput> answer = PlainTextAnswer(program, line)) return Answer(trail, console, *answer);
  const RunSwitches& switches = line.Switches;

  // A file that is missing, not a BRIMWARN program, too short for the record, or holds a record that no writer
  // of ours makes is not ours to read or write.
  const LoadedSettings settings = LoadSettings(program);
  if (!settings) {
    ShowMissingExe(program, switches, settings.cause());
    return End(trail, console, ExitStatus::Failed);
  }
  // A check run straight after start-up lists what this check has just read, so that such a run reads its file
  // once; a setup session reads it afresh.
  std::optional<DriveList> readAtStart;
  if (!line.SetupMode()) readAtStart = settings->Entries();

  CheckAndSetup stages(program, switches, console.ReadCursor(), std::move(readAtStart), line.AgainAfter);

  Stage stage = CheckStage{};
  if (line.SetupMode()) {
    ChooseScreen(program, switches);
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
    stage = stages.Next(stage);
  }
}

}  // namespace

int RunProgram(Program& program, const CommandLine& line, StageTrail& trail) {
  Console& console = program.machine.console;
  const int status = Run(program, line, trail);
  if (const std::optional<std::string> fault = console.OutputFault()) {
    // Output that could not be written fails the run, as the standard tools do (under /N: UNKNOWN).
    console.WriteError("BRIMWARN: write error: " + *fault + "\n");
    return ExitCode(line.Monitoring ? ExitStatus::PluginUnknown : ExitStatus::Failed);
  }
  return status;
}

int RunProgram(Program& program, StageTrail& trail) {
  Console& console = program.machine.console;
  return RunProgram(program, CommandLine::Of(console.Arguments(), console.ProgramName()), trail);
}

int RunProgram(Program& program) {
  StageTrail trail;
  return RunProgram(program, trail);
}

int RunProgram(Machine& machine, const CommandLine& line) {
  Program program(machine);
  StageTrail trail;
  return RunProgram(program, line, trail);
}

int RunProgram(Machine& machine) {
  Program program(machine);
  return RunProgram(program);
}

}  // namespace brim
