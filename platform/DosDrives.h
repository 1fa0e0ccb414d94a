#pragma once
// The DOS drive services: current drive, select drive, and one answer per drive: what the letter stands for and
// what its volume said when it was measured.
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brim {

// What a pin keeps of the volume it was saved for, beside its mount point.
struct VolumeIdentity {
  // The file system's id as statfs gives it (ext4 and btrfs derive it from their UUID); 0: the volume gives none.
  std::uint64_t fileSystemId = 0;
  // Where fileSystemId is 0 (FUSE, NFS): a 64-bit hash of the file-system type, subtype included, and the mount's
  // source as the mount table gives them. Two volumes of one type with one fixed source (s3fs, mergerfs) share
  // it. 0: not known.
  std::uint64_t sourceId = 0;
  bool Known() const { return fileSystemId != 0 || sourceId != 0; }
  bool operator==(const VolumeIdentity&) const = default;
};

// A letter kept for the volume its user chose: the mount point that the letter named when the list was saved and,
// for pins saved since pins knew it, that volume's identity.
struct LetterPin {
  char letter = 'D';
  std::string mountPoint{};
  std::optional<VolumeIdentity> volume = std::nullopt;
};

// A pin the map can honour: a letter D to Z and an absolute mount point other than "/" (which is always C:).
inline bool IsSoundPin(const LetterPin& pin) {
  return pin.letter >= 'D' && pin.letter <= 'Z' && pin.mountPoint.size() > 1 && pin.mountPoint.front() == '/' &&
         pin.mountPoint.find('\0') == std::string::npos;
}

// A volume's device as the mount table gives it (mountinfo's major:minor).
struct DeviceNumber {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  bool operator==(const DeviceNumber&) const = default;
};

// What a drive letter stands for on this machine, as the map gives it without asking any volume.
struct DriveDescription {
  char letter = 'C';
  std::string mountPoint{};  // the pinned one while that is not mounted; empty for a letter that names no volume
  std::string fileSystem{};  // as the mount table names it; empty where the table was not read
  bool pinned = false;     // the letter keeps this mount point by a pin
  bool mounted = true;     // false: a pinned letter whose mount point is not mounted now, or no volume at all
  DeviceNumber device = {};  // the volume's device; zeros where the table was not read
  std::string source{};      // the mount source as the table gives it ("/dev/sda1", "server:/export"); may be empty
};

// How a drive's volume answered. Every state but Measured comes with zero figures.
enum class VolumeState : std::uint8_t {
  NoVolume,     // the letter names no volume
  NotMounted,   // the letter is pinned to a mount point that is not mounted now
  NoAnswer,     // the volume could not answer: statfs failed, it did not answer in time, or it was unmounted since
  NotMeasured,  // the volume could not be asked at all (no process to be had for it)
  Measured,     // the volume gave its figures
  OtherVolume,  // the letter's pinned mount point shows another volume than the one it was pinned for
};

// A volume's figures: space in blocks of blockSize bytes (free is what this user can still fill, total is what df
// calls Used plus that), inodes as df -i counts them (a total of 0: the file system gives no inode figures).
struct VolumeFigures {
  std::uint64_t blockSize = 0;
  std::uint64_t totalBlocks = 0;
  std::uint64_t freeBlocks = 0;
  std::uint64_t totalInodes = 0;
  std::uint64_t freeInodes = 0;
  std::uint64_t sizeBlocks = 0;  // the file system's size as df gives it (f_blocks), root's reserve included

  std::int64_t TotalBytes() const { return Bytes(totalBlocks); }
  std::int64_t FreeBytes() const { return Bytes(freeBlocks); }
  std::int64_t SizeBytes() const { return Bytes(sizeBlocks); }

 private:
  // A product beyond the signed 64-bit range (only from nonsensical figures) is held at its largest value.
  std::int64_t Bytes(std::uint64_t blocks) const {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(blocks, blockSize, &product) ||
        product > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(product);
  }
};

// The one answer for a drive: what it stands for, its state, its figures and what else the measurement saw.
struct VolumeAnswer {
  DriveDescription drive;
  VolumeState state = VolumeState::NoVolume;
  VolumeFigures figures = {};  // zeros unless Measured
  bool readOnly = false;       // the volume is mounted read-only
  bool noLockFolder = false;   // it was asked without a lock folder to keep one stuck process per hung volume
  VolumeIdentity identity = {};  // what a pin of this letter keeps; known once Measured

  bool Measured() const { return state == VolumeState::Measured; }
};

class DosDrives {
 public:
  virtual ~DosDrives() = default;
  // How long a volume may take to answer before it counts as hung (--timeout); 2 s until set. Called before any
  // measurement.
  virtual void SetAnswerTime(std::chrono::seconds answerTime) = 0;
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
  // Asks the volumes of these drives (1 = A) all at once, under one deadline; until the next call, Answer gives
  // each of them from that one question. A drive that names no volume is not asked.
  virtual void MeasureDrives(std::span<const std::uint8_t> drives) = 0;
  // The answer for drive (0 = default, 1 = A); a drive outside the last batch is measured alone.
  virtual VolumeAnswer Answer(std::uint8_t drive) = 0;
  // Every letter that names a volume, in letter order, with what it stands for; touches no volume.
  virtual std::vector<DriveDescription> DriveMap() = 0;
};

}  // namespace brim
