#pragma once
// The keyboard dialog of Add, Delete and Change in the right half of the setup panel.
#include <cstdint>
#include <string_view>

#include "setup/SetupSession.h"

namespace brim {

enum class EntryOutcome {
  Saved,       // every field confirmed and the record written: the action starts again
  Left,        // Esc in a field: the action ends without saving
  SaveFailed,  // every field confirmed, but the record did not reach the file
};

// Runs the letter field and, when fieldCount is 2, the value field, each confirmed with Y or N; works on
// the slots and first free slot that the last panel draw left. menuChoice is AddDrive, DeleteDrive or ChangeValue.
EntryOutcome RunEntryDialog(SetupSession& session, std::string_view actionHeading, int fieldCount,
                            MenuChoice menuChoice);

}  // namespace brim
