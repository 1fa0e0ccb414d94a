#include "core/UsageCheck.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/fake/FakeMachine.h"

namespace brim {
namespace {

TEST(UsedPercent, TakesTheQuotientFirstAndRoundsDown) {
  struct Case {
    std::int64_t used, total;
    int percent;
  };
  const std::int64_t tib = std::int64_t{1} << 40;
  for (const Case c : {Case{95, 100, 95}, Case{96, 100, 96}, Case{959, 1000, 95}, Case{53, 100, 52}, Case{530, 1000, 52},
                       Case{100, 100, 100}, Case{0, 100, 0}, Case{0, 0, 0}, Case{5, 0, 0},
                       Case{4 * tib - 1, 4 * tib, 99}, Case{3 * tib, 4 * tib, 75}, Case{-10, 100, -10}}) {
    EXPECT_EQ(UsedPercent(c.used, c.total), c.percent) << c.used << " of " << c.total;
  }
}

DriveList ListOf(std::initializer_list<DriveEntry> entries) {
  DriveList list;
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
  DriveServices drives(machine.drives);

  const DriveList list = ListOf({{'C', 95}, {'D', 95}, {'Q', 10}, {'E', 99}, {'F', 80}, {'F', 0}});
  const DriveUsage usage = CheckDiskUsage(drives, list);
  ASSERT_EQ(usage.Rows.size(), 6u);
  EXPECT_EQ(usage.AnyFlagged, 1);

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
    EXPECT_EQ(row.Total, expected[i].total) << "entry " << i + 1;
    EXPECT_EQ(row.Free, expected[i].free) << "entry " << i + 1;
    EXPECT_EQ(row.Used, expected[i].used) << "entry " << i + 1;
    EXPECT_EQ(row.Percent, expected[i].percent) << "entry " << i + 1;
    EXPECT_EQ(row.Flagged, expected[i].flagged) << "entry " << i + 1;
  }
  EXPECT_EQ(machine.drives.current, 2) << "the check leaves the current drive as it was";
}

TEST(CheckDiskUsage, EachRowCarriesItsVolumesReplyAndInodes) {
  fake::FakeMachine machine;
  machine.drives.drives.clear();
  machine.drives.AddDrive('C', 100, 5);
  machine.drives.drives['C'].totalInodes = 40;
  machine.drives.drives['C'].freeInodes = 30;
  machine.drives.AddDrive('D', 100, 50);  // counts no inodes
  machine.drives.AddUnansweredDrive('E');
  machine.drives.drives['F'] = FreeSpaceFigures{true, VolumeReply::NotMeasured};
  machine.drives.drives['G'] = FreeSpaceFigures{false, VolumeReply::NotMounted};
  DriveServices drives(machine.drives);

  const DriveUsage usage = CheckDiskUsage(drives, ListOf({{'C', 95}, {'D', 95}, {'E', 95}, {'F', 95}, {'G', 95}, {'Q', 95}}));
  struct Expected {
    VolumeReply reply;
    bool answered;
    std::uint64_t inodes, freeInodes;
  };
  const std::vector<Expected> expected = {
      {VolumeReply::Measured, true, 40, 30},   {VolumeReply::Measured, true, 0, 0},
      {VolumeReply::NoAnswer, false, 0, 0},    {VolumeReply::NotMeasured, false, 0, 0},
      {VolumeReply::NotMounted, true, 0, 0},   {VolumeReply::NoVolume, true, 0, 0},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(usage.Rows[i].Reply, expected[i].reply) << "entry " << i + 1;
    EXPECT_EQ(usage.Rows[i].Answered, expected[i].answered) << "entry " << i + 1;
    EXPECT_EQ(usage.Rows[i].TotalInodes, expected[i].inodes) << "entry " << i + 1;
    EXPECT_EQ(usage.Rows[i].FreeInodes, expected[i].freeInodes) << "entry " << i + 1;
  }
  // The letters that name no volume now are not asked: only C to F go into the one batch.
  EXPECT_EQ(machine.drives.measuredBatches, (std::vector<std::vector<std::uint8_t>>{{3, 4, 5, 6}}));
}

TEST(UsedInodesPercent, RoundsDownAndCountsNothingWithoutFigures) {
  struct Case {
    std::uint64_t total, free;
    int percent;
  };
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  for (const Case c : {Case{100, 88, 12}, Case{100, 0, 100}, Case{0, 0, 0}, Case{10, 20, 0}, Case{1000, 1, 99},
                       Case{most, 0, 100}, Case{most, most / 2, 50}}) {
    EXPECT_EQ(UsedInodesPercent(c.total, c.free), c.percent) << c.total << " " << c.free;
  }
}

TEST(CheckDiskUsage, NothingFlaggedLeavesAnyFlaggedZero) {
  fake::FakeMachine machine;
  DriveServices drives(machine.drives);
  const DriveUsage usage = CheckDiskUsage(drives, ListOf({{'C', 95}, {'Z', 10}}));
  EXPECT_EQ(usage.AnyFlagged, 0);
  EXPECT_EQ(usage.Rows[0].Percent, 50);
}

}  // namespace
}  // namespace brim
