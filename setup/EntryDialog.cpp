#include "setup/EntryDialog.h"

#include <span>
#include <string>

#include "core/UsageCheck.h"
#include "dos/StringList.h"
#include "setup/SetupPanel.h"

namespace brim {

namespace {

constexpr char kEsc = '\x1B';
constexpr std::string_view kBlanks18 = "                  ";
constexpr std::string_view kBlanks17 = "                 ";

// Where a field's wait ended.
enum class FieldEnd { Accepted, Restart, Leave };

class EntryDialog {
 public:
  EntryDialog(SetupSession& session, EntryKind kind)
      : session_(session),
        ui_(session.ui),
        palette_(session.ui.palette),
        fieldCount_(kind == EntryKind::Delete ? 1 : 2),
        kind_(kind) {}

  EntryOutcome Run() {
    int field = 1;
    bool headingDue = true;
    while (field <= fieldCount_) {
      if (headingDue) {
        WriteAt(ui_, 5, 52, EntryHeading(kind_), palette_.Highlight);
        field = 1;
        headingDue = false;
      }
      FieldStart(field);
      const FieldEnd end = field == 1 ? LetterField() : ValueField();
      if (end == FieldEnd::Leave) return EntryOutcome::Left;
      if (end == FieldEnd::Restart) {
        headingDue = true;
        continue;
      }
      if (!Confirmed()) continue;  // N: the same field again
      Apply(field);
      ++field;
    }
    const SaveOutcome saved = SaveSlots(session_, session_.Slots);
    ReportSave(session_, saved);
    return saved.Done() ? EntryOutcome::Saved : EntryOutcome::SaveFailed;
  }

 private:
  void Normal(int row, int column, std::string_view text) { WriteAt(ui_, row, column, text, palette_.Normal); }

  void FieldStart(int field) {
    Normal(8, 56, field == 1 ? "Drive:            " : "Value:            ");
    Normal(12, 52, field == 1 ? "Enter Drive LETTER" : "Enter  Flag  Value");
    Normal(14, 52, "Press  Esc  to end");
  }

  // The wait point: row 10 is blanked every time the field is asked again.
  void WaitPoint() { Normal(10, 52, kBlanks18); }

  FieldEnd LetterField() {
    for (;;) {
      WaitPoint();
      ui_.console.PlaceCursor(8, 63, true);
      const Key key = WaitKey(ui_);
      if (key.Is(kEsc)) return FieldEnd::Leave;
      // An extended key is never a letter.
      if (key.Extended) return FieldEnd::Restart;
      char letter = key.Character;
      if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
      if (letter < 'A' || letter > 'Z') return FieldEnd::Restart;

      const std::string letterText(1, letter);
      Normal(8, 63, letterText);
      const int found = SlotOfLetter(letter);
      // Delete takes any letter that a slot holds, also one that names no volume now: a watched disk that is
      // gone for good must still be able to leave the list. Add and Change need a drive.
      const bool deletingHeldLetter = kind_ == EntryKind::Delete && found != 0;
      if (!deletingHeldLetter && !IsValidDrive(session_.drives, letterText)) {
        Message("Not a valid drive,", "Please try another");
        continue;
      }
      if (kind_ != EntryKind::Add && found == 0) {
        Message("Drive you selected", "is  NOT  an option");
        continue;
      }
      if (kind_ == EntryKind::Add && found != 0) {
        Message("You  have  already", "selected  Drive  " + letterText);
        continue;
      }
      targetSlot_ = kind_ == EntryKind::Delete ? found : session_.FirstFreeSlot;
      enteredLetter_ = letter;
      return FieldEnd::Accepted;
    }
  }

  FieldEnd ValueField() {
    WaitPoint();
    enteredDigits_ = "  ";
    for (int digit = 0; digit < 2; ++digit) {
      const char lowest = digit == 0 ? '1' : '0';
      ui_.console.PlaceCursor(8, static_cast<std::uint8_t>(64 + digit), true);
      for (;;) {
        const Key key = WaitKey(ui_);
        if (key.Is(kEsc)) return FieldEnd::Leave;
        if (!key.Extended && key.Character >= lowest && key.Character <= '9') {
          enteredDigits_ += key.Character;
          break;
        }
      }
      Normal(8, 64, std::string_view(enteredDigits_).substr(2));
    }
    return FieldEnd::Accepted;
  }

  void Message(std::string_view first, std::string_view second) {
    Normal(12, 52, first);
    Normal(14, 52, second);
  }

  // Y applies the field, N asks for it again; every other key, Esc included, is passed over.
  bool Confirmed() {
    Message(kBlanks18, kBlanks18);
    if (!AreYouSure(ui_)) return false;
    Normal(8, 56, kBlanks17);
    Normal(10, 52, kBlanks18);
    return true;
  }

  void Apply(int field) {
    std::span<std::string> slots(session_.Slots);
    if (field == 1) {
      if (kind_ == EntryKind::Add) {
        slots[static_cast<std::size_t>(targetSlot_ - 1)][0] = enteredLetter_;
      } else if (kind_ == EntryKind::Delete) {
        DeleteElement(slots.subspan(static_cast<std::size_t>(targetSlot_ - 1)), static_cast<std::int16_t>(10 - targetSlot_));
        slots[9] = std::string(kEmptySlot);
      }
      CountAndSortSlots(session_);
    } else {
      // Found by its letter: the sort after the letter field may have moved the slot.
      const int slot = SlotOfLetter(enteredLetter_);
      if (slot != 0) slots[static_cast<std::size_t>(slot - 1)].replace(1, 2, enteredDigits_.substr(2));
    }
    WriteListLines(session_, palette_.Normal, palette_.Normal);
  }

  // The first slot (1 to 10) whose text begins with the letter, 0 when none does.
  int SlotOfLetter(char letter) const {
    for (int i = 1; i <= 10; ++i)
      if (session_.Slots[static_cast<std::size_t>(i - 1)].starts_with(letter)) return i;
    return 0;
  }

  SetupSession& session_;
  Ui& ui_;
  const Palette& palette_;
  int fieldCount_;
  EntryKind kind_;
  int targetSlot_ = 0;
  char enteredLetter_ = ' ';
  std::string enteredDigits_ = "  ";
};

}  // namespace

std::string_view EntryHeading(EntryKind kind) {
  switch (kind) {
    case EntryKind::Add:
      return "   Add a Drive";
    case EntryKind::Delete:
      return "Delete a Drive";
    case EntryKind::Change:
      return "Change a Value";
  }
  return {};
}

EntryOutcome RunEntryDialog(SetupSession& session, EntryKind kind) { return EntryDialog(session, kind).Run(); }

}  // namespace brim
