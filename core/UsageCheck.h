#pragma once
// The disk usage check: total, free and used bytes and whole percent of every listed drive.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/SettingsRecord.h"
#include "platform/DosDrives.h"

namespace brim {

// One entry of the list as the check found it: the entry and its drive's answer, of which the rest is read. Only
// a measured drive has figures; every other row keeps zeros and is never flagged.
struct DriveUsageRow {
  DriveEntry Entry;
  VolumeAnswer Volume;

  bool Measured() const { return Volume.Measured(); }
  std::int64_t Total() const { return Volume.figures.TotalBytes(); }
  std::int64_t Free() const { return Volume.figures.FreeBytes(); }
  std::int64_t Used() const { return Total() - Free(); }
  std::int16_t Percent() const;
  bool Flagged() const { return Percent() > Entry.FlagValue; }  // over the entry's flag value
  std::int16_t InodesPercent() const;
  // More than percent % of the space, or of the inodes, is used (see UsedOver); an empty volume is over no level,
  // whatever its figures.
  bool SpaceOver(std::int16_t percent) const;
  bool InodesOver(std::int16_t percent) const;
};

struct DriveUsage {
  std::vector<DriveUsageRow> Rows;  // one per entry of the list, same order
  bool AnyFlagged = false;
};

// floor((used / total) * 100) in extended precision; 0 when total is 0.
std::int16_t UsedPercent(std::int64_t used, std::int64_t total);
// The used share of the inodes, rounded down as UsedPercent; 0 when the file system counts none (total 0).
std::int16_t UsedInodesPercent(std::uint64_t total, std::uint64_t free);
// True when more than percent % of total is used, used x 100 > percent x total in integers. A total of 0 (no
// figures) is over no level.
bool UsedOver(std::uint64_t used, std::uint64_t total, std::int16_t percent);
// The level over which a volume is full: where df shows 100 %.
inline constexpr std::int16_t kFullPercent = 99;
// True when the drive text's letter names a drive the system accepts; the current drive is kept.
bool IsValidDrive(DosDrives& drives, std::string_view driveText);
// Measures every entry, all at once under one deadline; a letter that names no volume keeps zeros and is never
// flagged.
DriveUsage CheckDiskUsage(DosDrives& drives, const DriveList& list);

// One letter of the drive map as its volume answered (what the letter stands for is the answer's drive), whether it
// is the current drive, and its row (the map watches nothing: the row's flag value is 100, which no percentage
// exceeds).
struct DriveMapRow {
  bool Current = false;
  DriveUsageRow Usage;

  const DriveDescription& Drive() const { return Usage.Volume.drive; }
};
// Every letter that names a volume, in letter order; the mounted ones measured all at once under one deadline.
std::vector<DriveMapRow> MeasureDriveMap(DosDrives& drives);

}  // namespace brim
