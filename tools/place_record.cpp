// Post-build step: writes the shipped drive list into the note reserved for it in BRIMWARN.EXE.
//
// The program finds its drive list at a fixed byte offset of its own file. The link reserves a note ahead of the
// code for it (app/SettingsArea.cpp); this step finds that note through the ELF section headers, makes sure the
// record's 30 bytes fall inside the note's descriptor and still hold the fill, checks that start-up's search through
// the program headers finds the same note and that start-up takes the file for a whole program of a size it accepts,
// makes sure the letter pins' room after the record lies inside the descriptor too and holds the fill (no pins),
// and writes the default record there.
// Anything else stops the build: a program whose record is not where it reads it would lose its settings.
//
// Usage: place_record <path of BRIMWARN.EXE>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/SettingsRecord.h"
#include "core/SettingsNote.h"

namespace {

namespace layout = brim::settings_area;

constexpr std::uint32_t kSectionTypeNote = 7;     // SHT_NOTE
constexpr std::uint64_t kSectionFlagAlloc = 0x2;  // SHF_ALLOC
constexpr std::uint64_t kSectionFlagExecute = 0x4;  // SHF_EXECINSTR
constexpr std::uint32_t kSegmentTypeLoad = 1;     // PT_LOAD

struct Failure {
  std::string message;
};

// Little-endian fields of an ELF64 file held in memory, with every access bounds-checked.
class ElfImage {
 public:
  explicit ElfImage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::size_t Size() const { return bytes_.size(); }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  const std::uint8_t* At(std::uint64_t offset, std::uint64_t length) const {
    if (offset > bytes_.size() || length > bytes_.size() - offset) throw Failure{"the file is cut short (ELF field past its end)"};
    return bytes_.data() + offset;
  }
  std::uint64_t Field(std::uint64_t offset, unsigned width) const {
    const std::uint8_t* p = At(offset, width);
    std::uint64_t value = 0;
    for (unsigned i = width; i-- > 0;) value = (value << 8) | p[i];
    return value;
  }
  std::uint16_t U16(std::uint64_t offset) const { return static_cast<std::uint16_t>(Field(offset, 2)); }
  std::uint32_t U32(std::uint64_t offset) const { return static_cast<std::uint32_t>(Field(offset, 4)); }
  std::uint64_t U64(std::uint64_t offset) const { return Field(offset, 8); }

 private:
  std::vector<std::uint8_t> bytes_;
};

struct Section {
  std::string name;
  std::uint32_t type = 0;
  std::uint64_t flags = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

struct Segment {
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t fileSize = 0;
};

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot open " + path + " for reading"};
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Failure{"cannot read " + path};
  return bytes;
}

void CheckElfHeader(const ElfImage& elf) {
  const std::uint8_t* ident = elf.At(0, 16);
  if (std::memcmp(ident, "\x7f" "ELF", 4) != 0) throw Failure{"not an ELF file"};
  if (ident[4] != 2) throw Failure{"not a 64-bit ELF file"};
  if (ident[5] != 1) throw Failure{"not a little-endian ELF file"};
}

std::vector<Section> ReadSections(const ElfImage& elf) {
  const std::uint64_t tableOffset = elf.U64(0x28);
  const std::uint16_t entrySize = elf.U16(0x3A);
  const std::uint16_t count = elf.U16(0x3C);
  const std::uint16_t namesIndex = elf.U16(0x3E);
  if (tableOffset == 0 || count == 0) throw Failure{"the file has no section headers (was it stripped of them?)"};
  if (entrySize != 64) throw Failure{"unexpected section header size " + std::to_string(entrySize)};
  if (namesIndex >= count) throw Failure{"the section name table index is out of range"};

  std::vector<Section> sections(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint64_t h = tableOffset + std::uint64_t{i} * entrySize;
    sections[i].type = elf.U32(h + 0x04);
    sections[i].flags = elf.U64(h + 0x08);
    sections[i].offset = elf.U64(h + 0x18);
    sections[i].size = elf.U64(h + 0x20);
  }
  const Section& names = sections[namesIndex];
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint64_t h = tableOffset + std::uint64_t{i} * entrySize;
    const std::uint32_t nameOffset = elf.U32(h + 0x00);
    if (nameOffset >= names.size) throw Failure{"a section name lies outside the name table"};
    const char* start = reinterpret_cast<const char*>(elf.At(names.offset + nameOffset, names.size - nameOffset));
    sections[i].name.assign(start, strnlen(start, names.size - nameOffset));
  }
  return sections;
}

std::vector<Segment> ReadSegments(const ElfImage& elf) {
  const std::uint64_t tableOffset = elf.U64(0x20);
  const std::uint16_t entrySize = elf.U16(0x36);
  const std::uint16_t count = elf.U16(0x38);
  if (count != 0 && entrySize != 56) throw Failure{"unexpected program header size " + std::to_string(entrySize)};
  std::vector<Segment> segments(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint64_t h = tableOffset + std::uint64_t{i} * entrySize;
    segments[i].type = elf.U32(h + 0x00);
    segments[i].offset = elf.U64(h + 0x08);
    segments[i].fileSize = elf.U64(h + 0x20);
  }
  return segments;
}

const Section& FindSettingsNote(const std::vector<Section>& sections) {
  const Section* found = nullptr;
  for (const Section& s : sections) {
    if (s.name != layout::kSectionName) continue;
    if (found != nullptr) throw Failure{"more than one " + std::string(layout::kSectionName) + " section"};
    found = &s;
  }
  if (found == nullptr)
    throw Failure{"no " + std::string(layout::kSectionName) + " section: the linker dropped the reserved settings area"};
  if (found->type != kSectionTypeNote) throw Failure{std::string(layout::kSectionName) + " is not of type SHT_NOTE"};
  if ((found->flags & kSectionFlagAlloc) == 0) throw Failure{std::string(layout::kSectionName) + " is not allocated"};
  return *found;
}

// The note must be loaded with the program and lie ahead of all code in the file, so that code growth never moves
// it. (With separate code segments the code has its own segment; without, it shares the first one with the note.)
void CheckPlacement(const Section& note, const std::vector<Section>& sections, const std::vector<Segment>& segments) {
  for (const Section& s : sections)
    if ((s.flags & kSectionFlagExecute) != 0 && s.size != 0 && s.offset < note.offset + note.size)
      throw Failure{"the settings note does not lie ahead of the code (" + s.name + " comes first)"};
  for (const Segment& seg : segments)
    if (seg.type == kSegmentTypeLoad && note.offset >= seg.offset && note.offset + note.size <= seg.offset + seg.fileSize)
      return;
  throw Failure{"the settings note is not inside a load segment"};
}

// File offsets [begin, end) of the note's descriptor, after checking its header.
std::pair<std::uint64_t, std::uint64_t> DescriptorRange(const ElfImage& elf, const Section& note) {
  if (note.size < layout::kHeaderSize) throw Failure{"the settings note is too small for a note header"};
  const std::uint32_t nameSize = elf.U32(note.offset);
  const std::uint32_t descriptorSize = elf.U32(note.offset + 4);
  const std::uint32_t type = elf.U32(note.offset + 8);
  if (nameSize != layout::kNoteName.size() + 1 ||
      std::memcmp(elf.At(note.offset + layout::kHeaderSize, nameSize), layout::kNoteName.data(), nameSize - 1) != 0 ||
      *elf.At(note.offset + layout::kHeaderSize + nameSize - 1, 1) != 0)
    throw Failure{"the settings note does not belong to " + std::string(layout::kNoteName)};
  if (type != layout::kNoteType) throw Failure{"the settings note has an unexpected type"};
  const std::uint64_t begin = note.offset + layout::kHeaderSize + (std::uint64_t{nameSize} + 3) / 4 * 4;
  const std::uint64_t end = begin + descriptorSize;
  if (end > note.offset + note.size) throw Failure{"the settings note's descriptor runs past its section"};
  return {begin, end};
}

void WriteRecord(const std::string& path, std::uint64_t offset, std::string_view record) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!file) throw Failure{"cannot open " + path + " for writing"};
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(record.data(), static_cast<std::streamsize>(record.size()));
  file.flush();
  if (!file) throw Failure{"cannot write the record into " + path};
}

// Returns what was done, for the build log.
std::string PlaceRecord(const std::string& path) {
  const ElfImage elf(ReadWholeFile(path));
  CheckElfHeader(elf);
  const std::vector<Section> sections = ReadSections(elf);
  const Section& note = FindSettingsNote(sections);
  CheckPlacement(note, sections, ReadSegments(elf));
  const auto [begin, end] = DescriptorRange(elf, note);
  // Start-up finds the note through the program headers alone (a stripped copy may have no section headers):
  // they must lead to this very note, or the program would take its own file for somebody else's.
  const std::span<const std::uint8_t> bytes = elf.Bytes();
  const auto found = layout::FindSettingsDescriptor(bytes.first(std::min(bytes.size(), layout::kFindingBytes)));
  if (!found || found->begin != begin || found->end != end)
    throw Failure{"the program headers do not lead to the settings note within the first " +
                  std::to_string(layout::kFindingBytes) + " bytes, so start-up would refuse the file"};
  // Nor may it take the program for a copy cut short or a file larger than any program.
  const auto needed = layout::NeededLength(bytes.first(std::min(bytes.size(), layout::kFindingBytes)));
  if (!needed || *needed > bytes.size())
    throw Failure{"the ELF headers reach past the end of the file, so start-up would refuse it"};
  if (bytes.size() > layout::kLargestProgram)
    throw Failure{"the file has " + std::to_string(bytes.size()) + " bytes, more than the " +
                  std::to_string(layout::kLargestProgram) + " that start-up takes for a program"};

  const std::uint64_t recordBegin = static_cast<std::uint64_t>(brim::SettingsOffset);
  const std::uint64_t recordEnd = recordBegin + brim::kRecordBytes;
  if (recordBegin < begin || recordEnd > end)
    throw Failure{"offset " + std::to_string(recordBegin) + " to " + std::to_string(recordEnd - 1) +
                  " lies outside the settings note's descriptor (" + std::to_string(begin) + " to " +
                  std::to_string(end - 1) + ")"};

  // The letter pins follow the record in the same descriptor (see core/SettingsNote.h), so that a save replaces
  // both together and an install keeps both.
  const std::uint64_t pinsEnd = recordEnd + layout::kPinAreaSize;
  if (pinsEnd > end)
    throw Failure{"the pins' room, offset " + std::to_string(recordEnd) + " to " + std::to_string(pinsEnd - 1) +
                  ", runs past the settings note's descriptor (" + std::to_string(begin) + " to " +
                  std::to_string(end - 1) + ")"};

  const std::uint8_t* current = elf.At(recordBegin, brim::kRecordBytes);
  const std::string_view currentText(reinterpret_cast<const char*>(current), brim::kRecordBytes);
  if (currentText == brim::DefaultRecordText) return "already holds the default record";
  for (std::size_t i = 0; i < brim::kRecordBytes; ++i)
    if (current[i] != layout::kFillByte)
      throw Failure{"the bytes at offset " + std::to_string(recordBegin) + " hold neither the fill nor the default record"};

  const std::uint8_t* pins = elf.At(recordEnd, layout::kPinAreaSize);
  for (std::size_t i = 0; i < layout::kPinAreaSize; ++i)
    if (pins[i] != layout::kFillByte)
      throw Failure{"the pins' room at offset " + std::to_string(recordEnd) + " does not hold the fill"};

  WriteRecord(path, recordBegin, brim::DefaultRecordText);
  const ElfImage written(ReadWholeFile(path));
  if (written.Size() != elf.Size() ||
      std::memcmp(written.At(recordBegin, brim::kRecordBytes), brim::DefaultRecordText.data(), brim::kRecordBytes) != 0)
    throw Failure{"the record did not read back after writing"};
  return "default record written at offset " + std::to_string(recordBegin) + " (descriptor " + std::to_string(begin) +
         " to " + std::to_string(end - 1) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: place_record <path of BRIMWARN.EXE>\n";
    return 2;
  }
  try {
    const std::string done = PlaceRecord(argv[1]);
    std::cout << "place_record: " << done << '\n';
    return 0;
  } catch (const Failure& failure) {
    std::cerr << "place_record: error: " << argv[1] << ": " << failure.message << '\n';
    return 1;
  }
}
