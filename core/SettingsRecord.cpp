#include "core/SettingsRecord.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/LetterPins.h"
#include "core/Program.h"
#include "core/SettingsNote.h"

namespace brim {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsFilledSlot(std::string_view slot) {
  return slot.size() == 3 && slot[0] >= 'A' && slot[0] <= 'Z' && IsDigit(slot[1]) && IsDigit(slot[2]);
}

void AddEntry(DriveList& list, std::string_view slot) {
  DriveEntry& entry = list.Entries[static_cast<std::size_t>(list.Count)];
  entry.Letter = slot[0];
  entry.FlagValue = static_cast<std::int16_t>((slot[1] - '0') * 10 + (slot[2] - '0'));
  ++list.Count;
}

// What start-up needs of a file to tell whether it is a BRIMWARN program: its first bytes, where the ELF header,
// the program headers and the settings note's header lie, and the record with the pins' room after it; two reads,
// rather than one of everything up to the record, since the note's descriptor between them is only fill. A NUL
// fill shows where a read came back short: neither the record nor the pins ever hold one.
struct ProgramBytes {
  std::string head = std::string(settings_area::kFindingBytes, '\0');
  std::string settings = std::string(kRecordBytes + settings_area::kPinAreaSize, '\0');
};

ProgramBytes ReadProgramBytes(FileServices& files, Handle handle, ErrorFlag& error) {
  ProgramBytes bytes;
  files.FileSeek(handle, 0, error);
  if (error == 0) files.FileRead(handle, bytes.head, error);
  if (error == 0) files.FileSeek(handle, SettingsOffset, error);
  if (error == 0) files.FileRead(handle, bytes.settings, error);
  return bytes;
}

// The record and the pins' room when the bytes come from a BRIMWARN program whose settings note holds the record;
// the room is empty when the descriptor or the file ends before it does.
std::optional<StoredSettings> ProgramSettings(const ProgramBytes& bytes) {
  const std::span<const std::uint8_t> head(reinterpret_cast<const std::uint8_t*>(bytes.head.data()), bytes.head.size());
  const auto descriptor = settings_area::FindSettingsDescriptor(head);
  const auto begin = static_cast<std::uint64_t>(SettingsOffset);
  if (!descriptor || begin < descriptor->begin || begin + kRecordBytes > descriptor->end) return std::nullopt;
  StoredSettings settings{bytes.settings.substr(0, kRecordBytes), bytes.settings.substr(kRecordBytes)};
  // A NUL never belongs to a record, so a read that stopped short at the end of the file shows as one.
  if (settings.record.find('\0') != std::string::npos) return std::nullopt;
  if (begin + kRecordBytes + settings_area::kPinAreaSize > descriptor->end ||
      settings.pinArea.find('\0') != std::string::npos)
    settings.pinArea.clear();
  return settings;
}

// The pin area a save writes: the pins in their layout, or the area as it stands while it holds no pin list and
// there is no pin to write (a file without pins stays as it was); nothing where the file has no room.
std::string AreaToWrite(std::span<const LetterPin> pins, const std::string& current) {
  if (current.empty()) return current;
  if (std::none_of(pins.begin(), pins.end(), IsStorablePin) && !HoldsPinList(current)) return current;
  return EncodePins(pins);
}

bool RecordIsSound(std::string_view record) {
  for (std::size_t slot = 0; slot < 10; ++slot) {
    const std::string_view text = record.substr(slot * 3, 3);
    if (text[0] == '-') return true;
    if (!IsFilledSlot(text)) return false;
  }
  return true;
}

std::string Joined(const SlotTexts& slots) {
  std::string text;
  for (const std::string& slot : slots) text += slot;
  return text;
}

}  // namespace

std::optional<DriveList> LoadDriveList(FileServices& files) {
  const std::optional<std::string> record = ReadProgramRecord(files);
  if (!record) return std::nullopt;
  return DriveListOf(*record);
}

DriveList DriveListOf(std::string_view record) {
  DriveList list;
  for (std::size_t slot = 0; slot < 10; ++slot) {
    const std::string_view text = record.substr(slot * 3, 3);
    if (text[0] == '-') break;
    AddEntry(list, text);
  }
  return list;
}

SlotTexts SlotsOf(std::string_view record) {
  SlotTexts slots;
  for (std::size_t slot = 0; slot < slots.size(); ++slot)
    slots[slot] = record.size() >= kRecordBytes ? std::string(record.substr(slot * 3, 3)) : std::string(kEmptySlot);
  return slots;
}

std::vector<LetterPin> PinsOf(const StoredSettings& settings) {
  return PinsOfRecord(settings.record, DecodePins(settings.pinArea));
}

StoredSettings SettingsOnFile(FileServices& files, const std::string& fileName) {
  std::optional<StoredSettings> settings = ReadSoundSettings(files, fileName);
  return settings ? std::move(*settings) : StoredSettings{};
}

StoredSettings SavedSettings(const SlotTexts& slots, std::span<const LetterPin> pins, const StoredSettings& onFile) {
  return StoredSettings{Joined(slots), AreaToWrite(pins, onFile.pinArea)};
}

ErrorFlag WriteSettingsSlots(FileServices& files, const std::string& fileName, const SlotTexts& slots,
                             std::span<const LetterPin> pins, const StoredSettings& onFile) {
  ErrorFlag error = 0;
  const Handle handle = files.FileOpen(fileName);
  // Under the lock no other save can come between this look at the file and the replacement made at close.
  files.FileLock(handle, error);
  bool writable = error == 0;
  std::string area;
  if (writable) {
    const ProgramBytes bytes = ReadProgramBytes(files, handle, error);
    const auto settings = ProgramSettings(bytes);
    // Whatever stands under the name now must still be a BRIMWARN program, and another session's save since this
    // one last read the settings must not be overwritten unseen: neither its record nor its pins.
    writable = error == 0 && settings && settings->record == onFile.record && settings->pinArea == onFile.pinArea;
    if (writable) area = AreaToWrite(pins, settings->pinArea);
    // The room is written only when it changes, so that a save without pins changes only the record.
    if (writable && area == settings->pinArea) area.clear();
  }
  if (writable) files.FileSeek(handle, SettingsOffset, error);
  writable = writable && error == 0;
  for (const std::string& slot : slots) {
    if (!writable) break;
    files.FileWrite(handle, slot, error);
    writable = error == 0;
  }
  // The pins follow the record directly, written through the same handle: both reach the file in the one
  // replacement made at close, or neither does.
  if (writable && !area.empty()) {
    files.FileWrite(handle, area, error);
    writable = error == 0;
  }
  // A failed write spoils the whole save at close: the file keeps the old record and pins.
  files.FileClose(handle, error);
  return writable && error == 0 ? 0 : -1;
}

std::optional<StoredSettings> ReadSoundSettings(FileServices& files, const std::string& fileName) {
  ErrorFlag error = 0;
  const Handle handle = files.FileOpen(fileName);
  if (handle == 0) return std::nullopt;
  const ProgramBytes bytes = ReadProgramBytes(files, handle, error);
  const bool readWhole = error == 0;
  files.FileClose(handle, error);
  if (!readWhole) return std::nullopt;
  std::optional<StoredSettings> settings = ProgramSettings(bytes);
  if (!settings || !RecordIsSound(settings->record)) return std::nullopt;
  return settings;
}

std::optional<StoredSettings> ReadProgramSettings(FileServices& files) {
  if (files.FileExists(kExeName) != -1) return std::nullopt;
  return ReadSoundSettings(files, kExeName);
}

std::optional<std::string> ReadSoundRecord(FileServices& files, const std::string& fileName) {
  std::optional<StoredSettings> settings = ReadSoundSettings(files, fileName);
  if (!settings) return std::nullopt;
  return std::move(settings->record);
}

std::optional<std::string> ReadProgramRecord(FileServices& files) {
  std::optional<StoredSettings> settings = ReadProgramSettings(files);
  if (!settings) return std::nullopt;
  return std::move(settings->record);
}

bool SettingsRecordIsSound(FileServices& files, const std::string& fileName) {
  return ReadSoundSettings(files, fileName).has_value();
}

}  // namespace brim
