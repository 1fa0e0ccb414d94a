#include "core/SettingsRecord.h"

#include <algorithm>
#include <climits>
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
// rather than one of everything up to the record, since the note's descriptor between them is only fill. Two
// one-byte reads more tell whether the file is as long as its headers say and no longer than a program can be, so
// that neither a copy cut short nor a file of a gigabyte is ever taken for one.
struct ProgramBytes {
  std::string head;
  std::string settings;       // as much of the record and the pins' room as the file holds
  bool wholeProgram = false;  // as long as its headers need, and no longer than kLargestProgram
};

// The count read at offset into text, resized to it.
void ReadInto(const CopyReader& read, std::uint64_t offset, std::string& text, std::size_t size) {
  text.assign(size, '\0');
  text.resize(read(offset, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
}

bool HasByteAt(const CopyReader& read, std::uint64_t offset) {
  std::uint8_t byte = 0;
  return read(offset, std::span(&byte, 1)) == 1;
}

ProgramBytes ReadProgramBytes(const CopyReader& read) {
  ProgramBytes bytes;
  ReadInto(read, 0, bytes.head, settings_area::kFindingBytes);
  ReadInto(read, SettingsOffset, bytes.settings, kRecordBytes + settings_area::kPinAreaSize);
  const std::span<const std::uint8_t> head(reinterpret_cast<const std::uint8_t*>(bytes.head.data()), bytes.head.size());
  const auto needed = settings_area::NeededLength(head);
  bytes.wholeProgram = needed && *needed <= settings_area::kLargestProgram && HasByteAt(read, *needed - 1) &&
                       !HasByteAt(read, settings_area::kLargestProgram);
  return bytes;
}

// The file behind handle as a reader: the file services' seek and read.
CopyReader ReaderOf(FileServices& files, Handle handle) {
  return [&files, handle](std::uint64_t offset, std::span<std::uint8_t> data) -> std::size_t {
    if (offset > static_cast<std::uint64_t>(INT32_MAX)) return 0;
    ErrorFlag error = 0;
    std::size_t transferred = 0;
    files.FileSeek(handle, static_cast<std::int32_t>(offset), error);
    if (error == 0) files.FileRead(handle, data, transferred, error);
    return error == 0 ? transferred : 0;
  };
}

// The record and the pins' room when the bytes come from a whole BRIMWARN program whose settings note holds the
// record; the room is empty when the descriptor or the file ends before it does.
std::optional<StoredSettings> ProgramSettings(const ProgramBytes& bytes) {
  const std::span<const std::uint8_t> head(reinterpret_cast<const std::uint8_t*>(bytes.head.data()), bytes.head.size());
  const auto descriptor = settings_area::FindSettingsDescriptor(head);
  const auto begin = static_cast<std::uint64_t>(SettingsOffset);
  if (!bytes.wholeProgram) return std::nullopt;
  if (!descriptor || begin < descriptor->begin || begin + kRecordBytes > descriptor->end) return std::nullopt;
  if (bytes.settings.size() < kRecordBytes) return std::nullopt;
  StoredSettings settings{bytes.settings.substr(0, kRecordBytes), bytes.settings.substr(kRecordBytes)};
  // A NUL never belongs to a record or to the pins.
  if (settings.record.find('\0') != std::string::npos) return std::nullopt;
  if (begin + kRecordBytes + settings_area::kPinAreaSize > descriptor->end ||
      settings.pinArea.size() != settings_area::kPinAreaSize || settings.pinArea.find('\0') != std::string::npos)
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
    const auto settings = ProgramSettings(ReadProgramBytes(ReaderOf(files, handle)));
    // Whatever stands under the name now must still be a BRIMWARN program, and another session's save since this
    // one last read the settings must not be overwritten unseen: neither its record nor its pins.
    writable = settings && settings->record == onFile.record && settings->pinArea == onFile.pinArea;
    if (writable) area = AreaToWrite(pins, settings->pinArea);
    // The room is written only when it changes, so that a save without pins changes only the record.
    if (writable && area == settings->pinArea) area.clear();
  }
  if (writable) files.FileSeek(handle, SettingsOffset, error);
  // The file layer checks the copy itself just before it takes the file's place: it must still hold the settings
  // looked at here, and after the writes be a sound BRIMWARN program.
  if (writable && error == 0) files.FileExpect(handle, onFile.record + onFile.pinArea, error);
  if (writable && error == 0) {
    files.FileRequire(handle, settings_area::kLargestProgram, [](const CopyReader& copy) {
      const auto settings = ProgramSettings(ReadProgramBytes(copy));
      return settings && RecordIsSound(settings->record);
    }, error);
  }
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
  const ProgramBytes bytes = ReadProgramBytes(ReaderOf(files, handle));
  files.FileClose(handle, error);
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
