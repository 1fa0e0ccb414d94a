#pragma once
// Drive letters as the old system numbered them: validity, and the answers of the drives a text names.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DosDrives.h"

namespace brim {

class DriveServices {
 public:
  explicit DriveServices(DosDrives& drives) : drives_(drives) {}

  // -1 when the first character names a drive the system accepts, 0 otherwise; the current drive is kept.
  std::int16_t DriveIsValid(const std::string& driveText);
  // Measures the drives of these letters all at once, under one deadline, for the answers that follow.
  void MeasureDrives(std::string_view letters);
  // The answer for the drive; an empty text means the default drive.
  VolumeAnswer Answer(const std::string& driveText);

 private:
  DosDrives& drives_;
};

}  // namespace brim
