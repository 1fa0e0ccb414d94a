#include "core/SettingsRecord.h"

#include <climits>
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
// up to the record, since the note's descriptor between them is only fill. Two one-byte reads more tell whether the
// file is as long as its headers say and no longer than a program can be, so that neither a copy cut short nor a
// file of a gigabyte is ever taken for one.
struct ProgramBytes {
  std::string head;
  std::string record;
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
  ReadInto(read, SettingsOffset, bytes.record, kRecordBytes);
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

// The record when the bytes come from a whole BRIMWARN program whose settings note holds it.
std::optional<std::string_view> ProgramRecord(const ProgramBytes& bytes) {
  const std::span<const std::uint8_t> head(reinterpret_cast<const std::uint8_t*>(bytes.head.data()), bytes.head.size());
  const auto descriptor = settings_area::FindSettingsDescriptor(head);
  const auto begin = static_cast<std::uint64_t>(SettingsOffset);
  if (!bytes.wholeProgram) return std::nullopt;
  if (!descriptor || begin < descriptor->begin || begin + kRecordBytes > descriptor->end) return std::nullopt;
  // A NUL never belongs to a record.
  if (bytes.record.size() != kRecordBytes || bytes.record.find('\0') != std::string::npos) return std::nullopt;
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
  // Whatever stands under the name now must still be a BRIMWARN program: nothing else is ever copied.
  bool writable = error == 0 && ProgramRecord(ReadProgramBytes(ReaderOf(files, handle))).has_value();
  // The file layer checks the copy itself just before it takes the file's place: it must hold the record that this
  // session last read or wrote (another session's save since is never overwritten unseen), and after the writes be a
  // sound BRIMWARN program.
  if (writable) files.FileSeek(handle, SettingsOffset, error);
  if (writable && error == 0) files.FileExpect(handle, Joined(onFile), error);
  if (writable && error == 0) {
    files.FileRequire(handle, settings_area::kLargestProgram, [](const CopyReader& copy) {
      const ProgramBytes bytes = ReadProgramBytes(copy);
      const auto record = ProgramRecord(bytes);
      return record && RecordIsSound(*record);
    }, error);
  }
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
  const ProgramBytes bytes = ReadProgramBytes(ReaderOf(files, handle));
  files.FileClose(handle, error);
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
