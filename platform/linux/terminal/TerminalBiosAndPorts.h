#pragma once
// The emulated BIOS video services and ports of a terminal: the adapter that AdapterOf gives for the terminal's
// environment (read by the console when first needed), the cursor where the console keeps it.
#include <cstdint>

#include "platform/Bios.h"
#include "platform/Ports.h"

namespace brim::linuxpc {

class TerminalConsole;

class TerminalBiosAndPorts : public Bios, public Ports {
 public:
  explicit TerminalBiosAndPorts(TerminalConsole& console) : console_(console) {}

  // Bios
  VideoModeInfo GetVideoMode() override { return {.columns = 80, .activePage = 0}; }
  BiosCursor GetCursorPosition(std::uint8_t page) override;
  DisplayCombination ReadDisplayCombination() override;
  EgaInformation GetEgaInformation() override;
  std::uint8_t CrtPortLowByte() override;
  std::uint16_t PageSizeWord() override { return 4096; }

  // Ports
  std::uint8_t In(std::uint16_t port) override;
  void MaskInterrupts() override {}
  void UnmaskInterrupts() override {}

 private:
  TerminalConsole& console_;
  std::uint64_t cgaReads_ = 0;
};

}  // namespace brim::linuxpc
