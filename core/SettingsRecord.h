#pragma once
// The drive list, kept as a 30-byte record inside the program's own file, with the letter pins after it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What a BRIMWARN program holds in its settings note: the 30 record bytes and, after them, the room for the
// letter pins. A default value is the record of no file: no file holds it, so no save expecting it applies.
struct SettingsRecord {
  std::string record;   // the 30 record bytes
  // The pins' room as stored (settings_area::kPinAreaSize bytes), or for a check's load as much of its start as
  // decides the pins (PinRoomDecidedBy), which no save takes as what is on file; empty where there is none.
  std::string pinArea;

  // The record of these bytes when it is sound: 30 bytes without a NUL, every slot before the first empty one a
  // letter A to Z and two digits. A pin area with a NUL in it, or shorter than the room without deciding its pins,
  // holds no pins: it is dropped.
  static std::optional<SettingsRecord> Parse(std::string record, std::string pinArea);
  // The entries before the first empty slot.
  DriveList Entries() const;
  // The ten slot texts; ten empty slots for the record of no file.
  SlotTexts Slots() const;
  // The sound pins for letters of the record, in letter order: those the map honours.
  std::vector<LetterPin> Pins() const;
  // What the file holds after these slots and pins are saved over this record. A pin area that holds no pin list
  // is kept as it is while there are no pins to write, so that a file without pins stays byte for byte what it was.
  SettingsRecord With(const SlotTexts& slots, std::span<const LetterPin> pins) const;

  bool operator==(const SettingsRecord&) const = default;
};

// The ten slot texts of a record's 30 bytes; ten empty slots for anything shorter.
SlotTexts SlotsOf(std::string_view record);

}  // namespace brim
