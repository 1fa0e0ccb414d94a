// The region primitives: count, blank, recolour, frame, print at the cursor, save and restore.
//
// Rectangles off the screen: every routine keeps to page 0 as the current mode lays it out, 25 rows of
// as many columns as the 8-bit row stride holds. A rectangle is cut to that page (ClearArea, PaintArea,
// SaveRegion, RestoreRegion) or drawn only where its frame lies on it (DrawBox); an inverted or empty
// one, and a box without an inside, write nothing. Cutting first also keeps the row and column counts
// within 8 bits. SaveRegion and RestoreRegion lay out the buffer by the cut rectangle, and never go past
// the end of the buffer they are given. PrintAtCursor stops at the end of page 0.
#include <algorithm>

#include "textui/TextScreen.h"

namespace brim {

namespace {

constexpr std::uint8_t kBlank = 0x20;

// A rectangle cut to the page, 1-based and inclusive.
struct PageRect {
  int top = 1;
  int left = 1;
  int bottom = 0;
  int right = 0;
};

bool CutToPage(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol, int columns,
               PageRect& cut) {
  cut.top = std::max<int>(topRow, 1);
  cut.left = std::max<int>(leftCol, 1);
  cut.bottom = std::min<int>(bottomRow, kPageRows);
  cut.right = std::min<int>(rightCol, columns);
  return cut.top <= cut.bottom && cut.left <= cut.right;
}

struct BoxCharacters {
  std::uint8_t horizontal, vertical, topLeft, topRight, bottomLeft, bottomRight;
};

BoxCharacters BoxStyle(std::int16_t style) {
  const auto v = static_cast<std::uint8_t>(style & 0xFF);
  switch (v) {
    case 1: return {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9};
    case 2: return {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};
    case 3: return {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE};
    case 4: return {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD};
    default: return {v, v, v, v, v, v};
  }
}

}  // namespace

std::uint16_t TextScreen::RegionCells(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow,
                                      std::int16_t rightCol) {
  const auto rows = static_cast<std::uint8_t>(bottomRow - topRow + 1);
  const auto columns = static_cast<std::uint8_t>(rightCol - leftCol + 1);
  return static_cast<std::uint16_t>(rows * columns);
}

template <class Visit>
void TextScreen::WalkRegion(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol,
                            Visit visit) {
  const VideoTarget target = DetectedTarget();
  const std::uint8_t stride = RowStride(machine_.bios.GetVideoMode().columns);
  PageRect cut;
  if (!CutToPage(topRow, leftCol, bottomRow, rightCol, stride / 2, cut)) return;
  for (int r = cut.top; r <= cut.bottom; ++r)
    for (int c = cut.left; c <= cut.right; ++c)
      if (!visit(target, CellOffset(stride, static_cast<std::uint8_t>(r - 1), static_cast<std::uint16_t>(c - 1))))
        return;
}

void TextScreen::ClearArea(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol,
                           std::int16_t colour) {
  WalkRegion(topRow, leftCol, bottomRow, rightCol, [&](const VideoTarget& target, std::uint32_t offset) {
    StoreKeeping(target, offset, kBlank, colour);
    return true;
  });
}

void TextScreen::PaintArea(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol,
                           std::int16_t colour) {
  // 255 is an attribute like any other here: painting always stores the attribute byte.
  const auto attribute = static_cast<TextCell>((colour & 0xFF) << 8);
  WalkRegion(topRow, leftCol, bottomRow, rightCol, [&](const VideoTarget& target, std::uint32_t offset) {
    RetraceGuard(target, offset, CellAccess::StoreAttribute, attribute);
    return true;
  });
}

void TextScreen::DrawBox(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol,
                         std::int16_t style, std::int16_t colour) {
  const std::uint8_t stride = RowStride(machine_.bios.GetVideoMode().columns);
  const VideoTarget target = QuickAdapterTest();
  if (bottomRow < topRow + 2 || rightCol < leftCol + 2) return;
  const int columns = stride / 2;
  const BoxCharacters box = BoxStyle(style);

  auto put = [&](int row, int column, std::uint8_t character) {
    if (row < 1 || row > kPageRows || column < 1 || column > columns) return;
    StoreKeeping(target, CellOffset(stride, static_cast<std::uint8_t>(row - 1), static_cast<std::uint16_t>(column - 1)),
                 character, colour);
  };
  // Only the part of each edge that lies on the page is walked, however far the rectangle reaches.
  const int innerLeft = std::max<int>(leftCol + 1, 1);
  const int innerRight = std::min<int>(rightCol - 1, columns);
  const int innerTop = std::max<int>(topRow + 1, 1);
  const int innerBottom = std::min<int>(bottomRow - 1, kPageRows);

  put(topRow, leftCol, box.topLeft);
  for (int c = innerLeft; c <= innerRight; ++c) put(topRow, c, box.horizontal);
  put(topRow, rightCol, box.topRight);
  for (int r = innerTop; r <= innerBottom; ++r) {
    put(r, leftCol, box.vertical);
    put(r, rightCol, box.vertical);
  }
  put(bottomRow, leftCol, box.bottomLeft);
  for (int c = innerLeft; c <= innerRight; ++c) put(bottomRow, c, box.horizontal);
  put(bottomRow, rightCol, box.bottomRight);
}

void TextScreen::PrintAtCursor(std::string_view text, std::int16_t colour) {
  const VideoTarget target = DetectedTarget();
  const VideoModeInfo mode = machine_.bios.GetVideoMode();
  const BiosCursor cursor = machine_.bios.GetCursorPosition(mode.activePage);
  const std::uint8_t stride = RowStride(mode.columns);
  const std::uint32_t pageEnd = static_cast<std::uint32_t>(kPageRows) * stride;
  // The cursor of the active page, but the cells of page 0; past the last column the text simply
  // continues in the next cells of memory, which is column 1 of the next row.
  std::uint32_t offset = CellOffset(stride, cursor.row, cursor.column);
  for (const char ch : text) {
    if (offset + 1 >= pageEnd) return;
    StoreKeeping(target, offset, static_cast<std::uint8_t>(ch), colour);
    offset += 2;
  }
}

void TextScreen::SaveRegion(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol,
                            std::span<TextCell> buffer) {
  std::size_t next = 0;
  WalkRegion(topRow, leftCol, bottomRow, rightCol, [&](const VideoTarget& target, std::uint32_t offset) {
    if (next == buffer.size()) return false;
    buffer[next++] = RetraceGuard(target, offset, CellAccess::LoadCell);
    return true;
  });
}

void TextScreen::RestoreRegion(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol,
                               std::span<const TextCell> buffer) {
  std::size_t next = 0;
  WalkRegion(topRow, leftCol, bottomRow, rightCol, [&](const VideoTarget& target, std::uint32_t offset) {
    if (next == buffer.size()) return false;
    RetraceGuard(target, offset, CellAccess::StoreCell, buffer[next++]);
    return true;
  });
}

}  // namespace brim
