/*
 * Checks how a list of drives and their limits becomes usage rows, and how those rows are graded.
 * The tests set up volumes in the fake machine, build a DriveList with ListOf and pass both to
 * CheckDiskUsage, which answers one row per entry, in list order, plus AnyFlagged. The percentage
 * helpers and IsValidDrive are also tested directly. A fake machine starts with a half-full C, so
 * tests that need exact volumes clear its drives first, before adding their own.
 */
#include "core/UsageCheck.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/fake/FakeMachine.h"

namespace brim {
namespace {

// The order of the arithmetic shows at 53 of 100: multiplying first would give 5300 / 100 = 53,
// while the quotient taken first ends just short of that and rounds down to 52.
TEST(UsedPercent, TakesTheQuotientFirstAndRoundsDown) {
  struct Case {
    std::int64_t used, total;
    int percent;
  };
  const std::int64_t tib = std::int64_t{1} << 40;
  // The edges matter as much as the plain cases: a total of 0 gives 0 even with 5 used, one byte
  // short of 4 TiB stays at 99 instead of reaching 100, and a negative use keeps its sign.
  for (const Case c : {Case{95, 100, 95}, Case{96, 100, 96}, Case{959, 1000, 95}, Case{53, 100, 52}, Case{530, 1000, 52},
                       Case{100, 100, 100}, Case{0, 100, 0}, Case{0, 0, 0}, Case{5, 0, 0},
                       Case{4 * tib - 1, 4 * tib, 99}, Case{3 * tib, 4 * tib, 75}, Case{-10, 100, -10}}) {
    EXPECT_EQ(UsedPercent(c.used, c.total), c.percent) << c.used << " of " << c.total;
  }
}

// Builds a DriveList in the order given, duplicates included, since the rows are later matched to
// entries by index.
DriveList ListOf(std::initializer_list<DriveEntry> entries) {
  DriveList list;
  // The old Count is the slot and the increment follows, so Count ends as the number of entries
  // stored.
  for (const DriveEntry& e : entries) list.Entries[static_cast<std::size_t>(list.Count++)] = e;
  return list;
}

TEST(CheckDiskUsage, FlagsOnlyDrivesStrictlyAboveTheirValue) {
  fake::FakeMachine machine;
  machine.drives.drives.clear();
  machine.drives.AddDrive('C', 100, 5);    // 95 %
  machine.drives.AddDrive('D', 100, 4);    // 96 %
  machine.drives.AddDrive('E', 1000, 0);   // full
  const std::int64_t tib4 = std::int64_t{4} << 40;
  machine.drives.AddDrive('F', static_cast<std::uint64_t>(tib4), static_cast<std::uint64_t>(tib4 / 4));  // 75 % of 4 TiB
  DosDrives& drives = machine.drives;

  // Flagging needs more than the value, not as much: C at 95 against 95 passes, D at 96 does not.
  // Q has no volume and yields a row of zeros. F is listed twice and gets two rows judged apart:
  // 75 is within 80 but over 0.
  const DriveList list = ListOf({{'C', 95}, {'D', 95}, {'Q', 10}, {'E', 99}, {'F', 80}, {'F', 0}});
  const DriveUsage usage = CheckDiskUsage(drives, list);
  // An assertion that stops the test, because the loop below indexes Rows by the expected entries.
  ASSERT_EQ(usage.Rows.size(), 6u);
  EXPECT_TRUE(usage.AnyFlagged);

  struct Expected {
    std::int64_t total, free, used;
    int percent, flagged;
  };
  const std::vector<Expected> expected = {
      {100, 5, 95, 95, 0}, {100, 4, 96, 96, 1}, {0, 0, 0, 0, 0}, {1000, 0, 1000, 100, 1},
      {tib4, tib4 / 4, tib4 - tib4 / 4, 75, 0}, {tib4, tib4 / 4, tib4 - tib4 / 4, 75, 1},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const DriveUsageRow& row = usage.Rows[i];
    EXPECT_EQ(row.Total(), expected[i].total) << "entry " << i + 1;
    EXPECT_EQ(row.Free(), expected[i].free) << "entry " << i + 1;
    EXPECT_EQ(row.Used(), expected[i].used) << "entry " << i + 1;
    EXPECT_EQ(row.Percent(), expected[i].percent) << "entry " << i + 1;
    EXPECT_EQ(row.Flagged(), expected[i].flagged != 0) << "entry " << i + 1;
  }
  // Here drives count from A as 0, so 2 is C.
  EXPECT_EQ(machine.drives.current, 2) << "the check leaves the current drive as it was";
}

// Only a measured volume brings figures; the other four states leave the inode counts at 0. D
// shows that 0 inodes can also occur on a measured volume, so the state has to be read to tell the
// two apart.
TEST(CheckDiskUsage, EachRowCarriesItsVolumesReplyAndInodes) {
  fake::FakeMachine machine;
  machine.drives.drives.clear();
  machine.drives.AddDrive('C', 100, 5);
  machine.drives.drives['C'].figures.totalInodes = 40;
  machine.drives.drives['C'].figures.freeInodes = 30;
  machine.drives.AddDrive('D', 100, 50);  // counts no inodes
  machine.drives.AddUnansweredDrive('E');
  machine.drives.AddUnansweredDrive('F', VolumeState::NotMeasured);
  machine.drives.AddAwayDrive('G', "/mnt/g");
  DosDrives& drives = machine.drives;

  // The batch below numbers letters from A as 1, so C is 3 and Q is 17, unlike the current drive,
  // which counts from 0.
  const DriveUsage usage = CheckDiskUsage(drives, ListOf({{'C', 95}, {'D', 95}, {'E', 95}, {'F', 95}, {'G', 95}, {'Q', 95}}));
  struct Expected {
    VolumeState state;
    bool measured;
    std::uint64_t inodes, freeInodes;
  };
  const std::vector<Expected> expected = {
      {VolumeState::Measured, true, 40, 30},   {VolumeState::Measured, true, 0, 0},
      {VolumeState::NoAnswer, false, 0, 0},    {VolumeState::NotMeasured, false, 0, 0},
      {VolumeState::NotMounted, false, 0, 0},  {VolumeState::NoVolume, false, 0, 0},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(usage.Rows[i].Volume.state, expected[i].state) << "entry " << i + 1;
    EXPECT_EQ(usage.Rows[i].Measured(), expected[i].measured) << "entry " << i + 1;
    EXPECT_EQ(usage.Rows[i].Volume.figures.totalInodes, expected[i].inodes) << "entry " << i + 1;
    EXPECT_EQ(usage.Rows[i].Volume.figures.freeInodes, expected[i].freeInodes) << "entry " << i + 1;
  }
  // Every letter goes into the one batch, before any answer is read; the drive service asks no volume of the
  // letters that name none now (see the volumes' own tests).
  EXPECT_EQ(machine.drives.measuredBatches, (std::vector<std::vector<std::uint8_t>>{{3, 4, 5, 6, 7, 17}}));
}

// More free than total, as in 20 of 10, gives 0 instead of an unsigned wrap-around. 1 free of 1000
// is 99.9 % used and rounds down to 99.
TEST(UsedInodesPercent, RoundsDownAndCountsNothingWithoutFigures) {
  struct Case {
    std::uint64_t total, free;
    int percent;
  };
  // With the largest 64-bit count, used times 100 would overflow, so these cases hold only if the
  // percentage is found without that product in 64 bits.
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  for (const Case c : {Case{100, 88, 12}, Case{100, 0, 100}, Case{0, 0, 0}, Case{10, 20, 0}, Case{1000, 1, 99},
                       Case{most, 0, 100}, Case{most, most / 2, 50}}) {
    EXPECT_EQ(UsedInodesPercent(c.total, c.free), c.percent) << c.total << " " << c.free;
  }
}

TEST(CheckDiskUsage, NothingFlaggedLeavesAnyFlaggedFalse) {
  fake::FakeMachine machine;
  DosDrives& drives = machine.drives;
  // C is at 50 against 95, and Z names no volume, so its low value of 10 has nothing to exceed.
  const DriveUsage usage = CheckDiskUsage(drives, ListOf({{'C', 95}, {'Z', 10}}));
  EXPECT_FALSE(usage.AnyFlagged);
  EXPECT_EQ(usage.Rows[0].Percent(), 50);
}

// Every state a row can be in, with what the report and /N read of it: the entry, the mount point (the pinned one
// for a letter that is away), the figures and the grade, and nothing flagged where nothing was measured.
TEST(CheckDiskUsage, EveryRowCarriesItsStateMountPointAndGrade) {
  fake::FakeMachine machine;
  machine.drives.drives.clear();
  machine.drives.AddDrive('C', 1000, 500);     // 50 %
  machine.drives.AddDrive('D', 1000, 100);     // 90 %: over its value
  machine.drives.AddDrive('E', 1000, 5);       // 99 %, and more than 99 % used: full
  machine.drives.AddDrive('F', 1000, 500);     // its inodes full
  // All inodes are used while the space stays at 50 %, which shows that the two grades are
  // independent.
  machine.drives.drives['F'].figures.totalInodes = 1000;
  machine.drives.drives['F'].figures.freeInodes = 0;
  machine.drives.AddUnansweredDrive('G');
  machine.drives.AddUnansweredDrive('H', VolumeState::NotMeasured);
  machine.drives.drives['H'].drive.mountPoint.clear();  // a drive of no mount point
  machine.drives.AddAwayDrive('I', "/mnt/away");
  DosDrives& drives = machine.drives;

  // The last four entries have a low value of 10, yet must stay unflagged because their volumes
  // have no figures.
  const DriveList list =
      ListOf({{'C', 60}, {'D', 80}, {'E', 99}, {'F', 95}, {'G', 10}, {'H', 10}, {'I', 10}, {'Q', 10}});
  const DriveUsage usage = CheckDiskUsage(drives, list);
  struct Expected {
    const char* name;
    VolumeState state;
    const char* mountPoint;
    std::int16_t percent;
    bool flagged, spaceFull, inodesFull;
  };
  const std::vector<Expected> expected = {
      {"within its value", VolumeState::Measured, "/fake/C", 50, false, false, false},
      {"over its value", VolumeState::Measured, "/fake/D", 90, true, false, false},
      {"full, not over", VolumeState::Measured, "/fake/E", 99, false, true, false},
      {"inodes full", VolumeState::Measured, "/fake/F", 50, false, false, true},
      {"no answer", VolumeState::NoAnswer, "/fake/G", 0, false, false, false},
      {"not measured", VolumeState::NotMeasured, "", 0, false, false, false},
      {"pinned and away", VolumeState::NotMounted, "/mnt/away", 0, false, false, false},
      {"no volume", VolumeState::NoVolume, "", 0, false, false, false},
  };
  ASSERT_EQ(usage.Rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const DriveUsageRow& row = usage.Rows[i];
    const Expected& e = expected[i];
    EXPECT_EQ(row.Entry.Letter, list.Entries[i].Letter) << e.name;
    EXPECT_EQ(row.Entry.FlagValue, list.Entries[i].FlagValue) << e.name;
    EXPECT_EQ(row.Volume.state, e.state) << e.name;
    EXPECT_EQ(row.Measured(), e.state == VolumeState::Measured) << e.name;
    EXPECT_EQ(row.Volume.drive.mountPoint, e.mountPoint) << e.name;
    EXPECT_EQ(row.Percent(), e.percent) << e.name;
    EXPECT_EQ(row.Flagged(), e.flagged) << e.name;
    // SpaceOver sees the fraction that Percent drops. E has 995 of 1000 used, which is 99.5 %:
    // Percent gives 99, not above its value of 99, so the row is full without being flagged.
    EXPECT_EQ(row.SpaceOver(kFullPercent), e.spaceFull) << e.name;
    EXPECT_EQ(row.InodesOver(kFullPercent), e.inodesFull) << e.name;
    // An unmeasured row reads as zeros, just like a volume of no size, so Measured() must be asked
    // before the numbers are trusted.
    if (!row.Measured()) {
      EXPECT_EQ(row.Total(), 0) << e.name;
      EXPECT_EQ(row.Free(), 0) << e.name;
      EXPECT_EQ(row.Used(), 0) << e.name;
    }
  }
  EXPECT_TRUE(usage.AnyFlagged);
}

// A letter counts only while a volume is mounted under it: E is known to the fake but away, and is
// refused just like Q.
TEST(IsValidDrive, IsTrueOnlyForALetterThatNamesAVolumeAndKeepsTheCurrentDrive) {
  fake::FakeMachine machine;
  machine.drives.drives.clear();
  machine.drives.AddDrive('C', 100, 50);
  machine.drives.AddAwayDrive('E', "/mnt/e");
  DosDrives& drives = machine.drives;
  EXPECT_TRUE(IsValidDrive(drives, "C"));
  EXPECT_TRUE(IsValidDrive(drives, "c")) << "either case";
  EXPECT_FALSE(IsValidDrive(drives, "E")) << "a pinned letter whose volume is away";
  EXPECT_FALSE(IsValidDrive(drives, "Q"));
  // Empty text is no drive here, although the drive services' Answer takes it as the default
  // drive.
  EXPECT_FALSE(IsValidDrive(drives, ""));
  EXPECT_EQ(machine.drives.current, 2);
}

}  // namespace
}  // namespace brim
