#pragma once
// Where the drive list lives inside BRIMWARN.EXE: an ELF note that the link reserves ahead of the code, found
// through the program headers. One description for the program's build (app/SettingsArea.cpp), the post-build
// step that writes the shipped record into it (tools/place_record.cpp) and start-up's check that a file is a
// BRIMWARN program (core/ProgramFile.cpp). Program headers and allocated notes survive strip, so a stripped
// copy is found like the built one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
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

// The letter pins follow the 30-byte record inside the same descriptor, in this many bytes from the record's end
// (the post-build step makes sure they lie inside it). A save replaces record and pins together; an install and
// the package keep both. As built, the room holds the fill: no pins.
inline constexpr std::size_t kPinAreaSize = 12 * 1024;

// The pins' layout, text without a NUL byte (so that a read cut short by the end of the file shows as one, as for
// the record), from the area's first byte:
//   "PIN1"                      the mark of a pin list, with its version
//   two decimal digits          how many pins follow, 00 to 23 (one letter D to Z each)
//   per pin, in letter order:   the letter, four decimal digits giving the mount point's length in bytes (0001 to
//                               kLongestPinnedMountPoint), then the mount point's bytes as the kernel gives them
//                               (no escapes: the length says where it ends)
//   eight hexadecimal digits    FNV-1a (32 bits) of every byte before them, in capitals
//   where a pin knows its volume, the volumes' identities after the list (a reader that knows only the list
//   stops before them):
//     "VOL1"                    their mark, with its version
//     per pin, in the list's order: sixteen hexadecimal digits in capitals, the file system's id that statfs
//                               gave when the pin was saved, or sixteen '-' for a pin that does not know it
//     eight hexadecimal digits  FNV-1a (32 bits) of every byte of the area before them
//   where a pin knows a volume whose file system gives no id (FUSE, NFS) by its type and source, right after
//   the identities (a reader that knows only them stops before this):
//     "SRC1"                    their mark, with its version
//     per pin, in the list's order: sixteen hexadecimal digits in capitals, the hash of the volume's type and
//                               source (see VolumeIdentity::sourceId), or sixteen '-'
//     eight hexadecimal digits  FNV-1a (32 bits) of every byte of the area before them
//   the fill up to the area's end.
// An area that does not hold exactly this (the fill of a fresh build, a copy from before the pins, anything
// written by hand) holds no pins; a list whose identities are not whole keeps its pins by mount point alone.
inline constexpr std::string_view kPinMark = "PIN1";
inline constexpr std::size_t kPinCountDigits = 2;
inline constexpr std::size_t kPinLengthDigits = 4;
inline constexpr std::size_t kPinChecksumDigits = 8;
inline constexpr std::string_view kIdentityMark = "VOL1";
inline constexpr std::size_t kIdentityDigits = 16;
inline constexpr char kNoIdentity = '-';
inline constexpr std::string_view kSourceMark = "SRC1";
// A longer mount point is not pinned: its letter is saved, and given in mount-table order as without pins.
inline constexpr std::size_t kLongestPinnedMountPoint = 1024;
// The drive list holds ten letters, so ten pins of the longest mount point must fit the room at once.
static_assert(kPinMark.size() + kPinCountDigits + 10 * (1 + kPinLengthDigits + kLongestPinnedMountPoint) +
                      kPinChecksumDigits + kIdentityMark.size() + 10 * kIdentityDigits + kPinChecksumDigits +
                      kSourceMark.size() + 10 * kIdentityDigits + kPinChecksumDigits <=
                  kPinAreaSize,
              "ten pins of the longest mount point, with their volumes, must fit the pins' room");

// How much of the file's start the check reads to find the note: the ELF header, the program headers and the
// note's own header and name must all lie within it (the post-build step makes sure they do).
inline constexpr std::size_t kFindingBytes = 4096;

// A build of the program is a few MiB at most; a larger file is no BRIMWARN program, and is never copied.
inline constexpr std::uint64_t kLargestProgram = 64 * 1024 * 1024;

// File offsets [begin, end) of the settings note's descriptor.
struct DescriptorRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

namespace detail {

inline constexpr std::uint32_t kSegmentTypeNote = 4;  // PT_NOTE
inline constexpr std::size_t kElfHeaderSize = 64;
inline constexpr std::size_t kProgramHeaderSize = 56;
inline constexpr std::size_t kSectionHeaderSize = 64;

// a + b, or nothing when the sum does not fit.
inline std::optional<std::uint64_t> Sum(std::uint64_t a, std::uint64_t b) {
  if (b > UINT64_MAX - a) return std::nullopt;
  return a + b;
}

// A little-endian field of width bytes at offset, or nothing when it does not lie inside bytes.
inline std::optional<std::uint64_t> Field(std::span<const std::uint8_t> bytes, std::uint64_t offset, unsigned width) {
  if (offset > bytes.size() || width > bytes.size() - offset) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned i = width; i-- > 0;) value = (value << 8) | bytes[offset + i];
  return value;
}

struct ProgramHeaders {
  std::uint64_t table = 0;  // file offset of the first entry
  std::uint64_t count = 0;
};

// Where the program header table of an ELF64 little-endian file with these first bytes stands.
inline std::optional<ProgramHeaders> ProgramHeadersOf(std::span<const std::uint8_t> head) {
  if (head.size() < kElfHeaderSize || std::memcmp(head.data(), "\x7f" "ELF", 4) != 0) return std::nullopt;
  if (head[4] != 2 || head[5] != 1) return std::nullopt;  // ELFCLASS64, ELFDATA2LSB
  if (*Field(head, 0x36, 2) != kProgramHeaderSize) return std::nullopt;
  return ProgramHeaders{*Field(head, 0x20, 8), *Field(head, 0x38, 2)};
}

// The settings note among the notes of one note segment, walked entry by entry as the ELF note format lays them.
inline std::optional<DescriptorRange> FindInSegment(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                                    std::uint64_t size, std::uint64_t alignment) {
  const std::uint64_t pad = alignment == 8 ? 8 : 4;
  const auto padded = [pad](std::uint64_t n) { return (n + pad - 1) / pad * pad; };
  const std::uint64_t end = offset + size;
  if (end < offset) return std::nullopt;
  while (offset + kHeaderSize <= end) {
    const auto nameSize = Field(bytes, offset, 4);
    const auto descriptorSize = Field(bytes, offset + 4, 4);
    const auto type = Field(bytes, offset + 8, 4);
    if (!nameSize || !descriptorSize || !type) return std::nullopt;
    const std::uint64_t descriptor = offset + padded(kHeaderSize + *nameSize);
    const std::uint64_t next = descriptor + padded(*descriptorSize);
    if (next > end) return std::nullopt;
    if (*nameSize == kNoteName.size() + 1 && *type == kNoteType && *descriptorSize == kDescriptorSize) {
      const std::uint64_t name = offset + kHeaderSize;
      if (name + *nameSize <= bytes.size() && std::memcmp(&bytes[name], kNoteName.data(), kNoteName.size()) == 0 &&
          bytes[name + kNoteName.size()] == 0)
        return DescriptorRange{descriptor, descriptor + *descriptorSize};
    }
    offset = next;
  }
  return std::nullopt;
}

}  // namespace detail

// The settings note's descriptor in an ELF64 little-endian file whose first bytes are head: the first note named
// BRIMWARN of its type and size in a note segment. Nothing when head is no such file or does not reach that far.
inline std::optional<DescriptorRange> FindSettingsDescriptor(std::span<const std::uint8_t> head) {
  using namespace detail;
  const auto headers = ProgramHeadersOf(head);
  if (!headers) return std::nullopt;
  const auto [table, count] = *headers;
  constexpr std::uint64_t entrySize = kProgramHeaderSize;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t h = table + i * entrySize;
    const auto type = Field(head, h, 4);
    const auto offset = Field(head, h + 0x08, 8);
    const auto size = Field(head, h + 0x20, 8);
    const auto alignment = Field(head, h + 0x30, 8);
    if (!type || !offset || !size || !alignment) return std::nullopt;
    if (*type != kSegmentTypeNote) continue;
    if (const auto found = FindInSegment(head, *offset, *size, *alignment)) return found;
  }
  return std::nullopt;
}

// How long a whole file must be for the ELF64 headers in head: up to the end of its program header table, of every
// segment's bytes in the file and of its section header table (where it has one). A file cut short, by a copy or a
// rewrite caught half-way, ends before that. Nothing when head holds no such header or its program header table
// does not lie within head.
inline std::optional<std::uint64_t> NeededLength(std::span<const std::uint8_t> head) {
  using namespace detail;
  const auto headers = ProgramHeadersOf(head);
  if (!headers) return std::nullopt;
  const auto [table, count] = *headers;
  constexpr std::uint64_t entrySize = kProgramHeaderSize;
  std::uint64_t needed = kElfHeaderSize;
  const auto extend = [&needed](std::optional<std::uint64_t> end) {
    if (!end) return false;
    needed = std::max(needed, *end);
    return true;
  };
  if (!extend(Sum(table, count * entrySize))) return std::nullopt;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t h = table + i * entrySize;
    const auto offset = Field(head, h + 0x08, 8);
    const auto fileSize = Field(head, h + 0x20, 8);
    if (!offset || !fileSize || !extend(Sum(*offset, *fileSize))) return std::nullopt;
  }
  const std::uint64_t sections = *Field(head, 0x28, 8);
  if (sections != 0) {
    // A count of 0 with a table means the count stands in the first entry; that entry is there at least.
    const std::uint64_t sectionCount = std::max<std::uint64_t>(*Field(head, 0x3C, 2), 1);
    const std::uint64_t sectionEntry = *Field(head, 0x3A, 2);
    if (sectionEntry != kSectionHeaderSize || !extend(Sum(sections, sectionCount * sectionEntry))) return std::nullopt;
  }
  return needed;
}

}  // namespace brim::settings_area
