#include "core/UsageCheck.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace brim {

std::int16_t UsedPercent(std::int64_t used, std::int64_t total) {
  if (total == 0) return 0;
  // The quotient first, then the product, each rounded to the 64-bit significand of long double.
  volatile long double quotient = static_cast<long double>(used) / static_cast<long double>(total);
  volatile long double product = quotient * 100.0L;
  return static_cast<std::int16_t>(std::floor(product));
}

std::int16_t UsedInodesPercent(std::uint64_t total, std::uint64_t free) {
  std::uint64_t used = free < total ? total - free : 0;
  // Counts beyond the signed range (only from nonsensical figures) are halved together, which keeps the share.
  while (total > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    total /= 2;
    used /= 2;
  }
  return UsedPercent(static_cast<std::int64_t>(used), static_cast<std::int64_t>(total));
}

bool IsFull(std::uint64_t used, std::uint64_t total) {
  if (total == 0) return false;
  return static_cast<unsigned __int128>(used) * 100 > static_cast<unsigned __int128>(total) * 99;
}

bool IsValidDrive(DriveServices& drives, std::string_view driveText) {
  return drives.DriveIsValid(std::string(driveText)) != 0;
}

DriveUsage CheckDiskUsage(DriveServices& drives, const DriveList& list) {
  DriveUsage usage;
  usage.Rows.assign(static_cast<std::size_t>(list.Count), DriveUsageRow{});
  // Every valid drive is asked at once, before any figure is read, so that hung volumes share one wait.
  std::string letters;
  std::array<bool, 10> valid{};
  for (std::int16_t d = 0; d < list.Count; ++d) {
    const std::string letter(1, list.Entries[static_cast<std::size_t>(d)].Letter);
    valid[static_cast<std::size_t>(d)] = IsValidDrive(drives, letter);
    if (valid[static_cast<std::size_t>(d)]) letters += letter;
  }
  drives.MeasureDrives(letters);
  for (std::int16_t d = 0; d < list.Count; ++d) {
    const DriveEntry& entry = list.Entries[static_cast<std::size_t>(d)];
    const std::string letter(1, entry.Letter);
    DriveUsageRow& row = usage.Rows[static_cast<std::size_t>(d)];
    row.Entry = entry;
    // An invalid letter asks no volume: its reply only says whether it names none or a pinned one that is away.
    row.Reply = drives.Reply(letter);
    row.MountPoint = drives.MountPointOf(letter);
    row.NoLockFolder = drives.NoLockFolder(letter);
    if (!valid[static_cast<std::size_t>(d)]) continue;
    row.TotalInodes = drives.InodesTotal(letter);
    row.FreeInodes = drives.InodesFree(letter);
    row.Total = drives.DiskTotal(letter);
    row.Free = drives.DiskFree(letter);
    row.Used = row.Total - row.Free;
    row.Percent = UsedPercent(row.Used, row.Total);
    row.Flagged = row.Percent > entry.FlagValue;
    usage.AnyFlagged = usage.AnyFlagged || row.Flagged;
    row.SpaceFull = row.Used > 0 && IsFull(static_cast<std::uint64_t>(row.Used), static_cast<std::uint64_t>(row.Total));
    row.InodesFull = IsFull(row.TotalInodes > row.FreeInodes ? row.TotalInodes - row.FreeInodes : 0, row.TotalInodes);
  }
  return usage;
}

}  // namespace brim
