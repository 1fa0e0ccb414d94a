#include "dos/DriveServices.h"

#include <limits>
#include <vector>

namespace brim {

namespace {

// The first character's code in 8 bits, lower case folded up by subtracting 32 (as the old numbering did,
// so codes from 97 up all shift, not only a to z).
std::uint8_t FoldedCode(const std::string& driveText) {
  auto code = static_cast<std::uint8_t>(driveText[0]);
  if (code >= 97) code = static_cast<std::uint8_t>(code - 32);
  return code;
}

// Drive number for the free-space call: 0 the default drive, 1 = A. The subtraction wraps in 8 bits, so a
// character below the letters gives a number no drive has.
std::uint8_t FreeSpaceDriveNumber(const std::string& driveText) {
  if (driveText.empty()) return 0;
  return static_cast<std::uint8_t>(FoldedCode(driveText) - 64);
}

// clusters x sectors per cluster x bytes per sector; a product beyond the signed 64-bit range (only from
// nonsensical figures) is held at its largest value rather than wrapping.
std::int64_t Bytes(const FreeSpaceFigures& figures, std::uint64_t clusters) {
  if (!figures.valid) return 0;
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(figures.sectorsPerCluster, clusters, &product) ||
      __builtin_mul_overflow(product, figures.bytesPerSector, &product) ||
      product > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(product);
}

}  // namespace

std::int16_t DriveServices::DriveIsValid(const std::string& driveText) {
  // No caller passes an empty text; it names no drive.
  if (driveText.empty()) return 0;
  const DosDrives::NotedDrive noted = drives_.NoteCurrentDrive();
  const auto wanted = static_cast<std::uint8_t>(FoldedCode(driveText) - 65);
  drives_.SelectDrive(wanted);
  const std::uint8_t taken = drives_.CurrentDrive();
  drives_.SelectNotedDrive(noted);
  return taken == wanted ? -1 : 0;
}

void DriveServices::MeasureDrives(std::string_view letters) {
  std::vector<std::uint8_t> numbers;
  numbers.reserve(letters.size());
  for (const char letter : letters) numbers.push_back(FreeSpaceDriveNumber(std::string(1, letter)));
  drives_.MeasureDrives(numbers);
}

VolumeReply DriveServices::Reply(const std::string& driveText) {
  return drives_.FreeSpace(FreeSpaceDriveNumber(driveText)).reply;
}

bool DriveServices::NoLockFolder(const std::string& driveText) {
  return drives_.FreeSpace(FreeSpaceDriveNumber(driveText)).noLockFolder;
}

std::string DriveServices::MountPointOf(const std::string& driveText) {
  if (driveText.empty()) return {};
  return drives_.MountPointOf(FreeSpaceDriveNumber(driveText));
}

std::uint64_t DriveServices::InodesTotal(const std::string& driveText) {
  const FreeSpaceFigures figures = drives_.FreeSpace(FreeSpaceDriveNumber(driveText));
  return figures.valid ? figures.totalInodes : 0;
}

std::uint64_t DriveServices::InodesFree(const std::string& driveText) {
  const FreeSpaceFigures figures = drives_.FreeSpace(FreeSpaceDriveNumber(driveText));
  return figures.valid ? figures.freeInodes : 0;
}

std::int64_t DriveServices::DiskTotal(const std::string& driveText) {
  const FreeSpaceFigures figures = drives_.FreeSpace(FreeSpaceDriveNumber(driveText));
  return Bytes(figures, figures.totalClusters);
}

std::int64_t DriveServices::DiskFree(const std::string& driveText) {
  const FreeSpaceFigures figures = drives_.FreeSpace(FreeSpaceDriveNumber(driveText));
  return Bytes(figures, figures.freeClusters);
}

}  // namespace brim
