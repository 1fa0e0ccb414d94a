#pragma once
// Drive letters: validity and the size and free space of a drive in bytes.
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
  // Measures the drives of these letters all at once, under one deadline, for the DiskTotal and DiskFree calls that follow.
  void MeasureDrives(std::string_view letters);
  // How the drive's volume answered the last measurement: NoVolume or NotMounted for a letter that names no
  // volume now; asks no volume of its own.
  VolumeReply Reply(const std::string& driveText);
  // Whether the drive's last measurement was made without a measurement lock, for want of a safe lock folder.
  bool NoLockFolder(const std::string& driveText);
  // The mount point that the drive names, or its pinned one while that is not mounted; empty for no volume.
  std::string MountPointOf(const std::string& driveText);
  // The inode figures of the drive's last measurement; a total of 0 when its file system gives none.
  std::uint64_t InodesTotal(const std::string& driveText);
  std::uint64_t InodesFree(const std::string& driveText);
  // Total bytes of the drive; an empty text means the default drive.
  std::int64_t DiskTotal(const std::string& driveText);
  // Free bytes of the drive; an empty text means the default drive.
  std::int64_t DiskFree(const std::string& driveText);

 private:
  DosDrives& drives_;
};

}  // namespace brim
