#include "setup/SetupPanel.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/LetterPins.h"
#include "dos/StringList.h"

namespace brim {

namespace {

// Code page 437 joints where the boxes meet.
constexpr std::string_view kJointLeft = "\xCC";     // double T to the right
constexpr std::string_view kJointRight = "\xB9";    // double T to the left
constexpr std::string_view kJointUp = "\xCF";       // double horizontal, single up
constexpr std::string_view kJointDown = "\xD1";     // double horizontal, single down
constexpr std::string_view kDivider = "\xB3";       // single vertical

constexpr std::array<std::string_view, 5> kHelpLines = {
    "The Flag Value is a control percentage that is used to compare",
    "with the percentage of used disk space.  ie: if the Flag Value",
    "is 50, then when your disk is  MORE  than  50%  full, you will",
    "activate the BRIMWARN warning screen.  You may change the Disk",
    "Value anytime by running BRIMWARN with the  /U  parm. :  BW /U",
};

}  // namespace

void CountAndSortSlots(SetupSession& session) {
  session.FirstFreeSlot = 11;
  for (int i = 1; i <= 10; ++i) {
    if (session.Slots[static_cast<std::size_t>(i - 1)].starts_with('-')) {
      session.FirstFreeSlot = i;
      break;
    }
  }
  SortStrings(std::span<std::string>(session.Slots), static_cast<std::int16_t>(session.FirstFreeSlot - 1), 0);
}

void WriteListLines(SetupSession& session, std::int16_t driveAttr, std::int16_t valueAttr) {
  Ui& ui = session.ui;
  const std::int16_t normal = ui.palette.Normal;
  for (int i = 1; i <= 10; ++i) {
    const int row = i + 6;
    // Line 10 starts one column further left, so that every ")" is in column 9.
    WriteAt(ui, row, i == 10 ? 6 : 7, " " + std::to_string(i) + ")", normal);
    const std::string& slot = session.Slots[static_cast<std::size_t>(i - 1)];
    // A short read leaves blanks, so every text has its three characters.
    WriteAt(ui, row, 19, std::string_view(slot).substr(0, 1), driveAttr);
    WriteAt(ui, row, 31, std::string_view(slot).substr(1, 2), valueAttr);
  }
}

namespace {

// The slots of what a load returned (ten empty ones for nothing), counted and sorted.
void TakeSlots(SetupSession& session, const std::optional<SettingsRecord>& loaded) {
  session.Slots = loaded.value_or(SettingsRecord{}).Slots();
  CountAndSortSlots(session);
}

}  // namespace

void ReadListFromFile(SetupSession& session) {
  session.OnFile = session.programFile.Load();
  TakeSlots(session, session.OnFile);
}

SaveOutcome SaveSlots(SetupSession& session, const SlotTexts& slots) {
  // Nothing is saved over a file whose load found no sound BRIMWARN program.
  if (!session.OnFile) return SaveOutcome::Failed;
  const std::vector<LetterPin> pins = PinsToSave(session.drives, slots, session.OnFile->Pins());
  const SettingsRecord next = session.OnFile->With(slots, pins);
  const SaveOutcome outcome = session.programFile.Save(next, *session.OnFile);
  if (outcome == SaveOutcome::Saved) session.OnFile = next;
  return outcome;
}

void DrawSetupPanel(SetupSession& session) {
  Ui& ui = session.ui;
  TextScreen& screen = ui.screen;
  const Palette& palette = ui.palette;
  const std::int16_t frame = palette.Highlight;

  screen.DrawBox(4, 1, 18, 80, 2, frame);
  WriteAt(ui, 4, 1, kJointLeft, frame);
  WriteAt(ui, 4, 80, kJointRight, frame);
  screen.DrawBox(18, 1, 24, 80, 2, frame);
  WriteAt(ui, 18, 1, kJointLeft, frame);
  WriteAt(ui, 18, 40, kJointUp, frame);
  WriteAt(ui, 18, 80, kJointRight, frame);
  WriteAt(ui, 4, 40, kJointDown, frame);
  for (int row = 5; row <= 17; ++row) WriteAt(ui, row, 40, kDivider, frame);

  WriteAt(ui, 5, 8, "No.      Drive       Value", palette.Highlight);

  // The list always shows what is stored: unsaved changes are dropped here.
  ReadListFromFile(session);
  WriteListLines(session, session.DriveColumnAttr, session.ValueColumnAttr);

  for (std::size_t i = 0; i < kHelpLines.size(); ++i)
    WriteAt(ui, 19 + static_cast<int>(i), 10, kHelpLines[i], palette.Normal);
}

void ReportFailedSave(SetupSession& session) {
  Ui& ui = session.ui;
  const std::int16_t normal = ui.palette.Normal;
  // The file services cannot say why (read-only file or directory, full disk), so the second line
  // points at the file rather than guess a cause. Both lines are 18 characters, like every message here.
  // The list beside the message shows what the file holds, not the change that did not reach it.
  TakeSlots(session, session.programFile.Load());
  WriteListLines(session, session.DriveColumnAttr, session.ValueColumnAttr);
  WriteAt(ui, 12, 52, "Settings NOT saved", normal);
  WriteAt(ui, 14, 52, "Check BRIMWARN.EXE", normal);
  WaitKey(ui);
}

}  // namespace brim
