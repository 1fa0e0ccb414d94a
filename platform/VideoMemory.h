#pragma once
// Text-mode video memory: 4 KiB at segment B000h and 32 KiB (eight 4 KiB pages) at B800h,
// byte-addressed as the real memory is: the character byte of a cell first, its attribute after.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

namespace brim {

inline constexpr std::uint16_t kMonoSegment = 0xB000;
inline constexpr std::uint16_t kColourSegment = 0xB800;
inline constexpr std::uint32_t kMonoBytes = 4096;
inline constexpr std::uint32_t kColourBytes = 32768;

// The page the program draws on and the terminal shows: 25 rows of 80 cells, two bytes a cell.
inline constexpr int kPageRows = 25;
inline constexpr int kPageColumns = 80;
inline constexpr int kPageCells = kPageRows * kPageColumns;
// A blank in the default attribute 07h: what power-on and a cleared screen leave in every cell.
inline constexpr std::uint16_t kBlankCell = 0x0720;

// The byte offset of a cell (row and column from 1) in an 80-column page.
constexpr std::uint32_t PageCellOffset(int row, int column) {
  return static_cast<std::uint32_t>(((row - 1) * kPageColumns + (column - 1)) * 2);
}

class VideoMemory {
 public:
  VideoMemory();

  // Byte at segment:offset; 0 outside the two areas.
  std::uint8_t ReadByte(std::uint16_t segment, std::uint32_t offset) const;
  // Stores a byte at segment:offset; ignored outside the two areas.
  void WriteByte(std::uint16_t segment, std::uint32_t offset, std::uint8_t value);
  // 16-bit cell at segment:offset, character in the low byte.
  std::uint16_t ReadCell(std::uint16_t segment, std::uint32_t offset) const;
  void WriteCell(std::uint16_t segment, std::uint32_t offset, std::uint16_t cell);

  // Page 0 of a segment as 80 x 25 cells, for the renderer and the tests.
  std::uint16_t Page0Cell(std::uint16_t segment, int row, int column) const;  // row, column from 1

  // Counts every store, so that a test can tell whether anything was drawn.
  std::uint64_t StoreCount() const { return stores_; }
  // Whether anything was stored since the last call: how the one who shows the page learns that it changed.
  bool TakeStored() { return std::exchange(storesTaken_, stores_) != stores_; }

 private:
  std::uint8_t* Locate(std::uint16_t segment, std::uint32_t offset);
  const std::uint8_t* Locate(std::uint16_t segment, std::uint32_t offset) const;

  // The text memory is made, in blanks, at the first access, not at construction: a run that draws nothing then
  // never touches these pages (nine page faults and a fill, a good part of a silent check's cost), and the 36 KiB
  // do not stand between the small parts of whoever holds this, which a silent run writes.
  struct TextPlanes {
    std::array<std::uint8_t, kMonoBytes> mono;
    std::array<std::uint8_t, kColourBytes> colour;
  };
  void PowerOn() const;
  mutable std::unique_ptr<TextPlanes> planes_{};
  std::uint64_t stores_ = 0;
  std::uint64_t storesTaken_ = 0;  // stores_ at the last TakeStored
};

}  // namespace brim
