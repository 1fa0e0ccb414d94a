#pragma once
// The disk usage check: total, free and used bytes and whole percent of every listed drive.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/SettingsRecord.h"
#include "dos/DriveServices.h"
#include "platform/DosDrives.h"

namespace brim {

// How full a measured drive is: within its flag value, over it, or full (its space or its inodes, see IsFull).
enum class UsageGrade { Ok, OverFlagValue, Full };

// One entry of the list as the check found it. Its state is Reply: the letter names no volume (NoVolume), is
// pinned to a mount point that is not mounted (NotMounted), its volume did not answer (NoAnswer) or could not be
// asked (NotMeasured, no process to be had), or it was measured. Only a measured row has figures; every other
// keeps zeros and is never flagged.
struct DriveUsageRow {
  DriveEntry Entry;
  VolumeReply Reply = VolumeReply::NoVolume;
  // The mount point the letter names, or its pinned one while that is not mounted; empty for no volume.
  std::string MountPoint;
  std::int64_t Total = 0;
  std::int64_t Free = 0;
  std::int64_t Used = 0;
  std::int16_t Percent = 0;
  bool Flagged = false;  // Percent is over the entry's flag value
  // Inodes as df -i counts them; a total of 0: the file system gives no inode figures.
  std::uint64_t TotalInodes = 0;
  std::uint64_t FreeInodes = 0;
  bool SpaceFull = false;   // see IsFull
  bool InodesFull = false;
  bool NoLockFolder = false;  // asked without a measurement lock (no safe lock folder)

  bool Measured() const { return Reply == VolumeReply::Measured; }
  UsageGrade Grade() const {
    if (SpaceFull || InodesFull) return UsageGrade::Full;
    return Flagged ? UsageGrade::OverFlagValue : UsageGrade::Ok;
  }
};

struct DriveUsage {
  std::vector<DriveUsageRow> Rows;  // one per entry of the list, same order
  bool AnyFlagged = false;
};

// floor((used / total) * 100) in extended precision; 0 when total is 0.
std::int16_t UsedPercent(std::int64_t used, std::int64_t total);
// The used share of the inodes, rounded down as UsedPercent; 0 when the file system counts none (total 0).
std::int16_t UsedInodesPercent(std::uint64_t total, std::uint64_t free);
// True when more than 99 % of total is used, used x 100 > 99 x total in integers: where df shows 100 %.
// A total of 0 (no figures) is never full.
bool IsFull(std::uint64_t used, std::uint64_t total);
// True when the drive text's letter names a drive the system accepts; the current drive is kept.
bool IsValidDrive(DriveServices& drives, std::string_view driveText);
// Measures every entry, all valid drives at once under one deadline; an invalid letter keeps zeros and is never flagged.
DriveUsage CheckDiskUsage(DriveServices& drives, const DriveList& list);

}  // namespace brim
