#include "platform/VideoMemory.h"

#include <cstring>

namespace brim {

namespace {
// The power-on contents of text memory: blanks in attribute 07h, filled eight bytes at a time.
template <std::size_t N>
void FillBlank(std::array<std::uint8_t, N>& bytes) {
  // The loop copies eight bytes a step, so any other size would write past the array in its last
  // step.
  static_assert(N % 8 == 0);
  constexpr std::uint8_t kCharacter = kBlankCell & 0xFF;
  constexpr std::uint8_t kAttribute = kBlankCell >> 8;
  static constexpr std::uint8_t kFourBlanks[8] = {kCharacter, kAttribute, kCharacter, kAttribute,
                                                  kCharacter, kAttribute, kCharacter, kAttribute};
  for (std::size_t i = 0; i < N; i += 8) std::memcpy(&bytes[i], kFourBlanks, 8);
}
}  // namespace

VideoMemory::VideoMemory() = default;

void VideoMemory::PowerOn() const {
  planes_.reset(new TextPlanes);  // not zeroed first: every byte is a blank at once
  FillBlank(planes_->mono);
  FillBlank(planes_->colour);
}

std::uint8_t* VideoMemory::Locate(std::uint16_t segment, std::uint32_t offset) {
  return const_cast<std::uint8_t*>(static_cast<const VideoMemory&>(*this).Locate(segment, offset));
}

const std::uint8_t* VideoMemory::Locate(std::uint16_t segment, std::uint32_t offset) const {
  // Linear address as the PC forms it, so that a segment of B800h plus a page offset still lands in colour memory.
  if (!planes_) PowerOn();
  const std::uint32_t linear = static_cast<std::uint32_t>(segment) * 16u + offset;
  const std::uint32_t monoBase = static_cast<std::uint32_t>(kMonoSegment) * 16u;
  const std::uint32_t colourBase = static_cast<std::uint32_t>(kColourSegment) * 16u;
  if (linear >= monoBase && linear < monoBase + kMonoBytes) return &planes_->mono[linear - monoBase];
  if (linear >= colourBase && linear < colourBase + kColourBytes) return &planes_->colour[linear - colourBase];
  return nullptr;
}

std::uint8_t VideoMemory::ReadByte(std::uint16_t segment, std::uint32_t offset) const {
  const std::uint8_t* p = Locate(segment, offset);
  return p ? *p : 0;
}

void VideoMemory::WriteByte(std::uint16_t segment, std::uint32_t offset, std::uint8_t value) {
  if (std::uint8_t* p = Locate(segment, offset)) {
    *p = value;
    // Counts the write even when the value was already there, so TakeStored reports a change for
    // an identical redraw too.
    ++stores_;
  }
}

std::uint16_t VideoMemory::ReadCell(std::uint16_t segment, std::uint32_t offset) const {
  // Each byte is located on its own: a cell that starts on an area's last byte gets 0 as its
  // attribute.
  return static_cast<std::uint16_t>(ReadByte(segment, offset) | (ReadByte(segment, offset + 1) << 8));
}

void VideoMemory::WriteCell(std::uint16_t segment, std::uint32_t offset, std::uint16_t cell) {
  WriteByte(segment, offset, static_cast<std::uint8_t>(cell & 0xFF));
  WriteByte(segment, offset + 1, static_cast<std::uint8_t>(cell >> 8));
}

std::uint16_t VideoMemory::Page0Cell(std::uint16_t segment, int row, int column) const {
  return ReadCell(segment, PageCellOffset(row, column));
}

}  // namespace brim
