#pragma once
// The shape of the note that reserves room for the drive list in BRIMWARN.EXE, shared by the program's build
// (app/SettingsArea.cpp) and the post-build step that writes the shipped record into it (tools/place_record.cpp).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brim::settings_area {

inline constexpr std::string_view kSectionName = ".note.brimwarn";
// The note's owner; stored with its NUL and padded to a multiple of 4 as ELF notes are.
inline constexpr std::string_view kNoteName = "BRIMWARN";
inline constexpr std::size_t kPaddedNameSize = (kNoteName.size() + 1 + 3) / 4 * 4;
// Owner-defined note type ("BRWN" read as a little-endian word); only the owner name gives it meaning.
inline constexpr std::uint32_t kNoteType = 0x4E575242;
// namesz, descsz and type.
inline constexpr std::size_t kHeaderSize = 12;
// 64 KiB: the record's offset falls well inside it whatever precedes the note in the file.
inline constexpr std::size_t kDescriptorSize = 64 * 1024;
// Every descriptor byte as built; the post-build step checks that the record's place still holds it.
inline constexpr std::uint8_t kFillByte = 0xB5;

}  // namespace brim::settings_area
