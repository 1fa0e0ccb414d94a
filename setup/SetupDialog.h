#pragma once
// The setup actions of the DISK and VALUES menus, on the panel below the menu bar: drives added, deleted or given
// new flag values, a list shown, the list emptied. The main line picks the action from the menu's choice.
#include "setup/EntryDialog.h"
#include "setup/SetupSession.h"

namespace brim {

// What an entry action leaves for the menu bar.
struct [[nodiscard]] SetupOutcome {
  bool NoDrivesNotice = false;  // the no-drives notice still stands (Add erases it)
};

// Add a Disk Drive, Delete a Drive or Change a Value: entry after entry until Esc, a failed save or (Add) a full
// list. noDrivesNotice says that the menu bar showed the no-drives notice.
SetupOutcome SetupDialog(SetupSession& session, EntryKind kind, bool noDrivesNotice);

// The column that Show all Drives or Show all Values highlights.
enum class ListColumn { Drives, Values };
// The list with one column highlighted, until a key.
void ShowAllDialog(SetupSession& session, ListColumn column);
// Delete all Drives: asks first; Y writes ten empty slots, N leaves the list as it is.
void DeleteAllDialog(SetupSession& session);

}  // namespace brim
