#include "core/SettingsRecord.h"

#include <cstring>
#include <span>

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
// the program headers and the settings note's header lie, and the record; two reads, rather than one of everything
// up to the record, since the note's descriptor between them is only fill. A NUL fill shows where a read came back
// short.
struct ProgramBytes {
  std::string head = std::string(settings_area::kFindingBytes, '\0');
  std::string record = std::string(kRecordBytes, '\0');
};

ProgramBytes ReadProgramBytes(FileServices& files, Handle handle, ErrorFlag& error) {
  ProgramBytes bytes;
  files.FileSeek(handle, 0, error);
  if (error == 0) files.FileRead(handle, bytes.head, error);
  if (error == 0) files.FileSeek(handle, SettingsOffset, error);
  if (error == 0) files.FileRead(handle, bytes.record, error);
  return bytes;
}

// The record when the bytes come from a BRIMWARN program whose settings note holds it.
std::optional<std::string_view> ProgramRecord(const ProgramBytes& bytes) {
  const std::span<const std::uint8_t> head(reinterpret_cast<const std::uint8_t*>(bytes.head.data()), bytes.head.size());
  const auto descriptor = settings_area::FindSettingsDescriptor(head);
  const auto begin = static_cast<std::uint64_t>(SettingsOffset);
  if (!descriptor || begin < descriptor->begin || begin + kRecordBytes > descriptor->end) return std::nullopt;
  // A NUL never belongs to a record, so a read that stopped short at the end of the file shows as one.
  if (bytes.record.find('\0') != std::string::npos) return std::nullopt;
  return std::string_view(bytes.record);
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

void OpenSettings(FileServices& files, const std::string& fileName, Handle& handle, std::int32_t offset, ErrorFlag& error) {
  handle = files.FileOpen(fileName);
  files.FileSeek(handle, offset, error);
}

DriveList LoadDriveList(FileServices& files) {
  DriveList list;
  std::string buffer = "   ";
  Handle handle = 0;
  ErrorFlag error = 0;
  OpenSettings(files, kExeName, handle, SettingsOffset, error);
  for (int slot = 0; slot < 10; ++slot) {
    files.FileRead(handle, buffer, error);
    if (buffer[0] == '-') break;
    AddEntry(list, buffer);
  }
  files.FileClose(handle, error);
  return list;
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

void ReadSettingsSlots(FileServices& files, const std::string& fileName, SlotTexts& slots) {
  Handle handle = 0;
  ErrorFlag error = 0;
  OpenSettings(files, fileName, handle, SettingsOffset, error);
  for (std::string& slot : slots) {
    slot = "   ";
    files.FileRead(handle, slot, error);
  }
  files.FileClose(handle, error);
}

ErrorFlag WriteSettingsSlots(FileServices& files, const std::string& fileName, const SlotTexts& slots,
                             const SlotTexts& onFile) {
  ErrorFlag error = 0;
  const Handle handle = files.FileOpen(fileName);
  // Under the lock no other save can come between this look at the file and the replacement made at close.
  files.FileLock(handle, error);
  bool writable = error == 0;
  if (writable) {
    const ProgramBytes bytes = ReadProgramBytes(files, handle, error);
    const auto record = ProgramRecord(bytes);
    // Whatever stands under the name now must still be a BRIMWARN program, and another session's save since this
    // one last read the record must not be overwritten unseen.
    writable = error == 0 && record && *record == Joined(onFile);
  }
  if (writable) files.FileSeek(handle, SettingsOffset, error);
  writable = writable && error == 0;
  for (const std::string& slot : slots) {
    if (!writable) break;
    files.FileWrite(handle, slot, error);
    writable = error == 0;
  }
  // A failed write spoils the whole save at close: the file keeps the old record.
  files.FileClose(handle, error);
  return writable && error == 0 ? 0 : -1;
}

std::optional<std::string> ReadSoundRecord(FileServices& files, const std::string& fileName) {
  ErrorFlag error = 0;
  const Handle handle = files.FileOpen(fileName);
  if (handle == 0) return std::nullopt;
  const ProgramBytes bytes = ReadProgramBytes(files, handle, error);
  const bool readWhole = error == 0;
  files.FileClose(handle, error);
  if (!readWhole) return std::nullopt;
  const auto record = ProgramRecord(bytes);
  if (!record || !RecordIsSound(*record)) return std::nullopt;
  return std::string(*record);
}

std::optional<std::string> ReadProgramRecord(FileServices& files) {
  if (files.FileExists(kExeName) != -1) return std::nullopt;
  return ReadSoundRecord(files, kExeName);
}

bool SettingsRecordIsSound(FileServices& files, const std::string& fileName) {
  return ReadSoundRecord(files, fileName).has_value();
}

}  // namespace brim
