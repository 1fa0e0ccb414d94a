#pragma once
// The keyboard dialog of Add, Delete and Change in the right half of the setup panel.
#include <cstdint>
#include <string_view>

#include "setup/SetupSession.h"

namespace brim {

// What an entry does to the list.
enum class EntryKind {
  Add,     // a new letter and its flag value into the first free slot
  Delete,  // a listed letter out of the list
  Change,  // a new flag value for a listed letter
};

enum class [[nodiscard]] EntryOutcome {
  Saved,       // every field confirmed and the record written: the action starts again
  Left,        // Esc in a field: the action ends without saving
  SaveFailed,  // every field confirmed, but the record did not reach the file (said already, and a key awaited)
};

// The heading over the dialog on row 5: "   Add a Drive", "Delete a Drive" or "Change a Value".
std::string_view EntryHeading(EntryKind kind);

// Runs the letter field and, for Add and Change, the value field, each confirmed with Y or N; works on the slots
// and first free slot that the last panel draw left. A save that did not simply go through is reported here.
EntryOutcome RunEntryDialog(SetupSession& session, EntryKind kind);

}  // namespace brim
