#pragma once
// A stand-in BRIMWARN.EXE for tests on the fake machine: a file long enough for the record, filled with a
// pattern so that a test can see that every byte outside the record stays as it was.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/SettingsRecord.h"
#include "platform/Keys.h"
#include "platform/fake/FakeMachine.h"

namespace brim::testing {

inline constexpr std::size_t kFakeExeSize = 50000;

inline std::vector<std::uint8_t> FakeExeBytes(std::string_view record = DefaultRecordText) {
  std::vector<std::uint8_t> bytes(kFakeExeSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  for (std::size_t i = 0; i < record.size(); ++i)
    bytes[static_cast<std::size_t>(SettingsOffset) + i] = static_cast<std::uint8_t>(record[i]);
  return bytes;
}

// Puts BRIMWARN.EXE with this record into the machine's in-memory files.
inline void InstallExe(fake::FakeMachine& machine, std::string_view record = DefaultRecordText) {
  machine.memoryFiles.entries["BRIMWARN.EXE"].bytes = FakeExeBytes(record);
}

// The 30 record bytes of the machine's BRIMWARN.EXE as text.
inline std::string StoredRecord(const fake::FakeMachine& machine) {
  const auto& bytes = machine.memoryFiles.entries.at("BRIMWARN.EXE").bytes;
  return std::string(bytes.begin() + SettingsOffset, bytes.begin() + SettingsOffset + static_cast<std::ptrdiff_t>(kRecordBytes));
}

// True when every byte outside the record is still the pattern and the size is unchanged.
inline bool OutsideRecordUnchanged(const fake::FakeMachine& machine) {
  const auto& bytes = machine.memoryFiles.entries.at("BRIMWARN.EXE").bytes;
  const auto pristine = FakeExeBytes();
  if (bytes.size() != pristine.size()) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool inRecord = i >= static_cast<std::size_t>(SettingsOffset) && i < static_cast<std::size_t>(SettingsOffset) + kRecordBytes;
    if (!inRecord && bytes[i] != pristine[i]) return false;
  }
  return true;
}

// Queues keys: each string is one KeyString.
inline void QueueKeys(fake::FakeMachine& machine, std::initializer_list<std::string> keys) {
  for (const auto& k : keys) machine.console.keys.push_back(k);
}

// An extended key with a scan code that the keyboard contract does not name, such as an Alt combination.
inline std::string Extended(std::uint8_t scanCode) { return ExtendedKey(static_cast<ScanCode>(scanCode)); }

// The keys the menus and dialogs act on.
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1B";
inline const std::string kUp = ExtendedKey(ScanCode::Up);
inline const std::string kDown = ExtendedKey(ScanCode::Down);
inline const std::string kLeft = ExtendedKey(ScanCode::Left);
inline const std::string kRight = ExtendedKey(ScanCode::Right);
inline const std::string kHome = ExtendedKey(ScanCode::Home);
inline const std::string kEnd = ExtendedKey(ScanCode::End);

}  // namespace brim::testing
