#pragma once
// The drive list, kept as a 30-byte record inside the program's own file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dos/FileServices.h"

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

// Opens fileName and moves to offset; handle and error as the file services set them.
void OpenSettings(FileServices& files, const std::string& fileName, Handle& handle, std::int32_t offset, ErrorFlag& error);
// The entries before the first empty slot, in slot order.
DriveList LoadDriveList(FileServices& files);
// All ten slot texts as stored.
void ReadSettingsSlots(FileServices& files, const std::string& fileName, SlotTexts& slots);
// Writes the ten slot texts over the record, under the file's save lock and only while the file is a BRIMWARN
// program whose record is still onFile (what this session last read or wrote), as the copy made for the save shows
// it; the copy must then be a sound BRIMWARN program. -1 when the record was not written.
ErrorFlag WriteSettingsSlots(FileServices& files, const std::string& fileName, const SlotTexts& slots,
                             const SlotTexts& onFile);
// The 30 record bytes of a BRIMWARN program that holds a sound record: its settings note stands where the build
// placed it with the record inside the descriptor, the file is as long as its ELF headers need and no longer than
// a program can be (settings_area::kLargestProgram), and every slot before the first empty one is a letter and two
// digits. Nothing for any other file, missing or short. Opens the file once.
std::optional<std::string> ReadSoundRecord(FileServices& files, const std::string& fileName);
// The record of the program file, BRIMWARN.EXE where the file layer finds it: nothing when that is missing, a
// directory, or not a sound BRIMWARN program.
std::optional<std::string> ReadProgramRecord(FileServices& files);
// True when ReadSoundRecord finds a record.
bool SettingsRecordIsSound(FileServices& files, const std::string& fileName);
// The entries before the first empty slot of a record's 30 bytes, as LoadDriveList reads them.
DriveList DriveListOf(std::string_view record);

}  // namespace brim
