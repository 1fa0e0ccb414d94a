#include "core/UsageCheck.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "dos/DriveServices.h"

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

bool UsedOver(std::uint64_t used, std::uint64_t total, std::int16_t percent) {
  if (total == 0) return false;
  return static_cast<unsigned __int128>(used) * 100 > static_cast<unsigned __int128>(total) * static_cast<unsigned>(percent);
}

std::int16_t DriveUsageRow::Percent() const { return UsedPercent(Used(), Total()); }

std::int16_t DriveUsageRow::InodesPercent() const {
  return UsedInodesPercent(Volume.figures.totalInodes, Volume.figures.freeInodes);
}

// Used is below 0 only for figures that make no sense, which pass no level.
bool DriveUsageRow::SpaceOver(std::int16_t percent) const {
  return Used() > 0 && UsedOver(static_cast<std::uint64_t>(Used()), static_cast<std::uint64_t>(Total()), percent);
}

// More inodes free than there are (figures that make no sense) is none used.
bool DriveUsageRow::InodesOver(std::int16_t percent) const {
  const VolumeFigures& figures = Volume.figures;
  const std::uint64_t used = figures.totalInodes > figures.freeInodes ? figures.totalInodes - figures.freeInodes : 0;
  return UsedOver(used, figures.totalInodes, percent);
}

bool IsValidDrive(DosDrives& drives, std::string_view driveText) {
  return DriveServices(drives).DriveIsValid(std::string(driveText)) != 0;
}

DriveUsage CheckDiskUsage(DosDrives& drives, const DriveList& list) {
  DriveServices services(drives);
  DriveUsage usage;
  usage.Rows.assign(static_cast<std::size_t>(list.Count), DriveUsageRow{});
  // Every drive is asked at once, before any answer is read, so that hung volumes share one wait.
  std::string letters;
  for (std::int16_t d = 0; d < list.Count; ++d) letters += list.Entries[static_cast<std::size_t>(d)].Letter;
  services.MeasureDrives(letters);
  for (std::int16_t d = 0; d < list.Count; ++d) {
    DriveUsageRow& row = usage.Rows[static_cast<std::size_t>(d)];
    row.Entry = list.Entries[static_cast<std::size_t>(d)];
    row.Volume = services.Answer(std::string(1, row.Entry.Letter));
    usage.AnyFlagged = usage.AnyFlagged || row.Flagged();
  }
  return usage;
}

std::vector<DriveMapRow> MeasureDriveMap(DosDrives& drives) {
  DriveServices services(drives);
  const char current = static_cast<char>('A' + drives.CurrentDrive());
  const std::vector<DriveDescription> map = drives.DriveMap();
  std::string letters;
  for (const DriveDescription& drive : map)
    if (drive.mounted) letters += drive.letter;
  services.MeasureDrives(letters);
  constexpr std::int16_t kNoFlagValue = 100;
  std::vector<DriveMapRow> rows;
  rows.reserve(map.size());
  for (const DriveDescription& drive : map)
    rows.push_back({drive.letter == current,
                    DriveUsageRow{DriveEntry{drive.letter, kNoFlagValue}, services.Answer(std::string(1, drive.letter))}});
  return rows;
}

}  // namespace brim
