#pragma once
// The DOS drive services on Linux: the mounted volumes as drive letters (see MountTable.h for the rule),
// the current drive as the volume that holds the current directory, free space from statvfs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/DosDrives.h"
#include "platform/linux/MountTable.h"

namespace brim::linuxpc {

// The statvfs figures the free-space call is made of, in units of fragmentSize bytes.
struct VolumeStat {
  std::uint64_t fragmentSize = 0;     // f_frsize
  std::uint64_t blocks = 0;           // f_blocks
  std::uint64_t freeBlocks = 0;       // f_bfree, free for the superuser
  std::uint64_t availableBlocks = 0;  // f_bavail, free for this user
};

// Measures the volume mounted at a path; nothing when the system cannot answer. May block (a hung network mount).
using StatFunction = std::function<std::optional<VolumeStat>(const std::string& mountPoint)>;

// statvfs of mountPoint.
std::optional<VolumeStat> StatVolume(const std::string& mountPoint);

class LinuxVolumes : public DosDrives {
 public:
  // How long a volume has to answer before it counts as hung.
  static constexpr std::chrono::milliseconds kAnswerTime{2000};

  // Reads /proc/self/mountinfo and the current directory once; touches no volume.
  LinuxVolumes();
  explicit LinuxVolumes(std::string mountinfoText, std::string currentDirectory, StatFunction stat = StatVolume,
                        std::chrono::milliseconds answerTime = kAnswerTime);

  std::uint8_t CurrentDrive() override { return current_; }
  void SelectDrive(std::uint8_t drive) override;
  void MeasureDrives(std::span<const std::uint8_t> drives) override;
  // One sector per cluster of f_frsize bytes; free clusters f_bavail, total f_blocks - f_bfree + f_bavail.
  // A known volume that cannot be measured, or does not answer within the answer time, is valid with zeros.
  FreeSpaceFigures FreeSpace(std::uint8_t drive) override;
  std::vector<DriveDescription> DriveMap() override;

 private:
  const Volume* VolumeOfLetter(char letter) const;
  // A fresh recent answer, or a new measurement.
  std::optional<VolumeStat> Measure(const std::string& mountPoint);
  std::optional<VolumeStat> MeasureNow(const std::string& mountPoint);

  std::vector<Volume> volumes_;
  std::uint8_t current_ = 2;  // C
  StatFunction stat_;
  std::chrono::milliseconds answerTime_;
  // Measurements that did not answer in time, by mount point; while one is pending the volume counts as hung
  // and is not asked again, so that a hung volume costs one wait and one stuck thread, not one per call.
  std::map<std::string, std::shared_future<std::optional<VolumeStat>>> unanswered_;
  // The last answer of each mount point and when it came: the check asks for a drive's total and then its free
  // space, and both come from one measurement, so that they agree and a volume costs one thread per check.
  struct RecentAnswer {
    std::chrono::steady_clock::time_point when;
    VolumeStat stat;
  };
  std::map<std::string, RecentAnswer> recent_;
};

}  // namespace brim::linuxpc
