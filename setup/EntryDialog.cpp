#include "setup/EntryDialog.h"

#include <span>
#include <string>

#include "core/UsageCheck.h"
#include "dos/StringList.h"
#include "setup/SetupPanel.h"

namespace brim {

namespace {

const KeyString kEsc = "\x1B";
constexpr std::string_view kBlanks18 = "                  ";
constexpr std::string_view kBlanks17 = "                 ";

// Where a field's wait ended.
enum class FieldEnd { Accepted, Restart, Leave };

class EntryDialog {
 public:
  EntryDialog(SetupSession& session, std::string_view heading, int fieldCount, MenuChoice menuChoice)
      : session_(session),
        program_(session.program),
        palette_(session.program.state.palette),
        heading_(heading),
        fieldCount_(fieldCount),
        menuChoice_(menuChoice) {}

  EntryOutcome Run() {
    int field = 1;
    bool headingDue = true;
    while (field <= fieldCount_) {
      if (headingDue) {
        WriteAt(program_, 5, 52, heading_, palette_.Highlight);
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
    if (SaveSlots(session_, session_.Slots) != SaveOutcome::Saved) return EntryOutcome::SaveFailed;
    return EntryOutcome::Saved;
  }

 private:
  void Normal(int row, int column, std::string_view text) { WriteAt(program_, row, column, text, palette_.Normal); }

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
      program_.machine.console.PlaceCursor(8, 63, true);
      KeyString key;
      WaitKey(program_, key);
      if (key == kEsc) return FieldEnd::Leave;
      // A key is compared as text: an extended key (NUL and a scan code) is never a letter.
      if (key.size() != 1) return FieldEnd::Restart;
      char letter = key[0];
      if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
      if (letter < 'A' || letter > 'Z') return FieldEnd::Restart;

      const std::string letterText(1, letter);
      Normal(8, 63, letterText);
      const int found = SlotOfLetter(letter);
      // Delete takes any letter that a slot holds, also one that names no volume now: a watched disk that is
      // gone for good must still be able to leave the list. Add and Change need a drive.
      const bool deletingHeldLetter = menuChoice_ == MenuChoice::DeleteDrive && found != 0;
      if (!deletingHeldLetter && !IsValidDrive(program_.driveServices, letterText)) {
        Message("Not a valid drive,", "Please try another");
        continue;
      }
      if (menuChoice_ != MenuChoice::AddDrive && found == 0) {
        Message("Drive you selected", "is  NOT  an option");
        continue;
      }
      if (menuChoice_ == MenuChoice::AddDrive && found != 0) {
        Message("You  have  already", "selected  Drive  " + letterText);
        continue;
      }
      targetSlot_ = menuChoice_ == MenuChoice::DeleteDrive ? found : session_.FirstFreeSlot;
      enteredLetter_ = letter;
      return FieldEnd::Accepted;
    }
  }

  FieldEnd ValueField() {
    WaitPoint();
    enteredDigits_ = "  ";
    for (int digit = 0; digit < 2; ++digit) {
      const char lowest = digit == 0 ? '1' : '0';
      program_.machine.console.PlaceCursor(8, static_cast<std::uint8_t>(64 + digit), true);
      for (;;) {
        KeyString key;
        WaitKey(program_, key);
        if (key == kEsc) return FieldEnd::Leave;
        if (key.size() == 1 && key[0] >= lowest && key[0] <= '9') {
          enteredDigits_ += key;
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
    program_.machine.console.PlaceCursor(10, 52, false);
    program_.screen.PrintAtCursor("ARE YOU SURE?  Y/N", palette_.Highlight);
    for (;;) {
      KeyString key;
      WaitKey(program_, key);
      if (key == "Y" || key == "y") {
        Normal(8, 56, kBlanks17);
        Normal(10, 52, kBlanks18);
        return true;
      }
      if (key == "N" || key == "n") return false;
    }
  }

  void Apply(int field) {
    std::span<std::string> slots(session_.Slots);
    if (field == 1) {
      if (menuChoice_ == MenuChoice::AddDrive) {
        slots[static_cast<std::size_t>(targetSlot_ - 1)][0] = enteredLetter_;
      } else if (menuChoice_ == MenuChoice::DeleteDrive) {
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
  Program& program_;
  const Palette& palette_;
  std::string_view heading_;
  int fieldCount_;
  MenuChoice menuChoice_;
  int targetSlot_ = 0;
  char enteredLetter_ = ' ';
  std::string enteredDigits_ = "  ";
};

}  // namespace

EntryOutcome RunEntryDialog(SetupSession& session, std::string_view actionHeading, int fieldCount,
                            MenuChoice menuChoice) {
  return EntryDialog(session, actionHeading, fieldCount, menuChoice).Run();
}

}  // namespace brim
