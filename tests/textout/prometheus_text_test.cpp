// --prometheus on the fake machine: the textfile that node_exporter reads, its labels, and brimwarn_up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SettingsRecord.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/WholeRun.h"
#include "textout/PrometheusText.h"
#include "textout/VolumeStates.h"

namespace brim {
namespace {

using testing::InstallExe;
using testing::PaddedRecord;
using testing::WholeRun;


// C 75 % used with a quarter of its inodes, over its flag value of 70; E pinned to a point where nothing is mounted.
TEST(Prometheus, EveryWatchedLetterWithItsFiguresFlagAndState) {
  WholeRun run("--prometheus");
  fake::FakeMachine& machine = run.machine;
  machine.console.person = false;
  machine.drives.drives.clear();
  machine.drives.AddDrive('C', 1000, 250);
  machine.drives.drives['C'].drive.mountPoint = "/";
  machine.drives.drives['C'].figures.totalInodes = 200;
  machine.drives.drives['C'].figures.freeInodes = 150;
  machine.drives.AddAwayDrive('E', "/mnt/away");
  InstallExe(machine, PaddedRecord("C70E90"));
  EXPECT_EQ(run.Run(), 0);
  const std::string c = "letter=\"C\",mountpoint=\"/\"";
  const std::string e = "letter=\"E\",mountpoint=\"/mnt/away\"";
  std::string states;
  for (const auto& [letter, labels, state] :
       {std::tuple{'C', c, VolumeState::Measured}, std::tuple{'E', e, VolumeState::NotMounted}})
    for (const VolumeStateRow& row : kVolumeStates)
      states += "brimwarn_state{" + labels + ",state=\"" + std::string(row.name) + "\"} " +
                (row.state == state ? "1" : "0") + "\n";
  EXPECT_EQ(
      machine.console.output,
      "# HELP brimwarn_up Whether BRIMWARN could read its drive list (1) or not (0, and no other series).\n"
      "# TYPE brimwarn_up gauge\n"
      "brimwarn_up 1\n"
      "# HELP brimwarn_used_ratio Share of the volume's space in use: used over used plus available, the base of df's "
      "Use%.\n"
      "# TYPE brimwarn_used_ratio gauge\n"
      "brimwarn_used_ratio{" +
          c +
          "} 0.75\n"
          "# HELP brimwarn_flag_ratio The letter's flag value as a share: BRIMWARN warns when the whole used "
          "percentage is over it.\n"
          "# TYPE brimwarn_flag_ratio gauge\n"
          "brimwarn_flag_ratio{" +
          c +
          "} 0.7\n"
          "brimwarn_flag_ratio{" +
          e +
          "} 0.9\n"
          "# HELP brimwarn_inodes_used_ratio Share of the volume's inodes in use, where the file system counts them.\n"
          "# TYPE brimwarn_inodes_used_ratio gauge\n"
          "brimwarn_inodes_used_ratio{" +
          c +
          "} 0.25\n"
          "# HELP brimwarn_over_flag 1 when the volume's whole used percentage is over the letter's flag value "
          "(BRIMWARN warns), else 0.\n"
          "# TYPE brimwarn_over_flag gauge\n"
          "brimwarn_over_flag{" +
          c +
          "} 1\n"
          "brimwarn_over_flag{" +
          e +
          "} 0\n"
          "# HELP brimwarn_state The state of the letter's volume: 1 for the state it is in, 0 for the others.\n"
          "# TYPE brimwarn_state gauge\n" +
          states);
  EXPECT_EQ(machine.console.errors, "");
  EXPECT_EQ(machine.console.events, std::vector<std::string>{"end"});
}

// The mountpoint label is the real path, escaped as the format escapes it, so that it joins node_exporter's series
// of the same mount; a path that is not UTF-8 goes by the Latin-1 rule of the JSON, since the format takes UTF-8
// alone; on a person's terminal the label shows the screen's form.
TEST(Prometheus, TheMountpointLabelIsTheRealPath) {
  struct Case {
    std::string mountPoint;
    bool person;
    const char* label;
  };
  const std::vector<Case> cases = {
      {"/mnt/a b'c\"d", false, R"(mountpoint="/mnt/a b'c\"d")"},
      {"/mnt/back\\slash\nline", false, R"(mountpoint="/mnt/back\\slash\nline")"},
      {"/mnt/tab\there\x1b", false, "mountpoint=\"/mnt/tab\there\x1b\""},
      {"/mnt/caf\xc3\xa9", false, "mountpoint=\"/mnt/caf\xc3\xa9\""},
      {"/mnt/l\xe9", false, "mountpoint=\"/mnt/l\xc3\xa9\""},
      {"/mnt/back\\slash\nline\x1b", true, R"(mountpoint="/mnt/back\\134slash\\012line\\033")"},
  };
  for (const Case& c : cases) {
    WholeRun run("--prometheus");
    run.machine.console.person = c.person;
    run.machine.drives.AddDrive('D', 1000, 500);
    run.machine.drives.drives['D'].drive.mountPoint = c.mountPoint;
    InstallExe(run.machine, PaddedRecord("D80"));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_NE(run.machine.console.output.find("brimwarn_used_ratio{letter=\"D\"," + std::string(c.label) + "} 0.5\n"),
              std::string::npos)
        << c.label << "\nin:\n"
        << run.machine.console.output;
  }
}

// A list that cannot be read is brimwarn_up 0 and nothing else, said on standard error with status 1; an empty
// list is up with no letters.
TEST(Prometheus, UpSaysWhetherTheListCouldBeRead) {
  const std::string up0 =
      "# HELP brimwarn_up Whether BRIMWARN could read its drive list (1) or not (0, and no other series).\n"
      "# TYPE brimwarn_up gauge\nbrimwarn_up 0\n";
  {
    WholeRun run("--prometheus");  // no BRIMWARN.EXE
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.machine.console.output, up0);
    EXPECT_EQ(run.machine.console.errors, "BRIMWARN: BRIMWARN.EXE: No such file or directory\n");
  }
  {
    WholeRun run("--prometheus");
    InstallExe(run.machine, PaddedRecord("C9X"));
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.machine.console.output, up0);
    EXPECT_EQ(run.machine.console.errors, "BRIMWARN: BRIMWARN.EXE: not a sound BRIMWARN program\n");
  }
  {
    WholeRun run("--prometheus");
    InstallExe(run.machine, PaddedRecord(""));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.machine.console.output.substr(run.machine.console.output.rfind("brimwarn_up")), "brimwarn_up 1\n");
  }
}

// --output saves the whole text through the output-file service and prints nothing; a save that fails says why
// with the file's name, status 1; a list that cannot be read is saved as brimwarn_up 0 all the same.
TEST(Prometheus, OutputSavesTheWholeTextAsTheFile) {
  {
    WholeRun run("--prometheus --output=/var/lib/prometheus/node-exporter/brimwarn.prom");
    InstallExe(run.machine, PaddedRecord("C95"));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.machine.console.output, "");
    EXPECT_EQ(run.machine.console.errors, "");
    const auto& saved = run.machine.outputs.saved;
    ASSERT_EQ(saved.count("/var/lib/prometheus/node-exporter/brimwarn.prom"), 1u);
    const std::string& text = saved.at("/var/lib/prometheus/node-exporter/brimwarn.prom");
    EXPECT_NE(text.find("brimwarn_up 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("brimwarn_used_ratio{letter=\"C\""), std::string::npos) << text;
  }
  {
    // A terminal at hand changes nothing of what goes into the file: the real path.
    WholeRun run("--prometheus --output x.prom");
    run.machine.drives.AddDrive('D', 1000, 500);
    run.machine.drives.drives['D'].drive.mountPoint = "/mnt/a\\b";
    InstallExe(run.machine, PaddedRecord("D80"));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_NE(run.machine.outputs.saved["x.prom"].find(R"(mountpoint="/mnt/a\\b")"), std::string::npos)
        << run.machine.outputs.saved["x.prom"];
  }
  {
    WholeRun run("--prometheus --output=/ro/x.prom");
    InstallExe(run.machine, PaddedRecord("C95"));
    run.machine.outputs.answer = FileStatus{.fault = FileFault::ReadOnly, .detail = "Read-only file system"};
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.machine.console.output, "");
    EXPECT_EQ(run.machine.console.errors, "BRIMWARN: /ro/x.prom: Read-only file system\n");
    EXPECT_TRUE(run.machine.outputs.saved.empty());
  }
  {
    WholeRun run("--prometheus --output=x.prom");  // no BRIMWARN.EXE
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.machine.console.errors, "BRIMWARN: BRIMWARN.EXE: No such file or directory\n");
    EXPECT_EQ(run.machine.outputs.saved["x.prom"].substr(run.machine.outputs.saved["x.prom"].rfind("brimwarn_up")),
              "brimwarn_up 0\n");
  }
}

// The options that do not fit --prometheus are refused before anything runs.
TEST(Prometheus, OptionsThatDoNotFitAreRefused) {
  for (const char* tail :
       {"--prometheus /N", "--output=x.prom", "--prometheus --list", "--prometheus --json", "--prometheus --output="}) {
    WholeRun run(tail);
    InstallExe(run.machine, PaddedRecord("C95"));
    const int expected = std::string_view(tail).find("/N") != std::string_view::npos ? 3 : 2;
    EXPECT_EQ(run.Run(), expected) << tail;
    EXPECT_EQ(run.machine.console.output.find("brimwarn_"), std::string::npos) << tail;
  }
}

}  // namespace
}  // namespace brim
