#pragma once
// The PC BIOS video services and data-area bytes the text screen relies on.
#include <cstdint>

#include "platform/VideoMemory.h"

namespace brim {

struct VideoModeInfo {
  std::uint8_t columns = 80;    // INT 10h 0Fh: AH
  std::uint8_t activePage = 0;  // INT 10h 0Fh: BH
};

struct BiosCursor {
  std::uint8_t row = 0;     // from 0
  std::uint8_t column = 0;  // from 0
};

// INT 10h AX=1A00h: AL when the call is supported, and the BL of the two VGA displays.
inline constexpr std::uint8_t kDisplayCombinationSupported = 0x1A;
inline constexpr std::uint8_t kVgaMonoCode = 7;
inline constexpr std::uint8_t kVgaColourCode = 8;
// INT 10h AH=12h BL=10h: BL comes back unchanged when no EGA answers.
inline constexpr std::uint8_t kNoEgaAnswer = 0x10;
// Byte 0040:0063 when the BIOS names the monochrome CRT controller (port 3B4h) or the colour one (3D4h).
inline constexpr std::uint8_t kMonoCrtPortLow = 0xB4;
inline constexpr std::uint8_t kColourCrtPortLow = 0xD4;
// The video memory that the controller named there drives: B000h behind the monochrome one, else B800h.
constexpr std::uint16_t SegmentOfCrtPort(std::uint8_t crtPortLow) {
  return crtPortLow == kMonoCrtPortLow ? kMonoSegment : kColourSegment;
}

struct DisplayCombination {
  std::uint8_t al = 0;           // kDisplayCombinationSupported when the call is supported
  std::uint8_t activeCode = 0;   // BL: kVgaMonoCode or kVgaColourCode for a VGA
};

struct EgaInformation {
  std::uint8_t bl = kNoEgaAnswer;
  std::uint8_t bh = 0;     // 0 colour, 1 monochrome
  std::uint8_t cl = 0;     // switch settings
};

class Bios {
 public:
  virtual ~Bios() = default;
  // INT 10h 0Fh: column count and active page of the current video mode.
  virtual VideoModeInfo GetVideoMode() = 0;
  // INT 10h 03h: the cursor of page, row and column from 0.
  virtual BiosCursor GetCursorPosition(std::uint8_t page) = 0;
  // INT 10h AX=1A00h: display combination.
  virtual DisplayCombination ReadDisplayCombination() = 0;
  // INT 10h AH=12h BL=10h: EGA information.
  virtual EgaInformation GetEgaInformation() = 0;
  // Byte 0040:0063, low byte of the CRT controller port (B4h monochrome).
  virtual std::uint8_t CrtPortLowByte() = 0;
  // Word 0040:004C, bytes in one display page.
  virtual std::uint16_t PageSizeWord() = 0;
};

}  // namespace brim
