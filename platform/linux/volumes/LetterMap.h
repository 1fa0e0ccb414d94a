#pragma once
// The letter map: the mount table, read when a letter first needs it, the letters it gives with the pins first
// (see AssignLetters), and the current drive. It touches no volume.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/DosDrives.h"
#include "platform/linux/volumes/MountTable.h"
#include "platform/linux/volumes/VolumeMeasurement.h"

namespace brim::linuxpc {

// The text of the mount table in mountinfo's form, read when it is first needed. A reader that takes points (the
// pinned points and the current folder) may leave out the mounts that bear on the letters at none of them
// (ReadLetterTable); one that takes none gives the whole table, whatever the points (a test's text).
class MountTableReader {
 public:
  MountTableReader() = default;
  template <typename Read>
    requires std::is_invocable_r_v<std::string, Read&>
  MountTableReader(Read read)  // NOLINT(google-explicit-constructor): a test's lambda is a reader
      : read_([read = std::move(read)](std::span<const std::string>) mutable { return read(); }), whole_(true) {}
  template <typename Read>
    requires(!std::is_same_v<std::remove_cvref_t<Read>, MountTableReader> && !std::is_invocable_v<Read&> &&
             std::is_invocable_r_v<std::string, Read&, std::span<const std::string>>)
  MountTableReader(Read read) : read_(std::move(read)) {}  // NOLINT(google-explicit-constructor)

  std::string operator()(std::span<const std::string> points) const { return read_(points); }
  // True when the text is the whole table whatever the points.
  bool Whole() const { return whole_; }

 private:
  std::function<std::string(std::span<const std::string>)> read_{};
  bool whole_ = false;
};

class LetterMap {
 public:
  // The table comes from readTable at its first need; C:'s device before that from deviceOf("/"). An empty
  // currentDirectory is the process's own, asked when the table is read.
  LetterMap(MountTableReader readTable, std::string currentDirectory, DeviceFunction deviceOf);

  LetterMap(const LetterMap&) = delete;
  LetterMap& operator=(const LetterMap&) = delete;

  // Reads the mount table and gives the letters, once.
  void ReadTable();
  bool TableRead() const { return tableRead_; }
  // The pins are kept for the map, which is given again with them once the table is read (read again where it
  // was cut down to other points than theirs).
  void TakePins(std::span<const LetterPin> pins);
  std::span<const LetterPin> Pins() const { return pins_; }

  std::uint8_t CurrentDrive();
  void SelectDrive(std::uint8_t drive);
  DosDrives::NotedDrive NoteCurrentDrive() const;
  void SelectNotedDrive(DosDrives::NotedDrive noted);

  // The volumes of the map, C: ("/") first. Their indices hold until Generation changes.
  std::span<const Volume> Volumes() const { return volumes_; }
  // Counts the times the letters were given anew; a measurement of any volume but C: is then out of date.
  unsigned Generation() const { return generation_; }
  // The index in Volumes of the mounted volume of drive (0 = default, 1 = A), or -1; reads the table for any but
  // C:, and C:'s device, without the table, the first time.
  int VolumeOfDrive(std::uint8_t drive);
  // What drive (0 = default, 1 = A) stands for in the map, mounted or not; reads the table for any but C:.
  const Volume* EntryOfDrive(std::uint8_t drive);
  // True while "/" is known only by the device deviceOf gave, with no table since.
  bool RootLookedWithoutTable() const { return rootLooked_ && !tableRead_; }
  // Every letter that names a volume, in letter order, with what it stands for.
  std::vector<DriveDescription> DriveMap();

 private:
  // Reads the table for the pins' points and the current folder.
  void ReadMounts();
  void MapLetters();
  const Volume* EntryOfLetter(char letter) const;

  MountTableReader readTable_{};
  std::string currentDirectory_{};
  bool readCurrentDirectory_ = false;  // the folder is the process's own, asked when the table is read
  // Before the table is read, C: alone, "/", whose device is found when it is first measured; emptied once asked.
  DeviceFunction deviceOf_{};
  bool tableRead_ = false;
  bool rootLooked_ = false;  // "/"'s device is the one deviceOf_ gave
  std::vector<std::string> tablePoints_{};  // the points the table was read for
  std::string mountinfo_{};
  std::vector<Mount> mounts_{};  // views into mountinfo_, parsed once; the pins re-map them
  std::vector<LetterPin> pins_{};
  std::vector<Volume> volumes_{};
  unsigned generation_ = 0;
  std::uint8_t folderDrive_ = 2;          // the current folder's drive, once the table is read
  std::optional<std::uint8_t> selected_{};  // a drive selected since; none: the current folder's drive
};

}  // namespace brim::linuxpc
