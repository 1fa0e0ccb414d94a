#include "setup/SetupDialog.h"

#include "core/ProgramTexts.h"
#include "setup/PullDownMenu.h"
#include "setup/SetupPanel.h"

namespace brim {

namespace {

// Every action starts on a blank action area under the frame of the title.
void OpenDialog(SetupSession& session) {
  Ui& ui = session.ui;
  ui.screen.ClearArea(5, 1, 25, 80, ui.palette.Normal);
  ui.screen.DrawBox(2, 1, 4, 80, 2, ui.palette.Highlight);
}

// The prompt in the action area, then the wait for any key; the cursor hidden where asked, as the report hides it,
// so that it does not sit on the prompt.
void WaitUnderPrompt(Ui& ui, bool hideCursor = false) {
  if (hideCursor) ui.console.PlaceCursor(10, 48, false);
  WriteAt(ui, 10, 48, kPressAnyKey, ui.palette.Highlight);
  WaitKey(ui);
}

// The list is full: say so and wait for a key; nothing changes.
void ListIsFull(SetupSession& session) {
  Ui& ui = session.ui;
  const Palette& palette = ui.palette;
  WriteAt(ui, 6, 53, "You already have", palette.Normal);
  WriteAt(ui, 8, 53, "10 Drives listed.", palette.Normal);
  WaitUnderPrompt(ui);
}

}  // namespace

SetupOutcome SetupDialog(SetupSession& session, EntryKind kind, bool noDrivesNotice) {
  Ui& ui = session.ui;
  OpenDialog(session);
  // The action step: every saved entry comes back here.
  for (;;) {
    ShowTitle(ui);
    if (kind == EntryKind::Add && noDrivesNotice) {
      EraseNoDrivesNotice(ui);
      noDrivesNotice = false;
    }
    DrawSetupPanel(session);
    if (kind == EntryKind::Add && !session.Slots[9].starts_with('-')) {
      ListIsFull(session);
      break;
    }
    // The next entry follows a saved one; a failed save was said by the dialog.
    if (RunEntryDialog(session, kind) != EntryOutcome::Saved) break;
  }
  return {noDrivesNotice};
}

void ShowAllDialog(SetupSession& session, ListColumn column) {
  Ui& ui = session.ui;
  const std::int16_t highlight = ui.palette.Highlight;
  OpenDialog(session);
  ShowTitle(ui);
  if (column == ListColumn::Drives) session.DriveColumnAttr = highlight;
  if (column == ListColumn::Values) session.ValueColumnAttr = highlight;
  WriteAt(ui, 5, 53, column == ListColumn::Drives ? "Show all Drives" : "Show all Values", highlight);
  DrawSetupPanel(session);
  WaitUnderPrompt(ui, true);
}

void DeleteAllDialog(SetupSession& session) {
  Ui& ui = session.ui;
  OpenDialog(session);
  ShowTitle(ui);
  DrawSetupPanel(session);
  // One slip of Up and Enter in the menu must not wipe the list: the question of Delete a Drive, at its place.
  const bool sure = AreYouSure(ui);
  WriteAt(ui, 10, 52, "                  ", ui.palette.Normal);
  if (!sure) return;
  SlotTexts empty;
  empty.fill(std::string(kEmptySlot));
  const SaveOutcome saved = SaveSlots(session, empty);
  DrawSetupPanel(session);
  ReportSave(session, saved);
}

}  // namespace brim
