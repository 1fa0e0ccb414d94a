#pragma once
// The DOS drive services on Linux: the mounted volumes as drive letters (see MountTable.h for the rule),
// the current drive as the volume that holds the current directory, free space from statvfs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/DosDrives.h"
#include "platform/linux/volumes/MeasurementLocks.h"
#include "platform/linux/volumes/MountTable.h"
#include "platform/linux/volumes/VolumeMeasurement.h"

namespace brim::linuxpc {

// The text of /proc/self/mountinfo, read when it is first needed.
using MountTableReader = std::function<std::string()>;

class LinuxVolumes : public DosDrives {
 public:
  // How long a volume has to answer before it counts as hung.
  static constexpr std::chrono::milliseconds kAnswerTime{2000};

  // Reads the current directory; the mount table only when a letter other than C: needs it. Touches no volume.
  LinuxVolumes();
  // The machine as a test gives it: the mount table comes from readTable at its first need, C:'s device before
  // that from deviceOf("/"), a pinned point without the table from walk; locks in a folder of the test's own, or
  // none.
  LinuxVolumes(MountTableReader readTable, std::string currentDirectory, DeviceFunction deviceOf, StatFunction stat,
               std::chrono::milliseconds answerTime, MeasurementLocks locks, WalkFunction walk = WalkToVolume);
  // The same with the table's text at hand, read at once (C:'s device as that table gives it), and no locks.
  explicit LinuxVolumes(std::string mountinfoText, std::string currentDirectory, StatFunction stat = StatVolume,
                        std::chrono::milliseconds answerTime = kAnswerTime);

  LinuxVolumes(const LinuxVolumes&) = delete;
  LinuxVolumes& operator=(const LinuxVolumes&) = delete;

  // The map is given again with the pins first (see AssignLetters), once the table is read.
  void TakePins(std::span<const LetterPin> pins) override;
  std::uint8_t CurrentDrive() override;
  void SelectDrive(std::uint8_t drive) override;
  NotedDrive NoteCurrentDrive() override;
  void SelectNotedDrive(NotedDrive noted) override;
  // A volume on a block device is asked directly; any other in a child process, all under one deadline. A
  // volume whose lock another run holds gets no child: a young lock is waited for, an old one is no answer.
  void MeasureDrives(std::span<const std::uint8_t> drives) override;
  // Blocks of f_frsize bytes; free f_bavail, total f_blocks - f_bfree + f_bavail; inodes f_files and f_ffree.
  // A known volume that cannot be measured, does not answer within the answer time or is no longer mounted at
  // its mount point answers with zeros and says why. A drive outside the last batch is measured alone. A pinned
  // letter whose mount point is not mounted says so (NotMounted).
  VolumeAnswer Answer(std::uint8_t drive) override;
  std::vector<DriveDescription> DriveMap() override;

 private:
  // Reads the mount table and gives the letters, once.
  void ReadTable();
  // Gives the letters from mounts_ and the pins, and finds the current folder's drive.
  void MapLetters();
  // The index in volumes_ of the mounted volume of drive (0 = default, 1 = A), or -1.
  int VolumeOfDrive(std::uint8_t drive);
  // The mounted volume of a letter, or nothing.
  const Volume* VolumeOfLetter(char letter) const;
  // What the letter stands for in the map, mounted or not, or nothing.
  const Volume* EntryOfLetter(char letter) const;
  // What drive (0 = default, 1 = A) stands for in the map, mounted or not; reads the table for any but C:.
  const Volume* EntryOfDrive(std::uint8_t drive);
  // Measures the batch without the table when every drive is C: or pinned, and keeps the pinned answers in
  // untabled_; false, with nothing kept, when the table is needed.
  bool MeasureWithoutTable(std::span<const std::uint8_t> drives);
  // Measures these volumes (indices in volumes_) at once and keeps their answers.
  void Measure(std::span<const int> wanted);
  // Asks a volume that cannot hang, here, for its figures as long as its mount point still holds it.
  std::optional<VolumeStat> AskHere(int volume);
  // Whether a child asking this volume was abandoned and has not ended yet.
  bool StillHung(int volume) const;
  // Starts a child for the volume, handing it the look's lock; a refused one leaves the volume not measured.
  void StartChild(int volume, LockLook look);

  MountTableReader readTable_;
  std::string currentDirectory_;
  bool readCurrentDirectory_ = false;  // the folder is the process's own, asked when the table is read
  // Before the table is read, C: alone, "/", whose device is found when it is first measured; emptied once asked.
  DeviceFunction deviceOf_;
  bool tableRead_ = false;
  // "/" whose device deviceOf_ gave before any table: asked for its figures alone, through rootSpace_ where set.
  bool rootLooked_ = false;
  StatFunction rootSpace_;
  std::string mountinfo_;
  std::vector<Mount> mounts_;  // views into mountinfo_, parsed once; the pins re-map them
  std::vector<LetterPin> pins_;
  std::vector<Volume> volumes_;
  std::uint8_t folderDrive_ = 2;          // the current folder's drive, once the table is read
  std::optional<std::uint8_t> selected_;  // a drive selected since; none: the current folder's drive
  StatFunction stat_;
  std::chrono::milliseconds answerTime_;
  MeasurementLocks locks_;
  // The answer of the last measurement of each volume; nothing inside means zeros, for the reason in reply.
  struct Measurement {
    bool taken = false;
    std::optional<VolumeStat> stat;
    VolumeState reply = VolumeState::NoAnswer;
    bool noLockFolder = false;  // asked without a lock: the user has no lock folder that is safe to use
  };
  std::vector<Measurement> measured_;
  // The pinned letters of the last batch, when it was measured without the table.
  std::vector<VolumeAnswer> untabled_;
  WalkFunction walk_;
  // Children not reaped yet: a hung one keeps its volume from being asked again (one stuck child per volume,
  // not one per check); each is reaped at the next measurement after it ends.
  struct Child {
    int volume = 0;          // in volumes_, during the measurement that started it
    std::string mountPoint;  // what it asks
    bool hung = false;
    MeasuringChild process;
    VolumeLock lock;  // this process's copy of the child's lock, until the answer is in (then the file goes)
  };
  std::vector<Child> children_;
};

}  // namespace brim::linuxpc
