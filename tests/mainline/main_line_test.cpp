#include "mainline/MainLine.h"

#include <cctype>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "core/Program.h"
#include "setup/PullDownMenu.h"
#include "tests/support/CommandLineOf.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/WholeRun.h"

namespace brim {
namespace {

using brim::testing::kEnd;
using brim::testing::kRight;
using brim::testing::InstallExe;
using brim::testing::QueueKeys;
using brim::testing::WholeRun;

// The status of a run that ends on the missing-executable screen: a failure, reported as one.
constexpr int kMissingProgramFile = 1;

// Runs the program to its end (with this status) and hands back the stages it passed through.
StageTrail RunOn(WholeRun& run, int status = 0) {
  EXPECT_EQ(run.Run(), status);
  return run.stages;
}

TEST(MainLine, CountsTheSwitchesInEitherCase) {
  struct Case {
    const char* tail;
    RunSwitches counts;
    bool setup;
  };
  const std::vector<Case> cases = {
      {"", {0, 0, 0, 0}, false},
      {"/s", {1, 0, 0, 0}, false},
      {"/S/U", {1, 1, 0, 0}, true},
      {"/SU", {1, 0, 0, 0}, false},
      {"  /c /m", {0, 0, 1, 1}, false},
      {"/S/S /u", {2, 1, 0, 0}, true},
      {"hello", {0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    // The switches are counted in either case.
    const CommandLine line = testing::CommandLineOf(c.tail);
    EXPECT_EQ(line.Switches.S, c.counts.S) << c.tail;
    EXPECT_EQ(line.Switches.U, c.counts.U) << c.tail;
    EXPECT_EQ(line.Switches.C, c.counts.C) << c.tail;
    EXPECT_EQ(line.Switches.M, c.counts.M) << c.tail;
    EXPECT_EQ(line.SetupMode(), c.setup) << c.tail;
    EXPECT_EQ(line.Mode(), RunMode::Check) << c.tail;
    // No BRIMWARN.EXE: the whole run ends on the missing-executable screen, before any check or menu.
    WholeRun run(c.tail);
    EXPECT_EQ(RunOn(run, kMissingProgramFile), StageTrail{EndStage{kMissingProgramFile}}) << c.tail;
    EXPECT_EQ(run.machine.console.bells, 1) << c.tail;
  }
}

TEST(MainLine, RefusesAnUnknownOptionBeforeAnythingRuns) {
  const std::string hint = "Try 'BRIMWARN.EXE --help' for more information.\n";
  struct Case {
    const char* tail;
    int status;
    std::string errors;  // standard error
    std::string output;  // standard output
  };
  const std::vector<Case> cases = {
      {"-N", 2, "BRIMWARN: unknown option '-N'\n" + hint, ""},
      {"--nagios", 2, "BRIMWARN: unknown option '--nagios'\n" + hint, ""},
      {"  -n", 2, "BRIMWARN: unknown option '-n'\n" + hint, ""},  // as typed, not as the tail is raised
      {"/S -x -y", 2, "BRIMWARN: unknown option '-x'\n" + hint, ""},  // the first one
      {"/u\t-Q", 2, "BRIMWARN: unknown option '-Q'\n" + hint, ""},
      {"--help -x", 2, "BRIMWARN: unknown option '-x'\n" + hint, ""},  // not even the help runs
      {"/? --versions", 2, "BRIMWARN: unknown option '--versions'\n" + hint, ""},
      {"-", 2, "BRIMWARN: unknown option '-'\n" + hint, ""},
      {"--- -x", 2, "BRIMWARN: unknown option '---'\n" + hint, ""},
      {"-x -- /N", 2, "BRIMWARN: unknown option '-x'\n" + hint, ""},  // after "--" no switch counts
      {"-\x1b[2J", 2, "BRIMWARN: unknown option '-\\033[2J'\n" + hint, ""},
      // With /N the engine reads only the one line: the same refusal, as the plugin's UNKNOWN.
      {"-x /N", 3, "", "BRIMWARN UNKNOWN - unknown option '-x' (see BRIMWARN.EXE --help)\n"},
      {"/n --Nagios", 3, "", "BRIMWARN UNKNOWN - unknown option '--Nagios' (see BRIMWARN.EXE --help)\n"},
      {"/N -a|b", 3, "", "BRIMWARN UNKNOWN - unknown option '-a\\174b' (see BRIMWARN.EXE --help)\n"},
      {"/N\t-\n", 3, "", "BRIMWARN UNKNOWN - unknown option '-\\012' (see BRIMWARN.EXE --help)\n"},
      {"/N --critical=9x", 3, "",
       "BRIMWARN UNKNOWN - '--critical=9x': the value must be a whole percentage from 0 to 100 (see BRIMWARN.EXE --help)\n"},
      {"--critical=90", 2, "BRIMWARN: --critical, --inode-warning and --inode-critical go with /N\n" + hint, ""},
  };
  for (const Case& c : cases) {
    WholeRun run(c.tail);
    InstallExe(run.machine, "C00-00-00-00-00-00-00-00-00-00");  // C flagged: a run that went on would show it
    const std::size_t fileCalls = run.machine.memoryFiles.calls.size();
    EXPECT_EQ(run.Run(), c.status) << c.tail;
    EXPECT_EQ(run.machine.console.errors, c.errors) << c.tail;
    EXPECT_EQ(run.machine.console.output, c.output) << c.tail;
    EXPECT_EQ(run.machine.console.events, std::vector<std::string>{"end"}) << c.tail;
    EXPECT_EQ(run.machine.memoryFiles.calls.size(), fileCalls) << c.tail;
    EXPECT_TRUE(run.machine.drives.measuredBatches.empty()) << c.tail;
    EXPECT_EQ(run.machine.biosPorts.biosCalls + run.machine.biosPorts.PortReads(), 0u) << c.tail;
  }
}

// The options of the table outside their runs, and values they cannot take, are refused as an unknown option is:
// status 2 and nothing else run, or under /N the plugin's UNKNOWN. A value word is the option's, never a switch.
TEST(MainLine, RefusesOptionsOutsideTheirRunsBeforeAnythingRuns) {
  const std::string hint = "Try 'BRIMWARN.EXE --help' for more information.\n";
  struct Case {
    const char* tail;
    int status;
    std::string errors;  // standard error
    std::string output;  // standard output
  };
  const std::vector<Case> cases = {
      {"--output=/tmp/x.prom", 2, "BRIMWARN: --output goes with --prometheus\n" + hint, ""},
      {"--again-after=8h /S", 2,
       "BRIMWARN: --again-after goes with the plain check run only, not with /S, /U, /N, --list, --set, --prometheus "
       "or --largest\n" +
           hint,
       ""},
      {"--top 10", 2, "BRIMWARN: --top and --within go with --largest\n" + hint, ""},
      {"--list --prometheus", 2, "BRIMWARN: --prometheus does not go with --list or --set\n" + hint, ""},
      {"--largest --top=+10", 2, "BRIMWARN: '--top=+10': the value must be a whole number from 5 to 200\n" + hint, ""},
      {"/N --prometheus", 3, "", "BRIMWARN UNKNOWN - --prometheus does not go with /N (see BRIMWARN.EXE --help)\n"},
      {"/N --timeout 0", 3, "",
       "BRIMWARN UNKNOWN - '--timeout 0': the value must be a whole number from 1 to 60 (see BRIMWARN.EXE --help)\n"},
      {"/N --critical=-0", 3, "",
       "BRIMWARN UNKNOWN - '--critical=-0': the value must be a whole percentage from 0 to 100 (see BRIMWARN.EXE "
       "--help)\n"},
      // "/N" inside the file's name is the value's, so this is no plugin call: refused in the plain way.
      {"--output /var/lib/prometheus/node-exporter/x.prom", 2, "BRIMWARN: --output goes with --prometheus\n" + hint,
       ""},
  };
  for (const Case& c : cases) {
    WholeRun run(c.tail);
    InstallExe(run.machine, "C00-00-00-00-00-00-00-00-00-00");  // C flagged: a run that went on would show it
    const std::size_t fileCalls = run.machine.memoryFiles.calls.size();
    EXPECT_EQ(run.Run(), c.status) << c.tail;
    EXPECT_EQ(run.machine.console.errors, c.errors) << c.tail;
    EXPECT_EQ(run.machine.console.output, c.output) << c.tail;
    EXPECT_EQ(run.machine.console.events, std::vector<std::string>{"end"}) << c.tail;
    EXPECT_EQ(run.machine.memoryFiles.calls.size(), fileCalls) << c.tail;
    EXPECT_TRUE(run.machine.drives.measuredBatches.empty()) << c.tail;
  }
}

// The drive service takes the answer time before any volume is asked: --timeout's, else the default of 2 s, in
// the modes that measure.
TEST(MainLine, TheDriveServiceTakesTheAnswerTimeBeforeItMeasures) {
  struct Case {
    const char* tail;
    std::chrono::seconds answerTime;
  };
  const std::vector<Case> cases = {
      {"/N", std::chrono::seconds(2)},
      {"/N --timeout=7", std::chrono::seconds(7)},
      {"/N --timeout 60", std::chrono::seconds(60)},
      {"", std::chrono::seconds(2)},
  };
  for (const Case& c : cases) {
    WholeRun run(c.tail);
    InstallExe(run.machine, "C99-00-00-00-00-00-00-00-00-00");
    run.machine.drives.AddDrive('C', 1000, 500);
    run.Run();
    EXPECT_EQ(run.machine.drives.answerTime, c.answerTime) << c.tail;
    EXPECT_FALSE(run.machine.drives.measuredBatches.empty()) << c.tail;
  }
}

// Words after an option's value are the tail's again: "--critical 90" leaves the /N after it a switch, and the
// engine's form of a value gives the same line as the joined one.
TEST(MainLine, AValueAsItsOwnWordAnswersAsTheJoinedForm) {
  std::string joined;
  for (const char* tail : {"/N --critical=90 --inode-critical=95", "--critical 90 /N --inode-critical 95"}) {
    WholeRun run(tail);
    InstallExe(run.machine, "C00-00-00-00-00-00-00-00-00-00");
    run.machine.drives.AddDrive('C', 1000, 500);
    EXPECT_EQ(run.Run(), 1) << tail;
    EXPECT_EQ(run.machine.console.errors, "") << tail;
    if (joined.empty()) joined = run.machine.console.output;
    EXPECT_EQ(run.machine.console.output, joined) << tail;
  }
  EXPECT_NE(joined.find(";90;0;100"), std::string::npos) << joined;
}

TEST(MainLine, KnownOptionsAndOtherWordsAreNotRefused) {
  // -h, --help and --version in any case, a dash inside a word, a slash switch run together with a dash, and
  // what follows "--", which ends the options.
  for (const char* tail : {"-h", "-H", "--Help", "--VERSION", "/C-x", "a-b", "hello", "/?", "C:-1", "--", "-- -x /N"}) {
    WholeRun run(tail);
    InstallExe(run.machine, "C99-00-00-00-00-00-00-00-00-00");
    EXPECT_EQ(run.Run(), 0) << tail;
    EXPECT_EQ(run.machine.console.errors, "") << tail;
  }
}

TEST(MainLine, ChoosesThePaletteFromTheAdapterAndTheColourSwitches) {
  struct Case {
    const char* name;
    fake::FakeAdapter adapter;
    const char* tail;
    int normal, highlight, inverse;
    std::uint16_t segment;
  };
  const std::vector<Case> cases = {
      {"colour VGA", fake::FakeAdapter::ColourVga(), "", 23, 31, 48, kColourSegment},
      {"monochrome VGA", fake::FakeAdapter::MonoVga(), "", 7, 15, 112, kMonoSegment},
      {"CGA", fake::FakeAdapter::Cga(), "", 23, 31, 48, kColourSegment},
      {"Hercules", fake::FakeAdapter::Hercules(), "", 7, 15, 112, kMonoSegment},
      {"monochrome adapter", fake::FakeAdapter::Mda(), "", 7, 15, 112, kMonoSegment},
      {"monochrome EGA", fake::FakeAdapter::MonoEga(), "", 7, 15, 112, kMonoSegment},
      {"colour EGA", fake::FakeAdapter::ColourEga(), "", 23, 31, 48, kColourSegment},
      {"/C on monochrome", fake::FakeAdapter::MonoVga(), "/C", 23, 31, 48, kMonoSegment},
      {"/M on colour", fake::FakeAdapter::ColourVga(), "/M", 7, 15, 112, kColourSegment},
      {"/C with /M", fake::FakeAdapter::ColourVga(), "/C /M", 7, 15, 112, kColourSegment},
  };
  for (const auto& c : cases) {
    WholeRun run(c.tail, c.adapter);
    run.Run();
    const Program& program = *run.program;
    const Palette& p = program.state.palette;
    EXPECT_EQ(p.Normal, c.normal) << c.name;
    EXPECT_EQ(p.Highlight, c.highlight) << c.name;
    EXPECT_EQ(p.Inverse, c.inverse) << c.name;
    EXPECT_EQ(p.Shadow, 8) << c.name;
    EXPECT_EQ(program.screen.VideoSegment(), c.segment) << c.name << ": memory follows the adapter, not the switch";
  }
}

TEST(MainLine, SilentCheckRunLeavesTheScreenAndEndsAtOnce) {
  WholeRun run;
  fake::FakeMachine& machine = run.machine;
  InstallExe(machine);  // C95, and the fake's C is half full
  machine.FillPattern();
  const auto before = machine.TextLines();
  const auto attributesBefore = machine.AttributeLines();
  machine.console.cursor = {11, 4};
  RunOn(run);
  EXPECT_EQ(machine.TextLines(), before);
  EXPECT_EQ(machine.AttributeLines(), attributesBefore);
  EXPECT_EQ(machine.console.polls, 0);
  EXPECT_EQ(machine.console.bells, 0);
  // Nothing is drawn, so the adapter is never asked what it is.
  EXPECT_EQ(machine.biosPorts.biosCalls + machine.biosPorts.PortReads(), 0u);
  EXPECT_EQ(machine.console.ReadCursor().row, 12);
  EXPECT_EQ(machine.console.ReadCursor().column, 5);
  EXPECT_TRUE(machine.console.ended);
  // The check run reads the record and never writes it.
  for (const auto& call : machine.memoryFiles.calls) EXPECT_EQ(call.rfind("write", 0), std::string::npos) << call;
}

TEST(MainLine, MissingOrCorruptExecutableNeverOpensTheRecordForWriting) {
  for (const char* tail : {"", "/U", "/S"}) {
    WholeRun run(tail);
    fake::FakeMachine& machine = run.machine;
    InstallExe(machine, "C9X-00-00-00-00-00-00-00-00-00");
    RunOn(run, kMissingProgramFile);
    EXPECT_EQ(machine.console.bells, 1) << tail;
    EXPECT_EQ(machine.console.polls, 0) << tail;
    EXPECT_EQ(testing::StoredRecord(machine), "C9X-00-00-00-00-00-00-00-00-00") << tail;
    for (const auto& call : machine.memoryFiles.calls) EXPECT_EQ(call.rfind("write", 0), std::string::npos) << call;
  }
}

TEST(MainLine, EmptyListOpensSetupWithTheNotice) {
  WholeRun run;
  fake::FakeMachine& machine = run.machine;
  InstallExe(machine, "-00-00-00-00-00-00-00-00-00-00");
  QueueKeys(machine, {kEnd, "\r"});  // End, Enter: Exit to DOS
  const StageTrail expected = {CheckStage{}, MenuStage{1, true}, ActionStage{MenuChoice::ExitToDos, true}, EndStage{0}};
  EXPECT_EQ(RunOn(run), expected);
}

// The check stage itself: an empty list opens setup, and the checks of that setup know where it came from, so that
// they report as such a setup does; a setup that /U asked for stays one.
TEST(MainLine, CheckOfAnEmptyListOpensASetupThatKnowsWhereItCameFrom) {
  const struct {
    const char* tail;
    bool fromEmptyList;
  } cases[] = {{"", true}, {"/C", true}, {"/U", false}};
  for (const auto& c : cases) {
    fake::FakeMachine machine;
    InstallExe(machine, "-00-00-00-00-00-00-00-00-00-00");
    Machine view = machine.View();
    Program program(view);
    CheckAndSetup line(program, testing::CommandLineOf(c.tail).Switches, CursorPosition{1, 1});
    EXPECT_EQ(line.Next(CheckStage{}), Stage(MenuStage{1, true})) << c.tail;
    EXPECT_EQ(line.Next(ActionStage{MenuChoice::RunCheck, true}), Stage(CheckStage{true, c.fromEmptyList})) << c.tail;
    EXPECT_EQ(machine.console.polls, 0) << c.tail;
    // A list added since: the check shows its table, waits for the key and goes back to the menu bar.
    InstallExe(machine);  // C95
    machine.drives.AddDrive('C', 100'000'000, 50'000'000);
    QueueKeys(machine, {" "});
    EXPECT_EQ(line.Next(CheckStage{false, c.fromEmptyList}), Stage(MenuStage{3, false})) << c.tail;
    EXPECT_TRUE(machine.console.keys.empty()) << c.tail;
  }
}

TEST(MainLine, SetupWithoutAPersonIsRefused) {
  WholeRun run("/U");
  fake::FakeMachine& machine = run.machine;
  InstallExe(machine);
  machine.console.person = false;
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(machine.console.errors, "BRIMWARN: setup needs a terminal that can place the cursor\n");
  EXPECT_EQ(machine.console.polls, 0);
  ASSERT_GE(machine.console.events.size(), 2u);
  EXPECT_EQ(machine.console.events.end()[-2], "show") << "the screen so far is shown before the run ends";
  EXPECT_EQ(machine.console.events.back(), "end");
}

// Output that could not be written is an error, as with the standard tools: status 1 and one line on standard
// error; under /N the monitoring system's UNKNOWN.
TEST(MainLine, OutputThatCouldNotBeWrittenEndsWithAWriteError) {
  const struct {
    const char* tail;
    int status;
  } cases[] = {{"/?", 1}, {"--version", 1}, {"/S", 1}, {"", 1}, {"/N", 3}, {"/S /N", 3}};
  for (const auto& c : cases) {
    WholeRun run(c.tail);
    fake::FakeMachine& machine = run.machine;
    InstallExe(machine, "C10-00-00-00-00-00-00-00-00-00");  // over its value: the warning run shows its report
    QueueKeys(machine, {"\r"});
    machine.console.outputFault = "No space left on device";
    EXPECT_EQ(run.Run(), c.status) << c.tail;
    EXPECT_EQ(machine.console.errors, "BRIMWARN: write error: No space left on device\n") << c.tail;
  }
  WholeRun fine("--version");
  EXPECT_EQ(fine.Run(), 0);
  EXPECT_EQ(fine.machine.console.errors, "");
}

TEST(MainLine, ExitToDosBlanksTheScreenInNormalAndPutsTheCursorBack) {
  WholeRun run("/U");
  fake::FakeMachine& machine = run.machine;
  InstallExe(machine);
  machine.console.cursor = {6, 9};
  QueueKeys(machine, {kEnd, "\r"});
  RunOn(run);
  EXPECT_TRUE(machine.AllAttr(1, 1, 25, 80, 23));
  for (const auto& line : machine.TextLines()) EXPECT_EQ(line, std::string(80, ' '));
  EXPECT_EQ(machine.console.ReadCursor().row, 7);
  EXPECT_EQ(machine.console.ReadCursor().column, 10);
  EXPECT_TRUE(machine.console.keys.empty());
}

TEST(MainLine, RunFromTheMenuComesBackToTheMenu) {
  WholeRun run("/U");
  fake::FakeMachine& machine = run.machine;
  InstallExe(machine);
  // Right twice and Enter: Run BRIMWARN; a key at the report; then Enter on the reopened menu 3 runs it again,
  // another key, and End, Enter leaves.
  QueueKeys(machine, {kRight, kRight, "\r", " ", "\r", " ", kEnd, "\r"});
  const StageTrail expected = {MenuStage{1, false}, ActionStage{MenuChoice::RunCheck, false},
                               CheckStage{false},  MenuStage{3, false},
                               ActionStage{MenuChoice::RunCheck, false}, CheckStage{false},
                               MenuStage{3, false}, ActionStage{MenuChoice::ExitToDos, false},
                               EndStage{0}};
  EXPECT_EQ(RunOn(run), expected);
  EXPECT_TRUE(machine.console.keys.empty());
  EXPECT_EQ(machine.console.bells, 0);
}

// The one dispatch of a menu choice: every action leads back to its own menu, with the no-drives notice as the
// action left it; Run BRIMWARN leads to a check that carries the notice, Exit to DOS to the end.
TEST(MainLine, EveryMenuChoiceLeadsToItsStage) {
  const struct {
    MenuChoice choice;
    std::vector<std::string> keys;
    bool notice;
    Stage next;
  } cases[] = {
      {MenuChoice::AddDrive, {testing::kEsc}, true, MenuStage{1, false}},
      {MenuChoice::AddDrive, {testing::kEsc}, false, MenuStage{1, false}},
      {MenuChoice::DeleteDrive, {testing::kEsc}, true, MenuStage{1, true}},
      {MenuChoice::ShowAllDrives, {" "}, false, MenuStage{1, false}},
      {MenuChoice::DeleteAllDrives, {"y"}, true, MenuStage{1, true}},
      {MenuChoice::ChangeValue, {testing::kEsc}, false, MenuStage{2, false}},
      {MenuChoice::ShowAllValues, {" "}, true, MenuStage{2, true}},
      {MenuChoice::RunCheck, {}, true, CheckStage{true}},
      {MenuChoice::RunCheck, {}, false, CheckStage{false}},
      {MenuChoice::ExitToDos, {}, false, EndStage{0}},
  };
  for (const auto& c : cases) {
    fake::FakeMachine machine;
    InstallExe(machine);
    machine.drives.AddDrive('C', 100'000'000, 50'000'000);
    QueueKeys(machine, c.keys);
    Machine view = machine.View();
    Program program(view);
    CheckAndSetup line(program, testing::CommandLineOf("/U").Switches, CursorPosition{7, 3});
    EXPECT_EQ(line.Next(ActionStage{c.choice, c.notice}), c.next) << static_cast<int>(c.choice);
    EXPECT_TRUE(machine.console.keys.empty()) << static_cast<int>(c.choice);
    if (c.choice == MenuChoice::ExitToDos) {
      EXPECT_EQ(machine.console.ReadCursor().row, 7);
      EXPECT_EQ(machine.console.ReadCursor().column, 3);
    }
  }
}

// A check from setup returns to menu 3 and keeps the notice it carried; a check outside setup ends the run.
TEST(MainLine, ACheckGoesBackToMenuThreeInSetupAndEndsOtherwise) {
  const struct {
    const char* tail;
    bool notice;
    Stage next;
  } cases[] = {
      {"/U", false, MenuStage{3, false}},
      {"/U", true, MenuStage{3, true}},
      {"", false, EndStage{0}},
      {"/S", false, EndStage{0}},
  };
  for (const auto& c : cases) {
    fake::FakeMachine machine;
    InstallExe(machine);  // C95, and C is half full: nothing flagged
    machine.drives.AddDrive('C', 100'000'000, 50'000'000);
    QueueKeys(machine, {" "});
    Machine view = machine.View();
    Program program(view);
    CheckAndSetup line(program, testing::CommandLineOf(c.tail).Switches, CursorPosition{1, 1});
    EXPECT_EQ(line.Next(CheckStage{c.notice}), c.next) << c.tail;
  }
}

}  // namespace
}  // namespace brim
