#include "textui/TextScreen.h"
namespace brim {
std::int16_t TextScreen::DetectMonitor() { if (monitorType_ == 0) { monitorType_ = 7; videoSegment_ = kColourSegment; } return monitorType_; }
}  // namespace brim
