#pragma once
// The drive list, kept as a 30-byte record inside the program's own file, with the letter pins after it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/FileServices.h"
#include "platform/DosDrives.h"

namespace brim {

inline constexpr std::int32_t SettingsOffset = 44486;
inline constexpr std::size_t kRecordBytes = 30;
inline constexpr std::string_view DefaultRecordText = "C95-00-00-00-00-00-00-00-00-00";
inline constexpr std::string_view kEmptySlot = "-00";

struct DriveEntry {
  char Letter = ' ';
  std::int16_t FlagValue = 0;
};

struct DriveList {
  std::array<DriveEntry, 10> Entries{};
  std::int16_t Count = 0;
};

// The ten slot texts, slot 1 first, each three characters.
using SlotTexts = std::array<std::string, 10>;

// What a BRIMWARN program holds in its settings note: the record and, after it, the room for the letter pins.
struct StoredSettings {
  std::string record;   // the 30 record bytes; empty when the file was not a sound BRIMWARN program
  std::string pinArea;  // the pins' room as stored (settings_area::kPinAreaSize bytes); empty where there is none
};

// The one checked reader of the settings: those of a BRIMWARN program that holds a sound record (its settings note
// stands where the build placed it with the record inside the descriptor, the file is as long as its ELF headers
// need and no longer than a program can be (settings_area::kLargestProgram), and every slot before the first empty
// one is a letter and two digits). Nothing for any other file, missing or short. The pin area is read with the
// record; a file whose note has no room for it, or that ends inside it, holds no pins and is sound all the same.
// Reads the file once.
std::optional<StoredSettings> ReadSoundSettings(FileServices& files, const std::string& fileName);
// The settings of the program file, BRIMWARN.EXE where the file layer finds it: nothing when that is missing, a
// directory, or not a sound BRIMWARN program.
std::optional<StoredSettings> ReadProgramSettings(FileServices& files);
// The record of ReadSoundSettings.
std::optional<std::string> ReadSoundRecord(FileServices& files, const std::string& fileName);
// The record of ReadProgramSettings.
std::optional<std::string> ReadProgramRecord(FileServices& files);
// True when ReadSoundSettings finds settings.
bool SettingsRecordIsSound(FileServices& files, const std::string& fileName);
// The entries of the program file's list; nothing when it is not sound.
std::optional<DriveList> LoadDriveList(FileServices& files);
// The entries before the first empty slot of a record's 30 bytes.
DriveList DriveListOf(std::string_view record);
// The ten slot texts of a record's 30 bytes; ten empty slots for anything shorter.
SlotTexts SlotsOf(std::string_view record);
// The sound pins that the settings hold for letters of their record, in letter order: those the map honours.
std::vector<LetterPin> PinsOf(const StoredSettings& settings);
// The settings as ReadSoundSettings found them, or the settings of no file (which no save matches).
StoredSettings SettingsOnFile(FileServices& files, const std::string& fileName);
// Writes the ten slot texts over the record and these pins after it, in one save under the file's save lock, and
// only while the file is a BRIMWARN program whose record and pin area are still onFile (what this session last
// read or wrote), as the copy made for the save shows them; the copy must then be a sound BRIMWARN program. -1 when
// nothing was written. A pin area that holds no pin list is left as it is while there are
// no pins to write, so that a file without pins stays byte for byte what it was.
ErrorFlag WriteSettingsSlots(FileServices& files, const std::string& fileName, const SlotTexts& slots,
                             std::span<const LetterPin> pins, const StoredSettings& onFile);
// What onFile becomes after a save of these slots and pins succeeded: the record and pin area now on file.
StoredSettings SavedSettings(const SlotTexts& slots, std::span<const LetterPin> pins, const StoredSettings& onFile);

}  // namespace brim
