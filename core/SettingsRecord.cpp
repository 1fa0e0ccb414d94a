#include "core/SettingsRecord.h"

namespace brim {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsFilledSlot(std::string_view slot) {
  return slot.size() == 3 && slot[0] >= 'A' && slot[0] <= 'Z' && IsDigit(slot[1]) && IsDigit(slot[2]);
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
  OpenSettings(files, "BRIMWARN.EXE", handle, SettingsOffset, error);
  for (int slot = 0; slot < 10; ++slot) {
    files.FileRead(handle, buffer, error);
    if (buffer[0] == '-') break;
    DriveEntry& entry = list.Entries[static_cast<std::size_t>(list.Count)];
    entry.Letter = buffer[0];
    entry.FlagValue = static_cast<std::int16_t>((buffer[1] - '0') * 10 + (buffer[2] - '0'));
    ++list.Count;
  }
  files.FileClose(handle, error);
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

ErrorFlag WriteSettingsSlots(FileServices& files, const std::string& fileName, const SlotTexts& slots) {
  Handle handle = 0;
  ErrorFlag error = 0;
  ErrorFlag failed = 0;
  OpenSettings(files, fileName, handle, SettingsOffset, error);
  if (error != 0) failed = -1;
  for (const std::string& slot : slots) {
    files.FileWrite(handle, slot, error);
    if (error != 0) failed = -1;
  }
  files.FileClose(handle, error);
  if (error != 0) failed = -1;
  return failed;
}

bool SettingsRecordIsSound(FileServices& files, const std::string& fileName) {
  Handle handle = 0;
  ErrorFlag error = 0;
  OpenSettings(files, fileName, handle, SettingsOffset, error);
  if (handle == 0 || error != 0) {
    files.FileClose(handle, error);
    return false;
  }
  // A NUL never belongs to a record, so a read that stops short at the end of the file shows as one.
  std::string record(kRecordBytes, '\0');
  files.FileRead(handle, record, error);
  const bool readWhole = error == 0 && record.find('\0') == std::string::npos;
  files.FileClose(handle, error);
  if (!readWhole) return false;
  for (std::size_t slot = 0; slot < 10; ++slot) {
    const std::string_view text = std::string_view(record).substr(slot * 3, 3);
    if (text[0] == '-') return true;
    if (!IsFilledSlot(text)) return false;
  }
  return true;
}

}  // namespace brim
