// /N on the fake machine: the plugin line, its perfdata and its status for a table of records, and that the run
// touches nothing but standard output.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Program.h"
#include "mainline/MainLine.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/WholeRun.h"

namespace brim {
namespace {

using brim::testing::InstallExe;
using brim::testing::OutsideRecordUnchanged;
using brim::testing::StoredRecord;
using brim::testing::WholeRun;

// The filled slots, then empty ones up to ten.
std::string Record(std::string filled) {
  while (filled.size() < kRecordBytes) filled += kEmptySlot;
  // Give it whole slots of three characters: "C97D90" gets eight empty ones after it, while a part
  // slot would carry the string past the record's length.
  return filled;
}

// C 96 % used, D 50 % used, H a volume that does not answer.
void AddDrives(fake::FakeMachine& machine) {
  // The list is emptied first so that just these three letters exist; the record with Q50 relies
  // on Q being no volume.
  machine.drives.drives.clear();
  // The figures are total and free space: 40 of 1000 free leaves 960 used, which is 96 %.
  machine.drives.AddDrive('C', 1000, 40);
  machine.drives.AddDrive('D', 1000, 500);
  machine.drives.AddUnansweredDrive('H');
}

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs the tail and checks that nothing but standard output was touched.
Outcome RunQuietly(WholeRun& run, const std::string& tail) {
  fake::FakeMachine& machine = run.machine;
  // Copied before the run so there is something to compare with afterwards. With no BRIMWARN.EXE
  // there is no record to read, and the comparison is skipped.
  const std::optional<std::string> record =
      machine.memoryFiles.entries.count(kExeName) ? std::optional(StoredRecord(machine)) : std::nullopt;
  const std::uint64_t stores = machine.video.StoreCount();
  machine.console.commandTail = tail;
  // Braces evaluate their items from left to right, so the output is read after the run has
  // finished.
  Outcome outcome{run.Run().value_or(-1), machine.console.output};  // -1: it waited for a key

  EXPECT_EQ(machine.video.StoreCount(), stores) << tail;
  // "end" as the sole event means that nothing was shown on the screen before the run ended.
  EXPECT_EQ(machine.console.events, std::vector<std::string>{"end"}) << tail;
  EXPECT_EQ(machine.console.polls + machine.console.waits + machine.console.cursorReads, 0) << tail;
  EXPECT_EQ(machine.biosPorts.biosCalls + machine.biosPorts.PortReads(), 0u) << tail;
  // Reading the program file is allowed; rfind from position 0 matches only calls that begin with
  // "write".
  for (const std::string& call : machine.memoryFiles.calls) EXPECT_EQ(call.rfind("write", 0), std::string::npos) << tail;
  if (record) {
    EXPECT_EQ(StoredRecord(machine), *record) << tail;
    EXPECT_TRUE(OutsideRecordUnchanged(machine)) << tail;
  }
  return outcome;
}

TEST(MonitoringCheck, OneLineAndTheStatusForEachKindOfRecord) {
  struct Case {
    const char* name;
    std::optional<std::string> record;  // none: no BRIMWARN.EXE
    int status;
    std::string line;
  };
  const std::string kNoProgramFile =
      "BRIMWARN UNKNOWN - no sound BRIMWARN.EXE in the current directory or as the program's own file\n";
  // A drive is over only when its use exceeds its flag: C at 96 % passes with flags 97 and 96 and
  // is reported with 95. A volume without a figure outranks that warning: status 3, named first in
  // the text, and U as its value. The figures after the bar stay in record order, with the flag as
  // the warning limit and the critical limit left empty.
  const std::vector<Case> cases = {
      {"nothing over", Record("C97D90"), 0,
       "BRIMWARN OK - C: 96 % used (flag 97 %), D: 50 % used (flag 90 %) | 'C:'=96%;97;;0;100 'D:'=50%;90;;0;100\n"},
      {"one drive over", Record("C95D90"), 1,
       "BRIMWARN WARNING - C: 96 % used (flag 95 %) | 'C:'=96%;95;;0;100 'D:'=50%;90;;0;100\n"},
      {"two drives over", Record("C95D49"), 1,
       "BRIMWARN WARNING - C: 96 % used (flag 95 %), D: 50 % used (flag 49 %) | 'C:'=96%;95;;0;100 'D:'=50%;49;;0;100\n"},
      {"at the flag value is not over", Record("C96"), 0, "BRIMWARN OK - C: 96 % used (flag 96 %) | 'C:'=96%;96;;0;100\n"},
      {"empty list", Record(""), 3, "BRIMWARN UNKNOWN - the drive list is empty\n"},
      {"no BRIMWARN.EXE", std::nullopt, 3, kNoProgramFile},
      {"unsound record", Record("C9X"), 3, kNoProgramFile},
      {"a letter that is no volume", Record("D90Q50"), 3,
       "BRIMWARN UNKNOWN - Q: is not a volume | 'D:'=50%;90;;0;100 'Q:'=U;50;;0;100\n"},
      {"a volume that does not answer, beside one over", Record("C95H90"), 3,
       "BRIMWARN UNKNOWN - H: did not answer, C: 96 % used (flag 95 %) | 'C:'=96%;95;;0;100 'H:'=U;90;;0;100\n"},
  };
  for (const Case& c : cases) {
    WholeRun run;
    AddDrives(run.machine);
    if (c.record) InstallExe(run.machine, *c.record);
    const Outcome outcome = RunQuietly(run, "/N");
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.output, c.line) << c.name;
  }
}

TEST(MonitoringCheck, MeasuresAllWatchedVolumesInOneBatchAsACheckRunDoes) {
  WholeRun run;
  AddDrives(run.machine);
  InstallExe(run.machine, Record("C95D90H90"));
  RunQuietly(run, "/N");
  // Drives are numbered from A as 1, so C, D and H are 3, 4 and 8. The single inner list is the
  // one batch, and H is in it although it gives no answer.
  EXPECT_EQ(run.machine.drives.measuredBatches, (std::vector<std::vector<std::uint8_t>>{{3, 4, 8}}));
}

// C is over its flag here, so the exact warning line tells the check apart from a help, version,
// setup or report run, which status 1 alone would not.
TEST(MonitoringCheck, WinsOverEveryOtherSwitch) {
  for (const char* tail : {"/n", "/S /N", "/U/N", "/N /?", "--help /N", "-h /n", "--version /N", "/C /M /N"}) {
    WholeRun run;
    AddDrives(run.machine);
    InstallExe(run.machine, Record("C95"));
    const Outcome outcome = RunQuietly(run, tail);
    EXPECT_EQ(outcome.status, 1) << tail;
    EXPECT_EQ(outcome.output, "BRIMWARN WARNING - C: 96 % used (flag 95 %) | 'C:'=96%;95;;0;100\n") << tail;
  }
}

// Volumes that fail the way the program's own means can (no process to be had for a measurement, no memory).
class FailingDrives : public fake::FakeDrives {
 public:
  // Only measuring fails; C is still a listed volume, so the run gets as far as the measurement.
  void MeasureDrives(std::span<const std::uint8_t>) override { throw std::runtime_error("no process to measure with"); }
};

TEST(MonitoringCheck, AFailureOfTheProgramItselfIsUnknownNotAWarning) {
  fake::FakeMachine machine;
  InstallExe(machine, Record("C95"));
  machine.console.commandTail = "/N";
  FailingDrives drives;
  drives.AddDrive('C', 1000, 40);
  const Machine fake = machine.View();
  // The failing drives replace the fake's own, while its console stays in the view so the output
  // can be checked below.
  Machine view{.files = fake.files, .drives = drives, .bios = fake.bios, .ports = fake.ports, .video = fake.video,
               .console = fake.console};
  // The exception must not leave RunProgram: its text ends up in the UNKNOWN line, and the status
  // is 3 because 1 would read as a drive over its flag.
  EXPECT_EQ(RunProgram(view), 3);
  EXPECT_EQ(machine.console.output, "BRIMWARN UNKNOWN - the check failed: no process to measure with\n");
  EXPECT_EQ(machine.console.events, std::vector<std::string>{"end"});
}

}  // namespace
}  // namespace brim
