// Adapter detection, the cell addressing model and the guarded access to video memory.
#include "textui/TextScreen.h"

namespace brim {

namespace {

constexpr std::uint8_t kEgaSwitchBits = 0x06;
constexpr std::uint8_t kHerculesBit = 0x80;
constexpr std::uint8_t kRetraceBit = 0x01;
// Samples of port 3BAh after the reference read before a card counts as a plain monochrome adapter.
constexpr std::uint32_t kHerculesSamples = 32768;
// A status port that never changes would hang the wait for ever; real hardware toggles within one row,
// so after this many reads the access is made without the wait.
constexpr std::uint32_t kRetraceWaitLimit = 65536;

bool EgaPassesSwitchTest(const EgaInformation& ega) {
  return ega.bl != kNoEgaAnswer && (ega.cl & kEgaSwitchBits) != kEgaSwitchBits;
}

}  // namespace

MonitorKind TextScreen::DetectMonitor() {
  if (monitorType_ != MonitorKind::NotDetected) return monitorType_;

  const std::uint8_t crtPortLow = machine_.bios.CrtPortLowByte();
  const bool monoPort = crtPortLow == kMonoCrtPortLow;
  const std::uint16_t segment = SegmentOfCrtPort(crtPortLow);
  std::uint16_t retracePort = 0;
  MonitorKind kind = MonitorKind::Monochrome;
  bool found = false;

  if (monoPort) {
    // Every read is compared with the first one, not with its predecessor.
    const std::uint8_t reference = machine_.ports.In(kMonoStatusPort) & kHerculesBit;
    for (std::uint32_t i = 0; i < kHerculesSamples && !found; ++i) {
      if ((machine_.ports.In(kMonoStatusPort) & kHerculesBit) != reference) {
        kind = MonitorKind::Hercules;
        found = true;
      }
    }
  }

  if (!found) {
    const DisplayCombination combination = machine_.bios.ReadDisplayCombination();
    if (combination.al == kDisplayCombinationSupported &&
        (combination.activeCode == kVgaMonoCode || combination.activeCode == kVgaColourCode)) {
      kind = combination.activeCode == kVgaMonoCode ? MonitorKind::VgaMono : MonitorKind::VgaColour;
      found = true;
    }
  }

  if (!found) {
    const EgaInformation ega = machine_.bios.GetEgaInformation();
    if (EgaPassesSwitchTest(ega)) {
      kind = ega.bh == 0 ? MonitorKind::EgaColour : MonitorKind::EgaMono;
      found = true;
    }
  }

  if (!found) {
    if (monoPort) {
      kind = MonitorKind::Monochrome;
    } else {
      kind = MonitorKind::Cga;
      retracePort = kCgaStatusPort;
    }
  }

  // The segment follows the CRT port the BIOS names, not the class: a VGA reporting a monochrome
  // display on the colour port still draws at B800h.
  videoSegment_ = segment;
  retracePort_ = retracePort;
  monitorType_ = kind;
  return monitorType_;
}

TextScreen::VideoTarget TextScreen::QuickAdapterTest() {
  const std::uint16_t segment = SegmentOfCrtPort(machine_.bios.CrtPortLowByte());
  if (segment == kMonoSegment) return {segment, 0};
  const bool noEga = machine_.bios.GetEgaInformation().bl == kNoEgaAnswer;
  return {segment, noEga ? kCgaStatusPort : std::uint16_t{0}};
}

TextScreen::VideoTarget TextScreen::DetectedTarget() {
  if (videoSegment_ == 0) DetectMonitor();
  return {videoSegment_, retracePort_};
}

TextCell TextScreen::RetraceGuard(VideoTarget target, std::uint32_t offset, CellAccess access, TextCell cell) {
  const bool wait = target.waitPort != 0;
  if (wait) {
    // Let a retrace already under way pass, so that the access falls at the start of a whole one.
    for (std::uint32_t n = 0; n < kRetraceWaitLimit && (machine_.ports.In(target.waitPort) & kRetraceBit) != 0; ++n) {
    }
    machine_.ports.MaskInterrupts();
    for (std::uint32_t n = 0; n < kRetraceWaitLimit && (machine_.ports.In(target.waitPort) & kRetraceBit) == 0; ++n) {
    }
  }

  TextCell result = 0;
  VideoMemory& video = machine_.video;
  switch (access) {
    case CellAccess::StoreCell:
      video.WriteCell(target.segment, offset, cell);
      break;
    case CellAccess::StoreCharacter:
      video.WriteByte(target.segment, offset, static_cast<std::uint8_t>(cell & 0xFF));
      break;
    case CellAccess::StoreAttribute:
      video.WriteByte(target.segment, offset + 1, static_cast<std::uint8_t>(cell >> 8));
      break;
    case CellAccess::LoadCell:
      result = video.ReadCell(target.segment, offset);
      break;
  }

  if (wait) machine_.ports.UnmaskInterrupts();
  return result;
}

void TextScreen::StoreKeeping(VideoTarget target, std::uint32_t offset, std::uint8_t character, std::int16_t colour) {
  const auto attribute = static_cast<std::uint8_t>(colour & 0xFF);
  if (attribute == 0xFF)
    RetraceGuard(target, offset, CellAccess::StoreCharacter, character);
  else
    RetraceGuard(target, offset, CellAccess::StoreCell, static_cast<TextCell>(character | (attribute << 8)));
}

std::uint8_t TextScreen::RowStride(std::uint8_t columns) { return static_cast<std::uint8_t>(columns * 2); }

std::uint32_t TextScreen::CellOffset(std::uint8_t stride, std::uint8_t row0, std::uint16_t column0) {
  const auto rowBytes = static_cast<std::uint16_t>(row0 * stride);  // 8 x 8 bits into 16
  return static_cast<std::uint32_t>(rowBytes) + static_cast<std::uint32_t>(column0) * 2u;
}

}  // namespace brim
