#pragma once
// The one owner of the settings record on file: one checked load, one checked save.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/Result.h"
#include "core/SettingsRecord.h"
#include "platform/DosDrives.h"
#include "platform/DosFiles.h"

namespace brim {

// The executable that holds the settings record, looked up in the current directory, then as the program's own
// file (the machine's file layer works in the folder so found).
inline constexpr const char* kExeName = "BRIMWARN.EXE";

// What became of a save, in the file layer's words, so that the cause it found is what setup and the command line
// say. Done() when the file holds the new record and pins; otherwise the fault says why not:
//   Unconfirmed  saved all the same, but the disk did not confirm it (the folder's sync after the rename failed)
//   Changed      the record or pins on file are no longer those this session loaded: another save came between
//   ReadOnly     the file may not be written (its mode, its folder)
//   ReadOnlyVolume  the file system that holds it is mounted read-only
//   RootOnly     the file is root's, and this user is not root
//   NoSpace      the disk, the quota or the file size limit is full
//   NotSound     the file is gone or no longer a sound BRIMWARN program
//   Refused      the change would leave the list unsound; the file is untouched
//   LockBusy     another save kept the file's save lock for longer than a save takes
//   Failed       anything else the system reported
// detail holds the system's words for the cause where it gave any.
using SaveOutcome = FileStatus;

// Why a load found no settings: no file under the name, a file that will not open, or one that is not a sound
// BRIMWARN program (not a program of ours, cut short, or holding a record that no writer of ours makes).
enum class ProgramFileFault : std::uint8_t { Missing, Unreadable, NotSound };

// The cause of a failed load, with the file it is about as the user knows it (DosFiles::PathOf), so that every
// message names the file that was read.
struct ProgramFileCause {
  ProgramFileFault fault = ProgramFileFault::Missing;
  std::string path;

  bool operator==(const ProgramFileCause&) const = default;
};

// The settings on file, or why there are none.
using LoadedSettings = Result<SettingsRecord, ProgramFileCause>;

// Whether a load reads the pins' room: always (setup, saves, the install), or only when the record holds a letter
// that a pin can keep (a check, which needs no pins for a list of C: alone).
enum class PinRoom { Read, IfPinnable };

class ProgramFile {
 public:
  explicit ProgramFile(DosFiles& files, std::string fileName = kExeName) : files_(files), fileName_(std::move(fileName)) {}

  // The settings of the file when it is a BRIMWARN program that holds a sound record, else the cause: its settings note stands
  // where the build placed it with the record inside the descriptor, the file is as long as its ELF headers need
  // and no longer than a program can be (settings_area::kLargestProgram), and the record itself is sound. Missing,
  // Unreadable or NotSound (any other file, a directory, a copy cut short) otherwise. The pin area is read with the record (under IfPinnable only
  // for a record with a letter beyond C:, and is empty otherwise: such settings are not for a save); a file whose
  // note has no room for it, or that ends inside it, holds no pins and is sound all the same. Opens the file once.
  LoadedSettings Load(PinRoom pins = PinRoom::Read);
  // The record and the pins' room byte for byte as the file holds them, when Load takes the file and the file holds
  // the whole room (a room that holds no pins comes as it stands too); nothing otherwise. Reads the file once.
  std::optional<std::string> LoadSettingsBytes();
  // Writes next over the record and pins, in one save under the file's save lock, and only while the file is a
  // BRIMWARN program whose record and pin area are still expected (what this session last loaded or saved); the
  // copy made for the save is checked again just before it takes the file's place, and must then be a sound
  // BRIMWARN program. The pin area is written only when it changes. A change that would leave the record unsound
  // (a slot before the first empty one that holds no drive) is Refused before the file is opened.
  SaveOutcome Save(const SettingsRecord& next, const SettingsRecord& expected);

  const std::string& FileName() const { return fileName_; }
  // The file as the user knows it, for messages.
  std::string Path() const { return files_.PathOf(fileName_); }

 private:
  DosFiles& files_;
  std::string fileName_;
};

// The thin routines of the record, each through ProgramFile's checks.
// The settings of the named file, as ProgramFile::Load finds them.
LoadedSettings OpenSettings(DosFiles& files, const std::string& fileName = kExeName);
// The entries of the program file's list, or why there are none.
Result<DriveList, ProgramFileCause> LoadDriveList(DosFiles& files);
// The ten slot texts on file; ten empty slots when the file is not sound.
SlotTexts ReadSettingsSlots(DosFiles& files, const std::string& fileName = kExeName);
// Saves the slots with these pins over onFile, the settings this session last loaded or saved.
SaveOutcome WriteSettingsSlots(DosFiles& files, const std::string& fileName, const SlotTexts& slots,
                               std::span<const LetterPin> pins, const SettingsRecord& onFile);

}  // namespace brim
