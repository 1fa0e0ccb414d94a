#pragma once
// The disk usage check: total, free and used bytes and whole percent of every listed drive.
#include <cstdint>
#include <vector>

#include "core/SettingsRecord.h"
#include "dos/DriveServices.h"

namespace brim {

struct DriveUsageRow {
  std::int64_t Total = 0;
  std::int64_t Free = 0;
  std::int64_t Used = 0;
  std::int16_t Percent = 0;
  std::int16_t Flagged = 0;
  bool Answered = true;  // false: a valid drive whose volume could not be measured or did not answer in time
  VolumeReply Reply = VolumeReply::NoVolume;  // how the drive's volume answered, or why it could not
  // Inodes as df -i counts them; a total of 0: the file system gives no inode figures.
  std::uint64_t TotalInodes = 0;
  std::uint64_t FreeInodes = 0;
};

struct DriveUsage {
  std::vector<DriveUsageRow> Rows;  // one per entry of the list, same order
  std::int16_t AnyFlagged = 0;
};

// floor((used / total) * 100) in extended precision; 0 when total is 0.
std::int16_t UsedPercent(std::int64_t used, std::int64_t total);
// The used share of the inodes, rounded down as UsedPercent; 0 when the file system counts none (total 0).
std::int16_t UsedInodesPercent(std::uint64_t total, std::uint64_t free);
// Measures every entry, all valid drives at once under one deadline; an invalid letter keeps zeros and is never flagged.
DriveUsage CheckDiskUsage(DriveServices& drives, const DriveList& list);

}  // namespace brim
