/*
 * Turns the 30 stored bytes and their pin area into a drive list and back. Parse is the gate: an
 * unsound record is refused outright, while a doubtful pin area is merely dropped. The readers
 * afterwards check only the length and rely on Parse for the content. With builds a new value from
 * edited slots and pins, leaves this one unchanged and does not run Parse on the result.
 */
#include "core/SettingsRecord.h"

#include <algorithm>

#include "core/LetterPins.h"
#include "core/SettingsNote.h"

namespace brim {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsFilledSlot(std::string_view slot) {
  return slot.size() == 3 && slot[0] >= 'A' && slot[0] <= 'Z' && IsDigit(slot[1]) && IsDigit(slot[2]);
}

// Needs all 30 bytes, so Parse tests the size before calling it. The first dash ends the check:
// what follows it, in that slot or later ones, is not looked at.
bool RecordIsSound(std::string_view record) {
  for (std::size_t slot = 0; slot < 10; ++slot) {
    const std::string_view text = record.substr(slot * 3, 3);
    if (text[0] == '-') return true;
    if (!IsFilledSlot(text)) return false;
  }
  return true;
}

// Lengths are not checked here. A text that is not three characters long would shift every slot
// after it.
std::string Joined(const SlotTexts& slots) {
  std::string text;
  for (const std::string& slot : slots) text += slot;
  return text;
}

}  // namespace

std::optional<SettingsRecord> SettingsRecord::Parse(std::string record, std::string pinArea) {
  // A NUL never belongs to a record or to the pins.
  if (record.size() != kRecordBytes || record.find('\0') != std::string::npos || !RecordIsSound(record))
    return std::nullopt;
  const bool whole = pinArea.empty() || pinArea.size() == settings_area::kPinAreaSize ||
                     (pinArea.size() < settings_area::kPinAreaSize && PinRoomDecidedBy(pinArea));
  if (!whole || pinArea.find('\0') != std::string::npos) pinArea.clear();
  return SettingsRecord{std::move(record), std::move(pinArea)};
}

DriveList SettingsRecord::Entries() const {
  DriveList list;
  if (record.size() < kRecordBytes) return list;
  for (std::size_t slot = 0; slot < 10; ++slot) {
    const std::string_view text = std::string_view(record).substr(slot * 3, 3);
    if (text[0] == '-') break;
    DriveEntry& entry = list.Entries[static_cast<std::size_t>(list.Count)];
    entry.Letter = text[0];
    // "C95" gives 9 * 10 + 5 = 95; two digits keep the value within 0 to 99.
    entry.FlagValue = static_cast<std::int16_t>((text[1] - '0') * 10 + (text[2] - '0'));
    ++list.Count;
  }
  return list;
}

SlotTexts SettingsRecord::Slots() const { return SlotsOf(record); }

std::vector<LetterPin> SettingsRecord::Pins() const { return PinsOfRecord(record, DecodePins(pinArea)); }

SettingsRecord SettingsRecord::With(const SlotTexts& slots, std::span<const LetterPin> pins) const {
  // Nothing is written where the file has no room for pins.
  std::string area = pinArea;
  // An area that already holds a list is encoded again even when no pin is storable, otherwise
  // pins the user removed would stay in it.
  if (!area.empty() && (std::any_of(pins.begin(), pins.end(), IsStorablePin) || HoldsPinList(area)))
    area = EncodePins(pins);
  return SettingsRecord{Joined(slots), std::move(area)};
}

SlotTexts SlotsOf(std::string_view record) {
  SlotTexts slots;
  for (std::size_t slot = 0; slot < slots.size(); ++slot)
    slots[slot] = record.size() >= kRecordBytes ? std::string(record.substr(slot * 3, 3)) : std::string(kEmptySlot);
  return slots;
}

}  // namespace brim
