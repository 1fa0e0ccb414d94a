#pragma once
// The text screen toolkit: adapter detection, guarded video memory access, the region primitives
// and the masked number writer. One TextScreen per run holds the toolkit state.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/Machine.h"
#include "textui/MonitorKind.h"

namespace brim {

// One screen cell: character (code page 437) in the low byte, attribute in the high byte.
using TextCell = std::uint16_t;

class TextScreen {
 public:
  explicit TextScreen(Machine& machine) : machine_(machine) {}

  // ---- adapter detection and access (Adapter.cpp) ----
  // Classifies the adapter once; every later call returns the first answer without touching the hardware.
  MonitorKind DetectMonitor();
  std::uint16_t VideoSegment() const { return videoSegment_; }
  std::uint16_t RetracePort() const { return retracePort_; }
  MonitorKind MonitorType() const { return monitorType_; }

  // ---- region primitives (Regions.cpp); rectangles 1-based and inclusive ----
  static std::uint16_t RegionCells(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol);
  void ClearArea(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol, std::int16_t colour);
  void PaintArea(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol, std::int16_t colour);
  void DrawBox(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol, std::int16_t style,
               std::int16_t colour);
  // Writes text from the cursor on, wrapping through memory; the cursor does not move.
  void PrintAtCursor(std::string_view text, std::int16_t colour);
  void SaveRegion(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol,
                  std::span<TextCell> buffer);
  void RestoreRegion(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol,
                     std::span<const TextCell> buffer);

  // ---- masked number writer (NumberMask.cpp) ----
  void WriteNumberMasked(std::string_view numberText, std::string_view mask, std::int16_t maskColour,
                         std::int16_t fieldColour, std::int16_t page, std::int16_t row, std::int16_t col);

 private:
  // Where one call's cells go: the segment, and the status port to wait on before each access (0 = none).
  struct VideoTarget {
    std::uint16_t segment = 0;
    std::uint16_t waitPort = 0;
  };
  enum class CellAccess : std::uint8_t { StoreCell, StoreCharacter, StoreAttribute, LoadCell };

  // Segment and wait port from the CRT port byte and the EGA call, made afresh; the toolkit state is not touched.
  VideoTarget QuickAdapterTest();
  // Segment and wait port of the toolkit state, detecting first when nothing has been detected yet.
  VideoTarget DetectedTarget();
  // One access to video memory, waiting for a horizontal retrace first when the target has a wait port.
  TextCell RetraceGuard(VideoTarget target, std::uint32_t offset, CellAccess access, TextCell cell = 0);
  // Stores character and attribute, or the character alone when the colour's low byte is 255.
  void StoreKeeping(VideoTarget target, std::uint32_t offset, std::uint8_t character, std::int16_t colour);

  // Bytes per row: twice the column count, formed in 8 bits as the hardware routines form it.
  static std::uint8_t RowStride(std::uint8_t columns);
  // Byte offset of a cell from 0-based row and column; the row is taken in 8 bits and multiplied 8 by 8 bits.
  static std::uint32_t CellOffset(std::uint8_t stride, std::uint8_t row0, std::uint16_t column0);
  // Visits the cells of a rectangle cut to page 0, row by row, each with the detected target and its offset;
  // the walk stops early when visit answers false. Defined in Regions.cpp, the only place that walks regions.
  template <class Visit>
  void WalkRegion(std::int16_t topRow, std::int16_t leftCol, std::int16_t bottomRow, std::int16_t rightCol,
                  Visit visit);

  Machine& machine_;
  std::uint16_t videoSegment_ = 0;
  std::uint16_t retracePort_ = 0;
  MonitorKind monitorType_ = MonitorKind::NotDetected;
};

}  // namespace brim
