/*
 * Checks how help and version requests are recognised, how byte counts are printed, and what a
 * whole run that answers such a request does. The word tests call the predicates on a tail
 * directly. The run tests put a tail on a fake machine's console, pass its view to RunProgram,
 * then read back the output and what the fakes recorded. Those runs must return 0 without a file
 * call, a port read or a BIOS call.
 */
#include "core/HelpText.h"

#include <gtest/gtest.h>

#include "core/MainLine.h"
#include "core/Program.h"
#include "platform/fake/FakeMachine.h"

namespace brim {
namespace {

TEST(Help, IsAskedForOnlyByTheLiteralTwoCharacters) {
  EXPECT_TRUE(AskedForHelp("/?"));
  EXPECT_TRUE(AskedForHelp("/S /?"));
  EXPECT_FALSE(AskedForHelp("/S"));
  EXPECT_FALSE(AskedForHelp("?/"));
  EXPECT_FALSE(AskedForHelp(""));
}

TEST(Help, HelpAndVersionWordsCountOnlyAsWholeWords) {
  struct Case {
    const char* tail;  // as the console gives it: upper-cased, leading blanks dropped
    bool help;
    bool version;
  };
  // The rows hold upper case only, as the predicates are given the tail in that form; lower-case
  // words are tried through RunProgram further down.
  for (const Case c : {Case{"--HELP", true, false}, Case{"-H", true, false}, Case{"/S -H", true, false},
                       Case{"X\t--HELP ", true, false}, Case{"--VERSION", false, true},
                       Case{"/S --VERSION /M", false, true}, Case{"--HELPME", false, false}, Case{"X-H", false, false},
                       Case{"-HELP", false, false}, Case{"--VERSION2", false, false}, Case{"-V", false, false},
                       Case{"/S/-H", false, false}}) {
    EXPECT_EQ(AskedForHelp(c.tail), c.help) << c.tail;
    EXPECT_EQ(AskedForVersion(c.tail), c.version) << c.tail;
  }
}

// Units step by 1024 and carry one decimal, while counts below 1024 stay whole bytes: 1536 / 1024
// gives 1.5 KiB. The size without its sign picks the unit, so -2048 becomes -2.0 KiB and not a
// count of bytes.
TEST(Help, ReadableBytes) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  for (const Case c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1536, "1.5 KiB"},
                       Case{std::int64_t{1} << 40, "1.0 TiB"}, Case{-2048, "-2.0 KiB"}})
    EXPECT_EQ(ReadableBytes(c.bytes), c.text);
}

TEST(Help, ListsTheSwitchesAndTheDriveMapWithoutTouchingScreenOrRecord) {
  fake::FakeMachine machine;  // no BRIMWARN.EXE is needed
  machine.drives.drives.clear();
  // Total comes first, then free: 750 of 1000 bytes are used, which prints as 75 %. Drive D has
  // all its 4096 bytes free and prints 0 %.
  machine.drives.AddDrive('C', 1000, 250);
  machine.drives.AddDrive('D', 4096, 4096);
  machine.drives.descriptions['C'] = {'C', "/", "ext4"};
  machine.drives.descriptions['D'] = {'D', "/mnt/backup disk", "xfs"};
  machine.FillPattern();
  // Taken after the pattern is laid down and before the run, so that the later comparison shows a
  // change to the screen's text.
  const auto before = machine.TextLines();
  machine.console.commandTail = "/?";

  Machine view = machine.View();
  EXPECT_EQ(RunProgram(view), 0);

  const std::string& out = machine.console.output;
  // Each text is searched for on its own, so their order is not checked, but the drive rows
  // include their exact column spacing.
  for (const char* expected : {"BRIMWARN  Version 3.1", "/S", "/U", "/C", "/M", "/N", "--help", "-h", "--version",
                               "  C: * /                        ext4       total     1000 B  free      250 B  used  75 %",
                               "  D:   /mnt/backup disk         xfs        total    4.0 KiB  free    4.0 KiB  used   0 %"})
    EXPECT_NE(out.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << out;
  EXPECT_EQ(machine.TextLines(), before);
  EXPECT_TRUE(machine.memoryFiles.calls.empty());
  EXPECT_EQ(machine.console.polls, 0);
  EXPECT_EQ(machine.biosPorts.PortReads() + machine.biosPorts.biosCalls, 0u);
}

TEST(Help, LongAndShortHelpAndTheVersionNeedNoExecutableAndTouchNothing) {
  // Each call builds its own machine, so that calls and events of one run cannot count in the
  // next. The output is returned as a copy because the machine ends with the call.
  const auto run = [](const char* tail) {
    fake::FakeMachine machine;  // no BRIMWARN.EXE
    machine.console.commandTail = tail;
    Machine view = machine.View();
    EXPECT_EQ(RunProgram(view), 0) << tail;
    EXPECT_TRUE(machine.memoryFiles.calls.empty()) << tail;
    EXPECT_EQ(machine.console.events, std::vector<std::string>{"end"}) << tail;
    EXPECT_EQ(machine.biosPorts.PortReads() + machine.biosPorts.biosCalls, 0u) << tail;
    return machine.console.output;
  };
  const std::string help = run("/?");
  EXPECT_EQ(run("--help"), help);
  EXPECT_EQ(run("-h"), help);
  EXPECT_EQ(run("/s --HELP"), help);
  EXPECT_EQ(run("--version"), "BRIMWARN " + std::string(kVersion) + "\n");
  // Help wins even when the version word comes first.
  EXPECT_EQ(run("--version --help"), help);
}

}  // namespace
}  // namespace brim
