// Room for the drive list inside BRIMWARN.EXE.
//
// The drive list lives at a fixed byte offset of the program's own file, so that offset must not move when the
// code grows. This ELF note is that room: the linker puts allocated notes among the first bytes of the file, ahead
// of the code, and the descriptor is long enough to cover the record's offset with space to spare. After the link,
// tools/place_record writes the shipped record into it. The program never reads this object; it reads the record
// from the file.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/SettingsNote.h"

namespace {

namespace layout = brim::settings_area;

struct SettingsNote {
  std::uint32_t NameSize;
  std::uint32_t DescriptorSize;
  std::uint32_t Type;
  std::array<char, layout::kPaddedNameSize> Name;
  std::array<std::uint8_t, layout::kDescriptorSize> Descriptor;
};

constexpr std::array<char, layout::kPaddedNameSize> NoteName() {
  std::array<char, layout::kPaddedNameSize> name{};
  for (std::size_t i = 0; i < layout::kNoteName.size(); ++i) name[i] = layout::kNoteName[i];
  return name;
}

constexpr std::array<std::uint8_t, layout::kDescriptorSize> Fill() {
  std::array<std::uint8_t, layout::kDescriptorSize> bytes{};
  for (auto& b : bytes) b = layout::kFillByte;
  return bytes;
}

static_assert(sizeof(SettingsNote) == layout::kHeaderSize + layout::kPaddedNameSize + layout::kDescriptorSize,
              "the note must have no padding of its own");

// The section name starts with .note so that the assembler marks it SHT_NOTE and the linker places it with the
// other notes at the front of the first load segment.
[[gnu::section(".note.brimwarn"), gnu::used, gnu::aligned(4)]] const SettingsNote kSettingsNote = {
    static_cast<std::uint32_t>(layout::kNoteName.size() + 1),
    static_cast<std::uint32_t>(layout::kDescriptorSize),
    layout::kNoteType,
    NoteName(),
    Fill(),
};

}  // namespace
