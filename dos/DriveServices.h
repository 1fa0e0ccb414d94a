#pragma once
// Drive letters: validity and the size and free space of a drive in bytes.
#include <cstdint>
#include <string>

#include "platform/DosDrives.h"

namespace brim {

class DriveServices {
 public:
  explicit DriveServices(DosDrives& drives) : drives_(drives) {}

  // -1 when the first character names a drive the system accepts, 0 otherwise; the current drive is kept.
  std::int16_t DriveIsValid(const std::string& driveText);
  // Total bytes of the drive; an empty text means the default drive.
  std::int64_t DiskTotal(const std::string& driveText);
  // Free bytes of the drive; an empty text means the default drive.
  std::int64_t DiskFree(const std::string& driveText);

 private:
  DosDrives& drives_;
};

}  // namespace brim
