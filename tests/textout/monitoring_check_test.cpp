// /N on the fake machine: the plugin line, its perfdata and its status for a table of records, and that the run
// touches nothing but standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Program.h"
#include "mainline/MainLine.h"
#include "textout/PluginLine.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/WholeRun.h"

namespace brim {
namespace {

using brim::testing::InstallExe;
using brim::testing::PaddedRecord;
using brim::testing::OutsideRecordUnchanged;
using brim::testing::StoredRecord;
using brim::testing::WholeRun;

// The filled slots, then empty ones up to ten.

// A measured volume at a mount point: total and free bytes, and inodes (a total of 0: none counted).
void AddVolume(fake::FakeMachine& machine, char letter, std::string mountPoint, std::uint64_t total,
               std::uint64_t free, std::uint64_t inodes = 0, std::uint64_t freeInodes = 0) {
  machine.drives.AddDrive(letter, total, free);
  machine.drives.drives[letter].figures.totalInodes = inodes;
  machine.drives.drives[letter].figures.freeInodes = freeInodes;
  machine.drives.drives[letter].drive.mountPoint = std::move(mountPoint);
}

// A letter whose volume gave no figures, for the reason its state says.
void AddUnmeasured(fake::FakeMachine& machine, char letter, std::string mountPoint, VolumeState state) {
  machine.drives.drives[letter] =
      VolumeAnswer{.drive = DriveDescription{letter, std::move(mountPoint), "fakefs"}, .state = state};
}

// C 96 % used with 12 % of its inodes, D 50 % used with no inode figures, H a volume that does not answer.
void AddDrives(fake::FakeMachine& machine) {
  machine.drives.drives.clear();
  AddVolume(machine, 'C', "/", 1000, 40, 1000, 880);
  AddVolume(machine, 'D', "/home", 1000, 500);
  AddUnmeasured(machine, 'H', "/mnt/nas", VolumeState::NoAnswer);
}

// Beside those: space full at 100 % (E) and at 99.5 % (F), 99.0 % that is not yet full (G), inodes full with
// 10 % of the space (I), 99 % of the inodes (J), both full (K), a pinned letter whose volume is away (N), one that could not be
// asked (M), a mount point that holds the engine's separator (P), and volumes asked without a lock folder, one
// measured (L) and one that did not answer (R).
void AddEveryKindOfDrive(fake::FakeMachine& machine) {
  AddDrives(machine);
  AddVolume(machine, 'E', "/full", 1000, 0);
  AddVolume(machine, 'F', "/almost", 1000, 5);
  AddVolume(machine, 'G', "/nearly", 1000, 10);
  AddVolume(machine, 'I', "/inodes", 1000, 900, 100, 0);
  AddVolume(machine, 'J', "/inodes99", 1000, 900, 100, 1);
  AddVolume(machine, 'K', "/both", 1000, 0, 10, 0);
  AddUnmeasured(machine, 'N', "/mnt/away", VolumeState::NotMounted);
  AddUnmeasured(machine, 'M', "/x", VolumeState::NotMeasured);
  AddVolume(machine, 'P', "/mnt/a|b", 1000, 500);
  AddUnmeasured(machine, 'O', "/srv", VolumeState::OtherVolume);
  AddVolume(machine, 'L', "/lockless", 1000, 500);
  machine.drives.drives['L'].noLockFolder = true;
  AddUnmeasured(machine, 'R', "/lockless-nas", VolumeState::NoAnswer);
  machine.drives.drives['R'].noLockFolder = true;
}

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs the tail and checks that nothing but standard output was touched.
Outcome RunQuietly(WholeRun& run, const std::string& tail) {
  fake::FakeMachine& machine = run.machine;
  const std::optional<std::string> record =
      machine.memoryFiles.entries.count(kExeName) ? std::optional(StoredRecord(machine)) : std::nullopt;
  const std::uint64_t stores = machine.video.StoreCount();
  machine.console.commandTail = tail;
  Outcome outcome{run.Run().value_or(-1), machine.console.output};  // -1: it waited for a key

  EXPECT_EQ(machine.video.StoreCount(), stores) << tail;
  EXPECT_EQ(machine.console.events, std::vector<std::string>{"end"}) << tail;
  EXPECT_EQ(machine.console.polls + machine.console.waits + machine.console.cursorReads, 0) << tail;
  EXPECT_EQ(machine.biosPorts.biosCalls + machine.biosPorts.PortReads(), 0u) << tail;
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
  const std::vector<Case> cases = {
      {"nothing over", PaddedRecord("C97D90"), 0,
       "BRIMWARN OK - C: (/) 96 % used (flag 97 %), D: (/home) 50 % used (flag 90 %)"
       " | 'C:'=96%;97;;0;100 'C: inodes'=12%;;;0;100 'D:'=50%;90;;0;100\n"},
      {"one drive over", PaddedRecord("C95D90"), 1,
       "BRIMWARN WARNING - C: (/) 96 % used (flag 95 %) | 'C:'=96%;95;;0;100 'C: inodes'=12%;;;0;100 'D:'=50%;90;;0;100\n"},
      {"two drives over", PaddedRecord("C95D49"), 1,
       "BRIMWARN WARNING - C: (/) 96 % used (flag 95 %), D: (/home) 50 % used (flag 49 %)"
       " | 'C:'=96%;95;;0;100 'C: inodes'=12%;;;0;100 'D:'=50%;49;;0;100\n"},
      {"at the flag value is not over", PaddedRecord("C96"), 0,
       "BRIMWARN OK - C: (/) 96 % used (flag 96 %) | 'C:'=96%;96;;0;100 'C: inodes'=12%;;;0;100\n"},
      {"space full at 100 %", PaddedRecord("E99"), 2,
       "BRIMWARN CRITICAL - E: (/full) full: 100 % used (flag 99 %) | 'E:'=100%;99;;0;100\n"},
      {"space full at 99.5 %, not over its value", PaddedRecord("F99"), 2,
       "BRIMWARN CRITICAL - F: (/almost) full: 99 % used (flag 99 %) | 'F:'=99%;99;;0;100\n"},
      {"99.0 % is over its value but not full", PaddedRecord("G98"), 1,
       "BRIMWARN WARNING - G: (/nearly) 99 % used (flag 98 %) | 'G:'=99%;98;;0;100\n"},
      {"inodes full, space under its value", PaddedRecord("I90"), 2,
       "BRIMWARN CRITICAL - I: (/inodes) inodes full: 100 % used | 'I:'=10%;90;;0;100 'I: inodes'=100%;;;0;100\n"},
      {"inodes full and space over its value", PaddedRecord("I05"), 2,
       "BRIMWARN CRITICAL - I: (/inodes) 10 % used (flag 5 %) and inodes full: 100 % used"
       " | 'I:'=10%;5;;0;100 'I: inodes'=100%;;;0;100\n"},
      {"space and inodes both full", PaddedRecord("K90"), 2,
       "BRIMWARN CRITICAL - K: (/both) full: 100 % used (flag 90 %) and inodes full: 100 % used"
       " | 'K:'=100%;90;;0;100 'K: inodes'=100%;;;0;100\n"},
      {"99 % of the inodes is not full", PaddedRecord("J90"), 0,
       "BRIMWARN OK - J: (/inodes99) 10 % used (flag 90 %) | 'J:'=10%;90;;0;100 'J: inodes'=99%;;;0;100\n"},
      {"a letter that is no volume", PaddedRecord("D90Q50"), 3,
       "BRIMWARN UNKNOWN - Q: is not a volume | 'D:'=50%;90;;0;100\n"},
      {"a pinned letter whose volume is away", PaddedRecord("N50"), 3, "BRIMWARN UNKNOWN - N: (/mnt/away) is not mounted\n"},
      {"a volume that could not be asked", PaddedRecord("M50D90"), 3,
       "BRIMWARN UNKNOWN - M: (/x) could not be measured | 'D:'=50%;90;;0;100\n"},
      {"a volume that does not answer does not hide one over", PaddedRecord("H90C95"), 1,
       "BRIMWARN WARNING - C: (/) 96 % used (flag 95 %), H: (/mnt/nas) did not answer"
       " | 'C:'=96%;95;;0;100 'C: inodes'=12%;;;0;100\n"},
      {"nor one full", PaddedRecord("N10E99"), 2,
       "BRIMWARN CRITICAL - E: (/full) full: 100 % used (flag 99 %), N: (/mnt/away) is not mounted"
       " | 'E:'=100%;99;;0;100\n"},
      {"every kind, the worst first, each kind in list order", PaddedRecord("Q50H90D49E99C95I90N10M20J90"), 2,
       "BRIMWARN CRITICAL - E: (/full) full: 100 % used (flag 99 %), I: (/inodes) inodes full: 100 % used,"
       " D: (/home) 50 % used (flag 49 %), C: (/) 96 % used (flag 95 %), Q: is not a volume,"
       " H: (/mnt/nas) did not answer, N: (/mnt/away) is not mounted, M: (/x) could not be measured"
       " | 'D:'=50%;49;;0;100 'E:'=100%;99;;0;100 'C:'=96%;95;;0;100 'C: inodes'=12%;;;0;100"
       " 'I:'=10%;90;;0;100 'I: inodes'=100%;;;0;100 'J:'=10%;90;;0;100 'J: inodes'=99%;;;0;100\n"},
      {"a pinned point that shows another volume", PaddedRecord("O50D90"), 3,
       "BRIMWARN UNKNOWN - O: (/srv) shows another volume | 'D:'=50%;90;;0;100\n"},
      {"the engine's separator in a mount point", PaddedRecord("P90"), 0,
       "BRIMWARN OK - P: (/mnt/a\\174b) 50 % used (flag 90 %) | 'P:'=50%;90;;0;100\n"},
      {"volumes asked without a lock folder", PaddedRecord("L90"), 0,
       "BRIMWARN OK - L: (/lockless) 50 % used (flag 90 %) (no lock folder) | 'L:'=50%;90;;0;100\n"},
      {"a hung volume asked without a lock folder", PaddedRecord("R90L90"), 3,
       "BRIMWARN UNKNOWN - R: (/lockless-nas) did not answer (no lock folder) | 'L:'=50%;90;;0;100\n"},
      {"empty list", PaddedRecord(""), 3, "BRIMWARN UNKNOWN - the drive list is empty\n"},
      {"no BRIMWARN.EXE", std::nullopt, 3, kNoProgramFile},
      // The file that was read is named, so that a broken settings copy is not blamed on another.
      {"unsound record", PaddedRecord("C9X"), 3, "BRIMWARN UNKNOWN - BRIMWARN.EXE is not a sound BRIMWARN program\n"},
  };
  for (const Case& c : cases) {
    WholeRun run;
    AddEveryKindOfDrive(run.machine);
    if (c.record) InstallExe(run.machine, *c.record);
    const Outcome outcome = RunQuietly(run, "/N");
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.output, c.line) << c.name;
  }
}

// The levels an engine gives: CRITICAL over --critical (default 99), the inodes' WARNING and CRITICAL over theirs;
// the perfdata then names every level of each item.
TEST(MonitoringCheck, ThresholdsFromTheCommandLine) {
  struct Case {
    const char* tail;
    std::string record;
    int status;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"/N --critical=90", PaddedRecord("C80"), 2,
       "BRIMWARN CRITICAL - C: (/) critical: 96 % used (flag 80 %) | 'C:'=96%;80;90;0;100 'C: inodes'=12%;;99;0;100\n"},
      // 96.0 % is not more than 96 %.
      {"/N --critical=96", PaddedRecord("C80"), 1,
       "BRIMWARN WARNING - C: (/) 96 % used (flag 80 %) | 'C:'=96%;80;96;0;100 'C: inodes'=12%;;99;0;100\n"},
      {"/N --CRITICAL=99", PaddedRecord("E90"), 2,
       "BRIMWARN CRITICAL - E: (/full) full: 100 % used (flag 90 %) | 'E:'=100%;90;99;0;100\n"},
      {"/N --inode-warning=10", PaddedRecord("C97"), 1,
       "BRIMWARN WARNING - C: (/) inodes 12 % used (warning 10 %) | 'C:'=96%;97;99;0;100 'C: inodes'=12%;10;99;0;100\n"},
      {"/N --inode-warning=10", PaddedRecord("C95"), 1,
       "BRIMWARN WARNING - C: (/) 96 % used (flag 95 %) and inodes 12 % used (warning 10 %)"
       " | 'C:'=96%;95;99;0;100 'C: inodes'=12%;10;99;0;100\n"},
      {"/N --inode-warning=10 --inode-critical=11", PaddedRecord("C97"), 2,
       "BRIMWARN CRITICAL - C: (/) inodes critical: 12 % used | 'C:'=96%;97;99;0;100 'C: inodes'=12%;10;11;0;100\n"},
      {"/N --inode-critical=98", PaddedRecord("J90"), 2,
       "BRIMWARN CRITICAL - J: (/inodes99) inodes critical: 99 % used | 'J:'=10%;90;99;0;100 'J: inodes'=99%;;98;0;100\n"},
      {"/N --inode-warning=1", PaddedRecord("D40"), 1,
       "BRIMWARN WARNING - D: (/home) 50 % used (flag 40 %) | 'D:'=50%;40;99;0;100\n"},
      {"/N --critical=100 --inode-critical=100", PaddedRecord("K90"), 1,
       "BRIMWARN WARNING - K: (/both) 100 % used (flag 90 %) | 'K:'=100%;90;100;0;100 'K: inodes'=100%;;100;0;100\n"},
      {"/N --critical=90", PaddedRecord("H90"), 3, "BRIMWARN UNKNOWN - H: (/mnt/nas) did not answer\n"},
  };
  for (const Case& c : cases) {
    WholeRun run;
    AddEveryKindOfDrive(run.machine);
    InstallExe(run.machine, c.record);
    const Outcome outcome = RunQuietly(run, c.tail);
    EXPECT_EQ(outcome.status, c.status) << c.tail << " " << c.record;
    EXPECT_EQ(outcome.output, c.line) << c.tail << " " << c.record;
  }
}

// --perfdata=bytes: beside each measured drive's percentages its used bytes, with the largest counts the status
// still takes for under the flag value and the critical level, and its total (used + available) as maximum.
TEST(MonitoringCheck, PerfdataInBytes) {
  struct Case {
    const char* tail;
    std::string record;
    int status;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"/N --perfdata=bytes", PaddedRecord("C95D90H90"), 1,
       "BRIMWARN WARNING - C: (/) 96 % used (flag 95 %), H: (/mnt/nas) did not answer"
       " | 'C:'=96%;95;;0;100 'C: inodes'=12%;;;0;100 'C: used'=960B;959;990;0;1000"
       " 'D:'=50%;90;;0;100 'D: used'=500B;909;990;0;1000\n"},
      {"/N --perfdata=bytes --critical=90", PaddedRecord("C80"), 2,
       "BRIMWARN CRITICAL - C: (/) critical: 96 % used (flag 80 %)"
       " | 'C:'=96%;80;90;0;100 'C: inodes'=12%;;99;0;100 'C: used'=960B;809;900;0;1000\n"},
      {"/N --perfdata=bytes", PaddedRecord("E99"), 2,
       "BRIMWARN CRITICAL - E: (/full) full: 100 % used (flag 99 %) | 'E:'=100%;99;;0;100 'E: used'=1000B;999;990;0;1000\n"},
      {"/N --perfdata=bytes", PaddedRecord("N50"), 3, "BRIMWARN UNKNOWN - N: (/mnt/away) is not mounted\n"},
  };
  for (const Case& c : cases) {
    WholeRun run;
    AddEveryKindOfDrive(run.machine);
    InstallExe(run.machine, c.record);
    const Outcome outcome = RunQuietly(run, c.tail);
    EXPECT_EQ(outcome.status, c.status) << c.tail << " " << c.record;
    EXPECT_EQ(outcome.output, c.line) << c.tail << " " << c.record;
  }
  // It is /N's alone.
  WholeRun refused("--perfdata=bytes");
  EXPECT_EQ(refused.Run(), 2);
  EXPECT_NE(refused.machine.console.errors.find("--perfdata goes with /N"), std::string::npos) << refused.machine.console.errors;
}

// An engine that judges the bytes against the byte levels must judge as the status does: the warning level is the
// largest used count that is not over the flag value and the next count is, the same for the critical level,
// whatever the size (counts far beyond what a double holds exactly included).
TEST(MonitoringCheck, ByteLevelsAgreeWithTheStatus) {
  const auto row = [](std::int64_t total, std::int64_t used, std::int16_t flag) {
    DriveUsageRow r;
    r.Entry = DriveEntry{'C', flag};
    r.Volume.state = VolumeState::Measured;
    r.Volume.drive.mountPoint = "/";
    r.Volume.figures = VolumeFigures{.blockSize = 1, .totalBlocks = static_cast<std::uint64_t>(total),
                                     .freeBlocks = static_cast<std::uint64_t>(total - used)};
    return r;
  };
  const std::int64_t large = std::numeric_limits<std::int64_t>::max() / 3;
  for (const std::int64_t total : {std::int64_t{1}, std::int64_t{7}, std::int64_t{1000}, std::int64_t{999'983},
                                   (std::int64_t{1} << 40) + 37, large, std::numeric_limits<std::int64_t>::max()}) {
    for (const std::int16_t flag : {std::int16_t{10}, std::int16_t{33}, std::int16_t{95}, std::int16_t{99}}) {
      for (const std::int16_t critical : {std::int16_t{0}, std::int16_t{90}, std::int16_t{99}, std::int16_t{100}}) {
        PluginThresholds levels;
        levels.critical = critical;
        const TextOutput answer =
            PluginAnswer(DriveUsage{{row(total, total / 2, flag)}, false}, levels, Charset::Utf8, true);
        const std::size_t at = answer.output.find("'C: used'=");
        ASSERT_NE(at, std::string::npos) << answer.output;
        long long used = 0, warning = 0, critic = 0, zero = 0, maximum = 0;
        ASSERT_EQ(std::sscanf(answer.output.c_str() + at, "'C: used'=%lldB;%lld;%lld;%lld;%lld", &used, &warning,
                              &critic, &zero, &maximum),
                  5)
            << answer.output;
        const std::string context = std::to_string(total) + " flag " + std::to_string(flag) + " critical " +
                                    std::to_string(critical);
        EXPECT_EQ(maximum, total) << context;
        EXPECT_FALSE(row(total, warning, flag).Flagged()) << context;
        if (warning < total) {
          EXPECT_TRUE(row(total, warning + 1, flag).Flagged()) << context;
        }
        EXPECT_FALSE(row(total, critic, flag).SpaceOver(critical)) << context;
        if (critic < total) {
          EXPECT_TRUE(row(total, critic + 1, flag).SpaceOver(critical)) << context;
        }
      }
    }
  }
}

// Invisible format characters in a mount point (a zero-width joiner, a paragraph separator, a byte order mark) are
// escaped in the line like every character that could steer its reading.
TEST(MonitoringCheck, InvisibleCharactersOfAMountPointAreEscaped) {
  WholeRun run;
  AddVolume(run.machine, 'C', "/", 1000, 500);
  AddVolume(run.machine, 'D', "/mnt/a\xe2\x80\x8d\xe2\x80\xa9\xef\xbb\xbf", 1000, 500);
  InstallExe(run.machine, PaddedRecord("D90"));
  const Outcome outcome = RunQuietly(run, "/N");
  EXPECT_EQ(outcome.output, "BRIMWARN OK - D: (/mnt/a\\342\\200\\215\\342\\200\\251\\357\\273\\277) 50 % used (flag 90 %)"
                            " | 'D:'=50%;90;;0;100\n");
}

TEST(MonitoringCheck, FullMeansMoreThan99PercentInIntegers) {
  struct Case {
    std::uint64_t used, total;
    bool full;
  };
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  for (const Case c : {Case{99, 100, false}, Case{100, 100, true}, Case{990, 1000, false}, Case{991, 1000, true},
                       Case{0, 0, false}, Case{5, 0, false}, Case{most, most, true}, Case{most / 100 * 99, most, false},
                       Case{most - most / 200, most, true}}) {
    EXPECT_EQ(UsedOver(c.used, c.total, kFullPercent), c.full) << c.used << " of " << c.total;
  }
}

TEST(MonitoringCheck, MeasuresAllWatchedVolumesInOneBatchAsACheckRunDoes) {
  WholeRun run;
  AddDrives(run.machine);
  InstallExe(run.machine, PaddedRecord("C95D90H90"));
  RunQuietly(run, "/N");
  EXPECT_EQ(run.machine.drives.measuredBatches, (std::vector<std::vector<std::uint8_t>>{{3, 4, 8}}));
}

TEST(MonitoringCheck, WinsOverEveryOtherSwitch) {
  for (const char* tail : {"/n", "/S /N", "/U/N", "/N /?", "--help /N", "-h /n", "--version /N", "/C /M /N"}) {
    WholeRun run;
    AddDrives(run.machine);
    InstallExe(run.machine, PaddedRecord("C95"));
    const Outcome outcome = RunQuietly(run, tail);
    EXPECT_EQ(outcome.status, 1) << tail;
    EXPECT_EQ(outcome.output,
              "BRIMWARN WARNING - C: (/) 96 % used (flag 95 %) | 'C:'=96%;95;;0;100 'C: inodes'=12%;;;0;100\n")
        << tail;
  }
}

// Volumes that fail the way the program's own means can (no process to be had for a measurement, no memory).
class FailingDrives : public fake::FakeDrives {
 public:
  void MeasureDrives(std::span<const std::uint8_t>) override { throw std::runtime_error("no process to measure with"); }
};

TEST(MonitoringCheck, AFailureOfTheProgramItselfIsUnknownNotAWarning) {
  fake::FakeMachine machine;
  InstallExe(machine, PaddedRecord("C95"));
  machine.console.commandTail = "/N";
  FailingDrives drives;
  drives.AddDrive('C', 1000, 40);
  const Machine fake = machine.View();
  Machine view{.files = fake.files, .drives = drives, .bios = fake.bios, .ports = fake.ports, .video = fake.video,
               .console = fake.console, .warningState = fake.warningState,
               .outputs = fake.outputs, .folderScan = fake.folderScan};
  EXPECT_EQ(RunProgram(view), 3);
  EXPECT_EQ(machine.console.output, "BRIMWARN UNKNOWN - the check failed: no process to measure with\n");
  EXPECT_EQ(machine.console.events, std::vector<std::string>{"end"});
}

// The pins and the list come from one load of the program file, and every drive is asked once: the mount point
// of the line is the one the check's row carries.
TEST(MonitoringCheck, ReadsTheFileOnceAndAsksEveryDriveOnce) {
  WholeRun run("/N");
  InstallExe(run.machine, PaddedRecord("C95D95H95"));
  AddDrives(run.machine);
  EXPECT_EQ(run.Run(), static_cast<int>(MonitoringStatus::Warning));
  const auto& calls = run.machine.memoryFiles.calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("open BRIMWARN.EXE")), 1);
  EXPECT_EQ(run.machine.drives.measuredBatches, (std::vector<std::vector<std::uint8_t>>{{3, 4, 8}}));
  EXPECT_EQ(run.machine.console.output.find("H: (/mnt/nas) did not answer") != std::string::npos, true)
      << run.machine.console.output;
}

}  // namespace
}  // namespace brim

namespace brim {
namespace {

// A failure's reason comes from outside the program (a system error, a path in it): it is escaped as every outside
// text in the line is, so that it can neither split the line at '|' nor steer a terminal.
TEST(MonitoringCheck, AFailedChecksReasonIsWrittenSafely) {
  const TextOutput utf8 = FailedCheckAnswer("open /mnt/a|b\n\x1b[2J\xc3\xa9", Charset::Utf8);
  EXPECT_EQ(utf8.output, "BRIMWARN UNKNOWN - the check failed: open /mnt/a\\174b\\012\\033[2J\xc3\xa9\n");
  EXPECT_EQ(utf8.status, ExitStatus::PluginUnknown);
  EXPECT_EQ(FailedCheckAnswer("caf\xc3\xa9", Charset::Ascii).output,
            "BRIMWARN UNKNOWN - the check failed: caf\\303\\251\n");
}

}  // namespace
}  // namespace brim
