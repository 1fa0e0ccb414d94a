#pragma once
// The DOS drive services: current drive, select drive, free-space figures.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brim {

// How a drive's volume answered the free-space call. Every reply but Measured comes with zero figures.
enum class VolumeReply : std::uint8_t {
  NoVolume,     // the letter names no volume (valid is false)
  NotMounted,   // the letter is pinned to a mount point that is not mounted now (valid is false)
  Measured,     // the volume gave its figures
  NoAnswer,     // the volume could not answer: statvfs failed, it did not answer in time, or it was unmounted since
  NotMeasured,  // the volume could not be asked at all (no process to be had for it)
};

// The answer of the free-space call, widened to 64 bits for modern volumes.
struct FreeSpaceFigures {
  bool valid = false;  // false: the drive is unknown (DOS answers FFFFh sectors per cluster)
  VolumeReply reply = VolumeReply::NoVolume;
  std::uint64_t sectorsPerCluster = 0;
  std::uint64_t bytesPerSector = 0;
  std::uint64_t freeClusters = 0;
  std::uint64_t totalClusters = 0;
  // Inodes as df -i counts them; a total of 0 means the file system gives no inode figures.
  std::uint64_t totalInodes = 0;
  std::uint64_t freeInodes = 0;
  // The volume was asked without a measurement lock: the user has no lock folder that is safe to use, so that
  // every run may leave one more process stuck on it.
  bool noLockFolder = false;
};

// A letter kept for the volume its user chose: the mount point that the letter named when the list was saved.
struct LetterPin {
  char letter = 'D';
  std::string mountPoint;
};

// A pin the map can honour: a letter D to Z and an absolute mount point other than "/" (which is always C:).
inline bool IsSoundPin(const LetterPin& pin) {
  return pin.letter >= 'D' && pin.letter <= 'Z' && pin.mountPoint.size() > 1 && pin.mountPoint.front() == '/' &&
         pin.mountPoint.find('\0') == std::string::npos;
}

// What a drive letter stands for on this machine, for the drive map.
struct DriveDescription {
  char letter = 'C';
  std::string mountPoint;
  std::string fileSystem;
  bool pinned = false;   // the letter keeps this mount point by a pin
  bool mounted = true;   // false: a pinned letter whose mount point is not mounted now
};

class DosDrives {
 public:
  virtual ~DosDrives() = default;
  // Pins letters to the mount points they named when the list was saved; called before any letter is used.
  virtual void TakePins(std::span<const LetterPin> pins) = 0;
  // The current drive, 0 = A.
  virtual std::uint8_t CurrentDrive() = 0;
  // Makes drive (0 = A) current when it exists; otherwise nothing changes.
  virtual void SelectDrive(std::uint8_t drive) = 0;
  // The current drive as the validity test notes it, to be selected back with SelectNotedDrive. A note may stand
  // for "the drive of the current folder" without finding out which drive that is.
  struct NotedDrive {
    bool folders = false;  // true: the current folder's drive, whichever it is
    std::uint8_t drive = 0;
  };
  virtual NotedDrive NoteCurrentDrive() { return {false, CurrentDrive()}; }
  virtual void SelectNotedDrive(NotedDrive noted) { SelectDrive(noted.drive); }
  // Asks these drives (1 = A) for their figures all at once, under one deadline; until the next call, FreeSpace answers each of them from that one answer.
  virtual void MeasureDrives(std::span<const std::uint8_t> drives) = 0;
  // Free-space figures of drive (0 = default, 1 = A); valid is false for an unknown drive.
  virtual FreeSpaceFigures FreeSpace(std::uint8_t drive) = 0;
  // The mount point that drive (1 = A) names, or its pinned one while that is not mounted; empty for no volume.
  virtual std::string MountPointOf(std::uint8_t drive) = 0;
  // Every letter that names a volume, in letter order, with what it stands for; touches no volume.
  virtual std::vector<DriveDescription> DriveMap() = 0;
};

}  // namespace brim
