#pragma once
// The DOS drive services on Linux: the mounted volumes as drive letters (see MountTable.h for the rule),
// the current drive as the volume that holds the current directory, free space from statvfs.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/DosDrives.h"
#include "platform/linux/MountTable.h"
#include "platform/linux/VolumeMeasurement.h"

namespace brim::linuxpc {

class LinuxVolumes : public DosDrives {
 public:
  // How long a volume has to answer before it counts as hung.
  static constexpr std::chrono::milliseconds kAnswerTime{2000};

  // Reads /proc/self/mountinfo and the current directory once; touches no volume.
  LinuxVolumes();
  explicit LinuxVolumes(std::string mountinfoText, std::string currentDirectory, StatFunction stat = StatVolume,
                        std::chrono::milliseconds answerTime = kAnswerTime);

  LinuxVolumes(const LinuxVolumes&) = delete;
  LinuxVolumes& operator=(const LinuxVolumes&) = delete;

  // The map is given again with the pins first (see AssignLetters).
  void TakePins(std::span<const LetterPin> pins) override;
  std::uint8_t CurrentDrive() override { return current_; }
  void SelectDrive(std::uint8_t drive) override;
  // A volume on a block device is asked directly; any other in a child process, all under one deadline.
  void MeasureDrives(std::span<const std::uint8_t> drives) override;
  // One sector per cluster of f_frsize bytes; free clusters f_bavail, total f_blocks - f_bfree + f_bavail; inodes
  // f_files and f_ffree.
  // A known volume that cannot be measured, does not answer within the answer time or is no longer mounted at
  // its mount point is valid with zeros. A drive outside the last batch is measured alone. A pinned letter whose
  // mount point is not mounted is not valid, and says so (NotMounted).
  FreeSpaceFigures FreeSpace(std::uint8_t drive) override;
  std::string MountPointOf(std::uint8_t drive) override;
  std::vector<DriveDescription> DriveMap() override;

 private:
  // Gives the letters from the mount table and the pins, and finds the current drive.
  void MapLetters();
  // The index in volumes_ of the mounted volume of drive (0 = default, 1 = A), or -1.
  int VolumeOfDrive(std::uint8_t drive) const;
  // The mounted volume of a letter, or nothing.
  const Volume* VolumeOfLetter(char letter) const;
  // What the letter stands for in the map, mounted or not, or nothing.
  const Volume* EntryOfLetter(char letter) const;
  // Measures these volumes (indices in volumes_) at once and keeps their answers.
  void Measure(std::span<const int> wanted);
  // Whether a child asking this volume was abandoned and has not ended yet.
  bool StillHung(int volume) const;

  std::string mountinfo_;
  std::string currentDirectory_;
  std::vector<LetterPin> pins_;
  std::vector<Volume> volumes_;
  std::uint8_t current_ = 2;  // C
  StatFunction stat_;
  std::chrono::milliseconds answerTime_;
  // The answer of the last measurement of each volume; nothing inside means zeros.
  struct Measurement {
    bool taken = false;
    std::optional<VolumeStat> stat;
  };
  std::vector<Measurement> measured_;
  // Children not reaped yet: a hung one keeps its volume from being asked again (one stuck child per volume,
  // not one per check); each is reaped at the next measurement after it ends.
  struct Child {
    int volume = 0;
    bool hung = false;
    MeasuringChild process;
  };
  std::vector<Child> children_;
};

}  // namespace brim::linuxpc
