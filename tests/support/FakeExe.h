#pragma once
// A stand-in BRIMWARN.EXE for tests on the fake machine: the smallest BRIMWARN program that start-up accepts
// (an ELF header, one note segment holding the settings note, the record inside its descriptor), every other byte
// a pattern, so that a test can see that every byte outside the record stays as it was.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Program.h"
#include "core/SettingsNote.h"
#include "core/SettingsRecord.h"
#include "platform/fake/FakeMachine.h"

namespace brim::testing {

// Room for the whole settings note, as in the built program.
inline constexpr std::size_t kFakeExeSize = 70000;
// Where the letter pins' room begins: right after the record.
inline constexpr std::size_t kPinAreaBegin = static_cast<std::size_t>(SettingsOffset) + kRecordBytes;

inline void PutLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The pattern with the ELF header, program header and note header of a BRIMWARN program, and no record yet.
inline std::vector<std::uint8_t> FakeProgramBytes() {
  namespace layout = settings_area;
  std::vector<std::uint8_t> bytes(kFakeExeSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  constexpr std::size_t kProgramHeaders = 64;
  constexpr std::size_t kNote = kProgramHeaders + 56;
  const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  std::copy(std::begin(ident), std::end(ident), bytes.begin());
  PutLittleEndian(bytes, 0x20, kProgramHeaders, 8);  // e_phoff
  PutLittleEndian(bytes, 0x28, 0, 8);                // e_shoff: no section headers
  PutLittleEndian(bytes, 0x36, 56, 2);               // e_phentsize
  PutLittleEndian(bytes, 0x38, 1, 2);                // e_phnum
  PutLittleEndian(bytes, kProgramHeaders + 0x00, 4, 4);  // PT_NOTE
  PutLittleEndian(bytes, kProgramHeaders + 0x08, kNote, 8);
  PutLittleEndian(bytes, kProgramHeaders + 0x20, layout::kHeaderSize + layout::kPaddedNameSize + layout::kDescriptorSize, 8);
  PutLittleEndian(bytes, kProgramHeaders + 0x30, 4, 8);
  PutLittleEndian(bytes, kNote + 0, layout::kNoteName.size() + 1, 4);
  PutLittleEndian(bytes, kNote + 4, layout::kDescriptorSize, 4);
  PutLittleEndian(bytes, kNote + 8, layout::kNoteType, 4);
  std::fill_n(bytes.begin() + kNote + layout::kHeaderSize, layout::kPaddedNameSize, std::uint8_t{0});
  std::copy(layout::kNoteName.begin(), layout::kNoteName.end(), bytes.begin() + kNote + layout::kHeaderSize);
  // The pins' room after the record holds the fill, as in the built program: no pins.
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(kPinAreaBegin), layout::kPinAreaSize, layout::kFillByte);
  return bytes;
}

inline std::vector<std::uint8_t> FakeExeBytes(std::string_view record = DefaultRecordText) {
  std::vector<std::uint8_t> bytes = FakeProgramBytes();
  for (std::size_t i = 0; i < record.size(); ++i)
    bytes[static_cast<std::size_t>(SettingsOffset) + i] = static_cast<std::uint8_t>(record[i]);
  return bytes;
}

// Puts BRIMWARN.EXE with this record into the machine's in-memory files.
// The record of these slots, the rest empty.
inline std::string PaddedRecord(std::string filled) {
  while (filled.size() < kRecordBytes) filled += kEmptySlot;
  return filled;
}

inline void InstallExe(fake::FakeMachine& machine, std::string_view record = DefaultRecordText) {
  machine.memoryFiles.entries[kExeName].bytes = FakeExeBytes(record);
}

// The 30 record bytes of the machine's BRIMWARN.EXE as text.
inline std::string StoredRecord(const fake::FakeMachine& machine) {
  const auto& bytes = machine.memoryFiles.entries.at(kExeName).bytes;
  return std::string(bytes.begin() + SettingsOffset, bytes.begin() + SettingsOffset + static_cast<std::ptrdiff_t>(kRecordBytes));
}

// The pins' room of the machine's BRIMWARN.EXE as text.
inline std::string StoredPinArea(const fake::FakeMachine& machine) {
  const auto& bytes = machine.memoryFiles.entries.at(kExeName).bytes;
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(kPinAreaBegin);
  return std::string(begin, begin + static_cast<std::ptrdiff_t>(settings_area::kPinAreaSize));
}

// Pins as one text to compare, in their order: "E=/mnt/e G=/mnt/g".
inline std::string PinsText(std::span<const LetterPin> pins) {
  std::string text;
  for (const LetterPin& pin : pins) text += (text.empty() ? "" : " ") + std::string(1, pin.letter) + "=" + pin.mountPoint;
  return text;
}

// Puts this pin area after the record of the machine's BRIMWARN.EXE.
inline void PutPinArea(fake::FakeMachine& machine, std::string_view area) {
  auto& bytes = machine.memoryFiles.entries.at(kExeName).bytes;
  std::copy(area.begin(), area.end(), bytes.begin() + static_cast<std::ptrdiff_t>(kPinAreaBegin));
}

// True when every byte outside the record and the pins' room after it (which a save replaces with the record) is
// still as built and the size is unchanged.
inline bool OutsideRecordUnchanged(const fake::FakeMachine& machine) {
  const auto& bytes = machine.memoryFiles.entries.at(kExeName).bytes;
  const auto pristine = FakeExeBytes();
  if (bytes.size() != pristine.size()) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool inSettings = i >= static_cast<std::size_t>(SettingsOffset) && i < kPinAreaBegin + settings_area::kPinAreaSize;
    if (!inSettings && bytes[i] != pristine[i]) return false;
  }
  return true;
}

}  // namespace brim::testing
