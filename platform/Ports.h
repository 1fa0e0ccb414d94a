#pragma once
// I/O ports 3BAh and 3DAh and the interrupt mask.
#include <cstdint>

namespace brim {

inline constexpr std::uint16_t kMonoStatusPort = 0x3BA;
inline constexpr std::uint16_t kCgaStatusPort = 0x3DA;

class Ports {
 public:
  virtual ~Ports() = default;
  // Reads one byte from port.
  virtual std::uint8_t In(std::uint16_t port) = 0;
  // CLI.
  virtual void MaskInterrupts() = 0;
  // STI.
  virtual void UnmaskInterrupts() = 0;
};

}  // namespace brim
