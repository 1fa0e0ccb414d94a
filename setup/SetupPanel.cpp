#include "setup/SetupPanel.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/LetterPins.h"
#include "core/ProgramTexts.h"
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

// The settings of a load that found them; nothing for a file that is missing or not sound.
std::optional<SettingsRecord> Loaded(const LoadedSettings& loaded) {
  return loaded ? std::optional<SettingsRecord>(*loaded) : std::nullopt;
}

// The slots of what a load returned (ten empty ones for nothing), counted and sorted.
void TakeSlots(SetupSession& session, const std::optional<SettingsRecord>& loaded) {
  session.Slots = loaded.value_or(SettingsRecord{}).Slots();
  CountAndSortSlots(session);
}

}  // namespace

void ReadListFromFile(SetupSession& session) {
  session.OnFile = Loaded(session.programFile.Load());
  TakeSlots(session, session.OnFile);
}

SaveOutcome SaveSlots(SetupSession& session, const SlotTexts& slots) {
  // Nothing is saved over a file whose load found no sound BRIMWARN program.
  if (!session.OnFile) return SaveOutcome{FileFault::NotSound, ""};
  const std::vector<LetterPin> pins = PinsToSave(session.drives, slots, session.OnFile->Pins());
  const SettingsRecord next = session.OnFile->With(slots, pins);
  SaveOutcome outcome = session.programFile.Save(next, *session.OnFile);
  if (outcome.Done()) {
    session.OnFile = next;
    // The map takes the pins of the list as saved, so that a letter deleted and added again in this session is
    // pinned where it points now, not where the pins read at start sent it.
    session.drives.TakePins(next.Pins());
  }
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

namespace {

// What the action area says of a save that did not simply go through: a first line, and the cause with what to do,
// in lines that each start a new line on the panel and are broken again where they are wider than it.
struct SaveMessage {
  std::string_view first;
  std::vector<std::string> cause;
};

SaveMessage MessageOf(FileFault fault, std::string_view path) {
  constexpr std::string_view kNotSaved = "Settings NOT saved";
  switch (fault) {
    case FileFault::Unconfirmed:
      return {"Settings saved;", {"the disk did not confirm it"}};
    case FileFault::ReadOnly:
      return {kNotSaved, {"BRIMWARN.EXE is read-only:", "run setup as the file's owner"}};
    case FileFault::ReadOnlyVolume:
      return {kNotSaved,
              {"The disk of BRIMWARN.EXE is", "mounted read-only: remount it", "read-write, then save again"}};
    case FileFault::RootOnly:
      return {kNotSaved, {"Only root can change this list:", "sudo brimwarn /U"}};
    case FileFault::NoSpace:
      return {kNotSaved, {"The disk is full"}};
    case FileFault::Changed:
      return {kNotSaved, {"Another setup changed the list;", "this is the list on file"}};
    case FileFault::NotSound:
      return {kNotSaved, {ScreenPath(path), "is no longer a sound BRIMWARN program"}};
    case FileFault::Refused:
      return {kNotSaved,
              {"The change would leave the list", "unsound; nothing was saved.", "Delete all Drives or --set",
               "gives a clean list"}};
    case FileFault::LockBusy:
      return {kNotSaved, {"Another setup is saving;", "try again in a moment"}};
    case FileFault::None:
    case FileFault::Failed:
      break;
  }
  // The system gave no cause that the user can act on.
  return {kNotSaved, {"Check BRIMWARN.EXE"}};
}

// The right half of the panel, between the divider and the frame.
constexpr int kActionLeft = 41;
constexpr int kActionRight = 79;
// The rows of a save's message: its first line, the cause below it (from row 14 where it fits there, else from
// row 13), the prompt.
constexpr int kMessageFirstRow = 12;
constexpr int kMessagePromptRow = 17;
constexpr std::size_t kMostCauseLines = kMessagePromptRow - kMessageFirstRow - 1;
// As wide as a line of the action area may be and still stand clear of the divider and the frame.
constexpr std::size_t kMessageWidth = kActionRight - kActionLeft - 1;

// Writes text centred in the action area, as its 18-character messages stand at column 52.
void WriteCentred(Ui& ui, int row, std::string_view text, std::int16_t attr) {
  const int width = kActionRight - kActionLeft;
  WriteAt(ui, row, kActionLeft + 1 + (width - static_cast<int>(text.size()) + 1) / 2, text, attr);
}

// The cause's lines as the panel holds them; a path too long for the rows keeps its end, which names the file.
std::vector<std::string> CauseLines(const std::vector<std::string>& cause) {
  std::vector<std::string> lines;
  for (const std::string& piece : cause)
    for (std::string& line : LinesOf(piece, kMessageWidth)) lines.push_back(std::move(line));
  if (lines.size() > kMostCauseLines) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kMostCauseLines));
    lines.front().replace(0, 3, "...");
  }
  return lines;
}

}  // namespace

bool AreYouSure(Ui& ui) {
  ui.console.PlaceCursor(10, 52, false);
  ui.screen.PrintAtCursor("ARE YOU SURE?  Y/N", ui.palette.Highlight);
  for (;;) {
    const Key key = WaitKey(ui);
    if (key.Is('Y') || key.Is('y')) return true;
    if (key.Is('N') || key.Is('n')) return false;
  }
}

void ReportSave(SetupSession& session, const SaveOutcome& outcome) {
  if (outcome.fault == FileFault::None) return;
  Ui& ui = session.ui;
  const std::int16_t normal = ui.palette.Normal;
  // The list beside the message shows what the file holds, not the change that did not reach it.
  TakeSlots(session, Loaded(session.programFile.Load()));
  WriteListLines(session, session.DriveColumnAttr, session.ValueColumnAttr);
  // The rows of the entry dialog's prompts, and the ones below them, hold the message alone.
  ui.screen.ClearArea(kMessageFirstRow, kActionLeft, kMessagePromptRow, kActionRight, normal);
  const SaveMessage message = MessageOf(outcome.fault, session.programFile.Path());
  WriteCentred(ui, kMessageFirstRow, message.first, normal);
  const std::vector<std::string> lines = CauseLines(message.cause);
  int row = lines.size() < kMostCauseLines ? kMessageFirstRow + 2 : kMessageFirstRow + 1;
  for (const std::string& line : lines) WriteCentred(ui, row++, line, normal);
  WriteCentred(ui, kMessagePromptRow, kPressAnyKey, ui.palette.Highlight);
  WaitKey(ui);
  // The key is pressed: the message goes, so that nothing of it stays beside the list under the menu bar or under
  // the next entry.
  ui.screen.ClearArea(kMessageFirstRow, kActionLeft, kMessagePromptRow, kActionRight, normal);
}

}  // namespace brim
