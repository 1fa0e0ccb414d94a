#pragma once
// The display adapter classes that detection tells apart, and which of them show monochrome.
#include <cstdint>

namespace brim {

// Adapter classes 1 to 7 as detection returns them; 0 until detection has run.
enum class MonitorKind : std::int16_t {
  NotDetected = 0,
  Monochrome = 1,
  Hercules = 2,
  Cga = 3,
  EgaMono = 4,
  EgaColour = 5,
  VgaMono = 6,
  VgaColour = 7,
};

// True for the adapters that drive a monochrome display: they get the monochrome palette.
constexpr bool IsMonochrome(MonitorKind kind) {
  return kind == MonitorKind::Monochrome || kind == MonitorKind::Hercules || kind == MonitorKind::EgaMono ||
         kind == MonitorKind::VgaMono;
}

}  // namespace brim
