#pragma once
// The drive list, kept as a 30-byte record inside the program's own file.
#include <array>
#include <cstdint>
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
// Writes the ten slot texts over the record; -1 when the record did not reach the file.
ErrorFlag WriteSettingsSlots(FileServices& files, const std::string& fileName, const SlotTexts& slots);
// True when the file is long enough for the record and every slot before the first empty one is a letter and two digits.
bool SettingsRecordIsSound(FileServices& files, const std::string& fileName);

}  // namespace brim
