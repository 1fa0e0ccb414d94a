#include "setup/SetupDialog.h"

#include "setup/EntryDialog.h"
#include "setup/SetupPanel.h"
#include "setup/SetupSession.h"

namespace brim {

namespace {

// Show all Drives and Show all Values: the list with one column highlighted, until a key.
void ShowAll(SetupSession& session, std::string_view heading) {
  Program& program = session.program;
  const std::int16_t highlight = program.state.palette.Highlight;
  WriteAt(program, 5, 53, heading, highlight);
  DrawSetupPanel(session);
  WriteAt(program, 10, 48, kPressAnyKey, highlight);
  KeyString key;
  WaitKey(program, key);
}

// Delete all Drives: ten empty slots, written without a question; the panel then shows the record as it is.
void DeleteAll(SetupSession& session) {
  DrawSetupPanel(session);
  SlotTexts empty;
  empty.fill(std::string(kEmptySlot));
  const SaveOutcome saved = SaveSlots(session, empty);
  DrawSetupPanel(session);
  if (saved != SaveOutcome::Saved) ReportFailedSave(session);
}

// The list is full: say so and wait for a key; nothing changes.
void ListIsFull(SetupSession& session) {
  Program& program = session.program;
  const Palette& palette = program.state.palette;
  WriteAt(program, 6, 53, "You already have", palette.Normal);
  WriteAt(program, 8, 53, "10 Drives listed.", palette.Normal);
  WriteAt(program, 10, 48, kPressAnyKey, palette.Highlight);
  KeyString key;
  WaitKey(program, key);
}

// Runs the dialog; true when the action is to start again for the next entry.
bool EntryDone(SetupSession& session, EntryOutcome outcome) {
  if (outcome == EntryOutcome::SaveFailed) ReportFailedSave(session);
  return outcome == EntryOutcome::Saved;
}

}  // namespace

void SetupDialog(Program& program, const std::string& exeName, MenuChoice menuChoice) {
  ProgramState& state = program.state;
  const Palette& palette = state.palette;

  program.screen.ClearArea(5, 1, 25, 80, palette.Normal);
  program.screen.DrawBox(2, 1, 4, 80, 2, palette.Highlight);
  SetupSession session(program, exeName);

  // The action step: Add, Delete and Change come back here after every saved entry.
  for (;;) {
    switch (menuChoice) {
      case MenuChoice::AddDrive:
        ShowTitle(program);
        if (state.NoDrivesNotice != 0) {
          WriteAt(program, 12, 25, "                             ", palette.Normal);
          WriteAt(program, 14, 25, "                             ", palette.Normal);
          state.NoDrivesNotice = 0;
        }
        DrawSetupPanel(session);
        if (!session.Slots[9].starts_with('-')) {
          ListIsFull(session);
          return;
        }
        if (!EntryDone(session, RunEntryDialog(session, "   Add a Drive", 2, menuChoice))) return;
        break;
      case MenuChoice::DeleteDrive:
        ShowTitle(program);
        DrawSetupPanel(session);
        if (!EntryDone(session, RunEntryDialog(session, "Delete a Drive", 1, menuChoice))) return;
        break;
      case MenuChoice::ChangeValue:
        ShowTitle(program);
        DrawSetupPanel(session);
        if (!EntryDone(session, RunEntryDialog(session, "Change a Value", 2, menuChoice))) return;
        break;
      case MenuChoice::ShowAllDrives:
        ShowTitle(program);
        session.DriveColumnAttr = palette.Highlight;
        ShowAll(session, "Show all Drives");
        return;
      case MenuChoice::ShowAllValues:
        ShowTitle(program);
        session.ValueColumnAttr = palette.Highlight;
        ShowAll(session, "Show all Values");
        return;
      case MenuChoice::DeleteAllDrives:
        ShowTitle(program);
        DeleteAll(session);
        return;
      default:
        return;
    }
  }
}

}  // namespace brim
