#pragma once
// The setup panel: frames, the numbered drive list and the help box below the menu bar.
#include <cstdint>

#include "setup/SetupSession.h"

namespace brim {

// Draws the frames, the heading and the help lines, re-reads the slots, counts and sorts them and lists all ten.
void DrawSetupPanel(SetupSession& session);
// Finds the first free slot and sorts the slots before it by their texts (so by letter).
void CountAndSortSlots(SetupSession& session);
// The ten list lines on rows 7 to 16: number, letter in driveAttr, value in valueAttr.
void WriteListLines(SetupSession& session, std::int16_t driveAttr, std::int16_t valueAttr);
// Says on rows 12 and 14 of the action area that the record did not reach the file, and waits for a key.
void ReportFailedSave(SetupSession& session);

}  // namespace brim
