// Whole runs on a terminal that is not the PC's 80 x 25 screen: a report on a terminal too small for the page says
// in words what it found and leaves the page alone; setup asks the console for the whole page; /M asks it to draw
// as a monochrome monitor does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/FakeMachine.h"
#include "tests/support/WholeRun.h"

namespace brim {
namespace {

using testing::InstallExe;
using testing::QueueKeys;
using testing::kEnd;
using testing::kEnter;
using testing::kRight;

struct SmallRun : testing::WholeRun {
  SmallRun(std::string_view tail, std::string_view record, ScreenSize size) : WholeRun(tail) {
    InstallExe(machine, record);
    machine.console.size = size;
    machine.console.cursor = {4, 9};
    machine.FillPattern();
  }
  // Page 0 as the pattern left it: the run drew nothing.
  bool PageUntouched() {
    fake::FakeMachine untouched;
    untouched.FillPattern();
    return machine.TextLines() == untouched.TextLines() && machine.AttributeLines() == untouched.AttributeLines();
  }
};

TEST(SmallTerminal, AFlaggedReportIsSaidInWordsAndTheKeyEndsIt) {
  const struct {
    const char* name;
    ScreenSize size;
  } sizes[] = {{"60 x 20", {20, 60}}, {"80 x 23", {23, 80}}, {"79 x 25", {25, 79}}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.name);
    SmallRun run("", "C95D90-00-00-00-00-00-00-00-00", s.size);
    run.machine.drives.AddDrive('C', 100'000'000, 3'000'000);  // 97 %
    run.machine.drives.AddDrive('D', 100'000'000, 50'000'000);  // 50 %, not flagged
    QueueKeys(run.machine, {"x"});
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.machine.console.output,
              "> BRIMWARN: C: (/fake/C) is 97 % used (flag 95 %), over its flag value\r\n"
              "[press any key to continue]\r\n");
    EXPECT_EQ(run.machine.console.bells, 1);
    EXPECT_TRUE(run.machine.console.keys.empty()) << "the key was waited for";
    EXPECT_TRUE(run.PageUntouched()) << "no cut-off screen";
    EXPECT_TRUE(run.machine.console.ended);
  }
}

// /S says every drive; mount points are outside text, made safe before they reach the terminal.
TEST(SmallTerminal, ShowAlwaysSaysEveryDriveWithItsMountPointMadeSafe) {
  SmallRun run("/S", "C95D90-00-00-00-00-00-00-00-00", {20, 60});
  run.machine.drives.AddDrive('C', 100'000'000, 50'000'000);
  run.machine.drives.AddDrive('D', 100'000'000, 80'000'000);
  run.machine.drives.drives['D'].drive.mountPoint = "/media/\x1b[2Jx";
  QueueKeys(run.machine, {"x"});
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.machine.console.output,
            "  BRIMWARN: C: (/fake/C) is 50 % used (flag 95 %)\r\n"
            "  BRIMWARN: D: (/media/\\033[2Jx) is 20 % used (flag 90 %)\r\n"
            "[press any key to continue]\r\n");
  EXPECT_EQ(run.machine.console.bells, 0);
  EXPECT_EQ(run.machine.console.clears, 0);
  EXPECT_TRUE(run.PageUntouched());
}

// 80 x 24 holds the page (row 25's prompt is drawn over row 24): the table is drawn as on 80 x 25.
TEST(SmallTerminal, EightyByTwentyFourStillDrawsTheTable) {
  SmallRun run("", "C95-00-00-00-00-00-00-00-00-00", {24, 80});
  run.machine.drives.AddDrive('C', 100'000'000, 3'000'000);
  EXPECT_EQ(run.Run(), std::nullopt);  // waiting for the key, the table drawn
  EXPECT_EQ(run.machine.console.output, "");
  EXPECT_EQ(run.machine.Text(7, 5, 6), "C:");
}

// A report drawn on a screen that holds the page gives the console its words for a shrink while it waits (the
// same words a small screen gets at the start, each drive over its value marked) and withdraws them with the key;
// Run BRIMWARN inside setup gives none, since setup's screen waits for room. No report's drawing stays at the end.
TEST(SmallTerminal, AReportThatWaitsLeavesItsWordsWithTheConsoleUntilTheKey) {
  using Words = std::vector<std::vector<std::string>>;
  const std::string prompt = "[press any key to continue]";
  const struct {
    const char* name;
    const char* tail;
    std::vector<std::string> keys;
    Words words;
  } cases[] = {
      {"a warning", "", {"x"},
       Words{{"> BRIMWARN: C: (/fake/C) is 97 % used (flag 95 %), over its flag value", prompt}, {}}},
      {"/S", "/S", {"x"},
       Words{{"> BRIMWARN: C: (/fake/C) is 97 % used (flag 95 %), over its flag value",
              "  BRIMWARN: D: (/fake/D) is 50 % used (flag 90 %)", prompt},
             {}}},
      {"Run BRIMWARN in setup", "/U", {kRight, kRight, kEnter, "x", kEnd, kEnter}, Words{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmallRun run(c.tail, "C95D90-00-00-00-00-00-00-00-00", {25, 80});
    run.machine.drives.AddDrive('C', 100'000'000, 3'000'000);   // 97 %
    run.machine.drives.AddDrive('D', 100'000'000, 50'000'000);  // 50 %
    QueueKeys(run.machine, c.keys);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.machine.console.keys.empty()) << "the table's key was waited for";
    EXPECT_EQ(run.machine.console.wordsWhileSmall, c.words);
    EXPECT_FALSE(run.machine.console.drawingStays);
  }
}

// Setup needs the whole page: the console is told before the first menu; Run BRIMWARN inside setup draws its
// table as ever, since the console holds setup's screen until the terminal is large enough.
TEST(SmallTerminal, SetupAsksForTheWholePageAndItsReportDrawsTheTable) {
  SmallRun run("/U", "C95-00-00-00-00-00-00-00-00-00", {20, 60});
  run.machine.drives.AddDrive('C', 100'000'000, 3'000'000);
  EXPECT_EQ(run.Run(), std::nullopt);
  EXPECT_TRUE(run.machine.console.wholePageNeeded);
  EXPECT_EQ(run.machine.console.output, "");

  SmallRun check("", "C95-00-00-00-00-00-00-00-00-00", {25, 80});
  check.machine.drives.AddDrive('C', 100'000'000, 3'000'000);
  EXPECT_EQ(check.Run(), std::nullopt);
  EXPECT_FALSE(check.machine.console.wholePageNeeded) << "a report outside setup needs no whole page";
}

// /M draws as a monochrome monitor shows it on any terminal; /C and no switch leave the terminal's colours.
TEST(SmallTerminal, MonochromeIsAskedOfTheConsoleUnderSlashMOnly) {
  const struct {
    const char* tail;
    bool monochrome;
  } cases[] = {{"/S /M", true}, {"/S /C /M", true}, {"/S /C", false}, {"/S", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    SmallRun run(c.tail, "C95-00-00-00-00-00-00-00-00-00", {25, 80});
    run.machine.drives.AddDrive('C', 100'000'000, 3'000'000);
    QueueKeys(run.machine, {"x"});
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.machine.console.monochrome, c.monochrome);
  }
}

}  // namespace
}  // namespace brim
