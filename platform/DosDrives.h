#pragma once
// The DOS drive services: current drive, select drive, free-space figures.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brim {

// The answer of the free-space call, widened to 64 bits for modern volumes.
struct FreeSpaceFigures {
  bool valid = false;     // false: the drive is unknown (DOS answers FFFFh sectors per cluster)
  bool answered = false;  // true: the volume gave these figures; false on a valid drive: it could not be measured or did not answer in time, and the figures are 0
  std::uint64_t sectorsPerCluster = 0;
  std::uint64_t bytesPerSector = 0;
  std::uint64_t freeClusters = 0;
  std::uint64_t totalClusters = 0;
};

// What a drive letter stands for on this machine, for the drive map.
struct DriveDescription {
  char letter = 'C';
  std::string mountPoint;
  std::string fileSystem;
};

class DosDrives {
 public:
  virtual ~DosDrives() = default;
  // The current drive, 0 = A.
  virtual std::uint8_t CurrentDrive() = 0;
  // Makes drive (0 = A) current when it exists; otherwise nothing changes.
  virtual void SelectDrive(std::uint8_t drive) = 0;
  // Asks these drives (1 = A) for their figures all at once, under one deadline; until the next call, FreeSpace answers each of them from that one answer.
  virtual void MeasureDrives(std::span<const std::uint8_t> drives) = 0;
  // Free-space figures of drive (0 = default, 1 = A); valid is false for an unknown drive.
  virtual FreeSpaceFigures FreeSpace(std::uint8_t drive) = 0;
  // Every letter that names a volume, in letter order, with what it stands for; touches no volume.
  virtual std::vector<DriveDescription> DriveMap() = 0;
};

}  // namespace brim
