#include "platform/linux/terminal/TerminalBiosAndPorts.h"

#include "platform/linux/terminal/TerminalConsole.h"

namespace brim::linuxpc {

BiosCursor TerminalBiosAndPorts::GetCursorPosition(std::uint8_t) {
  // The start position reads as the top-left corner: the terminal is never asked where its cursor is.
  const CursorPosition cursor = console_.ReadCursor();
  if (cursor.row == kStartCursor.row && cursor.column == kStartCursor.column) return {.row = 0, .column = 0};
  return {.row = static_cast<std::uint8_t>(cursor.row - 1), .column = static_cast<std::uint8_t>(cursor.column - 1)};
}

DisplayCombination TerminalBiosAndPorts::ReadDisplayCombination() { return console_.Adapter().combination; }

EgaInformation TerminalBiosAndPorts::GetEgaInformation() { return console_.Adapter().ega; }

std::uint8_t TerminalBiosAndPorts::CrtPortLowByte() { return console_.Adapter().crtPortLow; }

std::uint8_t TerminalBiosAndPorts::In(std::uint16_t port) {
  if (port == kMonoStatusPort) return console_.Adapter().monoStatus;  // constant: no Hercules card
  // The CGA status alternates between drawing and retrace, so that a retrace wait ends at its next read.
  if (port == kCgaStatusPort) return (cgaReads_++ & 1) ? 0x01 : 0x00;
  return 0xFF;
}

}  // namespace brim::linuxpc
