#pragma once
// The setup panel: frames, the numbered drive list and the help box below the menu bar.
#include <cstdint>

#include "core/ProgramFile.h"
#include "setup/SetupSession.h"

namespace brim {

// Draws the frames, the heading and the help lines, re-reads the slots, counts and sorts them and lists all ten.
void DrawSetupPanel(SetupSession& session);
// Finds the first free slot and sorts the slots before it by their texts (so by letter).
void CountAndSortSlots(SetupSession& session);
// The ten list lines on rows 7 to 16: number, letter in driveAttr, value in valueAttr.
void WriteListLines(SetupSession& session, std::int16_t driveAttr, std::int16_t valueAttr);
// Asks "ARE YOU SURE?  Y/N" at (10, 52) in Highlight, the cursor hidden, and waits: true for Y, false for N (either
// case); every other key, Esc included, is passed over. The question stays on the screen.
bool AreYouSure(Ui& ui);
// Says what became of a save that did not simply go through, and waits for a key: beside the list as the file now
// holds it, on rows 12 to 17 of the action area, that the save did not reach the file and why (or that it did but
// the disk did not confirm it), in as many lines as the cause needs, with what to do. A plain save says nothing;
// the key that ends the message blanks its rows. The stale-save guard is left as it is: only the panel's
// draw sets it.
void ReportSave(SetupSession& session, const SaveOutcome& outcome);
// Loads the program file: the stale-save guard becomes what the load returned, and its ten slots the session's,
// counted and sorted; a file that is not a sound BRIMWARN program reads as ten empty slots, on which no save applies.
void ReadListFromFile(SetupSession& session);
// Saves these slots with a pin for each of their letters, as one save; the session then holds them as the
// settings on file, and the machine's letters take their pins. Not Done(): the save did not reach the file.
SaveOutcome SaveSlots(SetupSession& session, const SlotTexts& slots);

}  // namespace brim
