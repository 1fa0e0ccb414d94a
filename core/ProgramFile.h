#pragma once
// The one owner of the settings record on file: one checked load, one checked save.
#include <optional>
#include <span>
#include <string>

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
//   ReadOnly     the file may not be written (its mode, its folder, a read-only mount)
//   NoSpace      the disk, the quota or the file size limit is full
//   NotSound     the file is gone or no longer a sound BRIMWARN program
//   LockBusy     another save kept the file's save lock for longer than a save takes
//   Failed       anything else the system reported
// detail holds the system's words for the cause where it gave any.
using SaveOutcome = FileStatus;

// Whether a load reads the pins' room: always (setup, saves, the install), or only when the record holds a letter
// that a pin can keep (a check, which needs no pins for a list of C: alone).
enum class PinRoom { Read, IfPinnable };

class ProgramFile {
 public:
  explicit ProgramFile(DosFiles& files, std::string fileName = kExeName) : files_(files), fileName_(std::move(fileName)) {}

  // The settings of the file when it is a BRIMWARN program that holds a sound record: its settings note stands
  // where the build placed it with the record inside the descriptor, the file is as long as its ELF headers need
  // and no longer than a program can be (settings_area::kLargestProgram), and the record itself is sound. Nothing
  // for any other file, missing, a directory or short. The pin area is read with the record (under IfPinnable only
  // for a record with a letter beyond C:, and is empty otherwise: such settings are not for a save); a file whose
  // note has no room for it, or that ends inside it, holds no pins and is sound all the same. Opens the file once.
  std::optional<SettingsRecord> Load(PinRoom pins = PinRoom::Read);
  // The record and the pins' room byte for byte as the file holds them, when Load takes the file and the file holds
  // the whole room (a room that holds no pins comes as it stands too); nothing otherwise. Reads the file once.
  std::optional<std::string> LoadSettingsBytes();
  // Writes next over the record and pins, in one save under the file's save lock, and only while the file is a
  // BRIMWARN program whose record and pin area are still expected (what this session last loaded or saved); the
  // copy made for the save is checked again just before it takes the file's place, and must then be a sound
  // BRIMWARN program. The pin area is written only when it changes.
  SaveOutcome Save(const SettingsRecord& next, const SettingsRecord& expected);

  const std::string& FileName() const { return fileName_; }

 private:
  DosFiles& files_;
  std::string fileName_;
};

// The thin routines of the record, each through ProgramFile's checks.
// The settings of the named file, as ProgramFile::Load finds them.
std::optional<SettingsRecord> OpenSettings(DosFiles& files, const std::string& fileName = kExeName);
// The entries of the program file's list; nothing when it is not sound.
std::optional<DriveList> LoadDriveList(DosFiles& files);
// The ten slot texts on file; ten empty slots when the file is not sound.
SlotTexts ReadSettingsSlots(DosFiles& files, const std::string& fileName = kExeName);
// Saves the slots with these pins over onFile, the settings this session last loaded or saved.
SaveOutcome WriteSettingsSlots(DosFiles& files, const std::string& fileName, const SlotTexts& slots,
                               std::span<const LetterPin> pins, const SettingsRecord& onFile);

}  // namespace brim
