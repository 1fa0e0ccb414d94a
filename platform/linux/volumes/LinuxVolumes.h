#pragma once
// The DOS drive services on Linux: the letter map (LetterMap.h: the mount table, the letters, the pins, the
// current drive) and the prober (VolumeProber.h: volumes asked directly or in a child, under one deadline and the
// measurement locks), joined; pinned letters are measured without the table where their points allow.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/DosDrives.h"
#include "platform/linux/volumes/LetterMap.h"
#include "platform/linux/volumes/MeasurementLocks.h"
#include "platform/linux/volumes/MountTable.h"
#include "platform/linux/volumes/VolumeMeasurement.h"
#include "platform/linux/volumes/VolumeProber.h"

namespace brim::linuxpc {

class LinuxVolumes : public DosDrives {
 public:
  // How long a volume has to answer before it counts as hung, until SetAnswerTime says otherwise.
  static constexpr std::chrono::milliseconds kAnswerTime{2000};

  // Reads the current directory; the mount table (ReadLetterTable: listmount and statmount, or
  // /proc/self/mountinfo, see MountListing.h) only when a letter other than C: needs it. Touches no volume.
  LinuxVolumes();
  // The machine as a test gives it: the mount table comes from readTable at its first need, C:'s device before
  // that from deviceOf("/"), a pinned point without the table from walk (each point alone; none: the kernel's
  // cache, else the walk); locks in a folder of the test's own, or none.
  LinuxVolumes(MountTableReader readTable, std::string currentDirectory, DeviceFunction deviceOf, StatFunction stat,
               std::chrono::milliseconds answerTime, MeasurementLocks locks, WalkFunction walk = {});
  // The same with the pinned points looked at all at once by look.
  LinuxVolumes(MountTableReader readTable, std::string currentDirectory, DeviceFunction deviceOf, StatFunction stat,
               std::chrono::milliseconds answerTime, MeasurementLocks locks, PointsLook look);
  // The same with the table's text at hand, read at once (C:'s device as that table gives it), and no locks.
  explicit LinuxVolumes(std::string mountinfoText, std::string currentDirectory, StatFunction stat = StatVolume,
                        std::chrono::milliseconds answerTime = kAnswerTime);

  LinuxVolumes(const LinuxVolumes&) = delete;
  LinuxVolumes& operator=(const LinuxVolumes&) = delete;

  void SetAnswerTime(std::chrono::seconds answerTime) override { prober_.SetAnswerTime(answerTime); }
  // The map is given again with the pins first (see AssignLetters), once the table is read.
  void TakePins(std::span<const LetterPin> pins) override { map_.TakePins(pins); }
  std::uint8_t CurrentDrive() override { return map_.CurrentDrive(); }
  void SelectDrive(std::uint8_t drive) override { map_.SelectDrive(drive); }
  NotedDrive NoteCurrentDrive() override { return map_.NoteCurrentDrive(); }
  void SelectNotedDrive(NotedDrive noted) override { map_.SelectNotedDrive(noted); }
  // A volume on a block device is asked directly; any other in a child process, all under one deadline. A
  // volume whose lock another run holds gets no child: a young lock is waited for, an old one is no answer.
  void MeasureDrives(std::span<const std::uint8_t> drives) override;
  // Blocks of f_frsize bytes; free f_bavail, total f_blocks - f_bfree + f_bavail, size f_blocks; inodes f_files
  // and f_ffree. A known volume that cannot be measured, does not answer within the answer time or is no longer
  // mounted at its mount point answers with zeros and says why. A drive outside the last batch is measured
  // alone. A pinned letter whose mount point is not mounted says so (NotMounted), one that shows another volume
  // than its pin keeps says that (OtherVolume).
  VolumeAnswer Answer(std::uint8_t drive) override;
  std::vector<DriveDescription> DriveMap() override { return map_.DriveMap(); }

 private:
  // The measurements of the map's volumes, those of all but C: dropped whenever the letters were given anew.
  std::vector<Measurement>& Measurements();
  // Measures the batch without the table when every drive is C: or pinned, and keeps the pinned answers in
  // untabled_; false, with nothing kept, when the table is needed.
  bool MeasureWithoutTable(std::span<const std::uint8_t> drives);
  // Measures these volumes of the map (indices) at once and keeps their answers.
  void Measure(std::span<const int> wanted);

  LetterMap map_;
  VolumeProber prober_;
  PointsLook look_{};
  std::vector<Measurement> measured_{};  // by index in the map's volumes
  unsigned measuredGeneration_ = 0;    // the map's generation that measured_ belongs to
  // The pinned letters of the last batch, when it was measured without the table.
  std::vector<VolumeAnswer> untabled_{};
};

}  // namespace brim::linuxpc
