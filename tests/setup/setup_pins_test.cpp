// Every save from setup pins the letters of the list to the mount points they name, in the same save as the
// record; a letter whose volume is away keeps its pin, and can still be deleted.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/LetterPins.h"
#include "setup/SetupDialog.h"
#include "tests/support/SetupRig.h"

namespace brim {
namespace {

using testing::kEsc;
using testing::OutsideRecordUnchanged;
using testing::PinsText;
using testing::PutPinArea;
using testing::QueueKeys;
using testing::SetupRig;
using testing::StoredPinArea;
using testing::StoredRecord;

constexpr MenuChoice kAdd = MenuChoice::AddDrive, kDelete = MenuChoice::DeleteDrive, kChange = MenuChoice::ChangeValue,
                     kDeleteAll = MenuChoice::DeleteAllDrives;

std::string StoredPins(const fake::FakeMachine& machine) { return PinsText(DecodePins(StoredPinArea(machine))); }

// C, D and F are mounted (at /fake/C and so on); E is pinned to /mnt/e, which is not mounted now.
struct AwayRig : SetupRig {
  explicit AwayRig(std::string_view record, std::string_view pinsOnFile = "E")
      : SetupRig(record, "CDF") {
    machine.drives.AddAwayDrive('E', "/mnt/e");
    std::vector<LetterPin> pins;
    for (const char letter : pinsOnFile) pins.push_back({letter, letter == 'E' ? "/mnt/e" : "/old/" + std::string(1, letter)});
    if (!pins.empty()) PutPinArea(machine, EncodePins(pins));
  }
};

TEST(SetupPins, EverySaveWritesAPinForEachLetterOfTheList) {
  struct Case {
    const char* name;
    const char* record;
    const char* pinsOnFile;  // letters pinned before
    MenuChoice choice;
    std::vector<std::string> keys;
    const char* saved;
    const char* pins;
  };
  const std::vector<Case> cases = {
      {"Add pins the new letter; E, away, keeps its pin", "C95E50-00-00-00-00-00-00-00-00", "E", kAdd,
       {"f", "y", "1", "0", "y", kEsc}, "C95E50F10-00-00-00-00-00-00-00", "E=/mnt/e F=/fake/F"},
      {"Add to a file without pins pins every letter but C", "C95D20-00-00-00-00-00-00-00-00", "", kAdd,
       {"f", "y", "1", "0", "y", kEsc}, "C95D20F10-00-00-00-00-00-00-00", "D=/fake/D F=/fake/F"},
      {"Change of another slot never unpins the away letter", "C95E50-00-00-00-00-00-00-00-00", "E", kChange,
       {"c", "y", "6", "0", "y", kEsc}, "C60E50-00-00-00-00-00-00-00-00", "E=/mnt/e"},
      {"a mounted letter is pinned to what it names now", "D20-00-00-00-00-00-00-00-00-00", "D", kChange,
       {"d", "y", "3", "0", "y", kEsc}, "D30-00-00-00-00-00-00-00-00-00", "D=/fake/D"},
      {"Delete of the away letter takes its pin too", "C95D20E50-00-00-00-00-00-00-00", "E", kDelete,
       {"e", "y", kEsc}, "C95D20-00-00-00-00-00-00-00-00", "D=/fake/D"},
      {"pins of letters the list does not hold go at the next save", "C95-00-00-00-00-00-00-00-00-00", "EG", kAdd,
       {"d", "y", "4", "0", "y", kEsc}, "C95D40-00-00-00-00-00-00-00-00", "D=/fake/D"},
      {"Delete all leaves no pin", "C95D20E50-00-00-00-00-00-00-00", "E", kDeleteAll, {"y"},
       "-00-00-00-00-00-00-00-00-00-00", ""},
  };
  for (const Case& c : cases) {
    AwayRig rig(c.record, c.pinsOnFile);
    QueueKeys(rig.machine, c.keys);
    rig.RunAction(c.choice);
    EXPECT_EQ(StoredRecord(rig.machine), c.saved) << c.name;
    EXPECT_EQ(StoredPins(rig.machine), c.pins) << c.name;
    EXPECT_TRUE(OutsideRecordUnchanged(rig.machine)) << c.name;
    EXPECT_TRUE(rig.machine.console.keys.empty()) << c.name;
  }
}

// Add and Change still need a drive; Delete takes any letter the list holds, so that a disk gone for good can
// leave the list without Delete all Drives.
TEST(SetupPins, DeletesAListedLetterThatNamesNoVolumeNow) {
  struct Case {
    const char* name;
    MenuChoice choice;
    std::vector<std::string> keys;
    const char* saved;
  };
  const std::vector<Case> cases = {
      {"Delete of the away letter E", kDelete, {"E", "y", kEsc}, "C95G50-00-00-00-00-00-00-00-00"},
      {"Delete of G, which names nothing and has no pin", kDelete, {"g", "y", kEsc}, "C95E50-00-00-00-00-00-00-00-00"},
      {"Delete of a letter neither listed nor a drive asks again", kDelete, {"q", "c", "y", kEsc},
       "E50G50-00-00-00-00-00-00-00-00"},
      {"Change refuses the away letter", kChange, {"e", "c", "y", "1", "1", "y", kEsc},
       "C11E50G50-00-00-00-00-00-00-00"},
      {"Add refuses the away letter", kAdd, {"e", "d", "y", "2", "2", "y", kEsc}, "C95D22E50G50-00-00-00-00-00-00"},
  };
  for (const Case& c : cases) {
    AwayRig rig("C95E50G50-00-00-00-00-00-00-00");
    QueueKeys(rig.machine, c.keys);
    rig.RunAction(c.choice);
    EXPECT_EQ(StoredRecord(rig.machine), c.saved) << c.name;
    EXPECT_TRUE(rig.machine.console.keys.empty()) << c.name;
  }
}

// Every save hands the pins it wrote to the map at once; a save that did not reach the file hands nothing.
TEST(SetupPins, EachSaveHandsItsPinsToTheMap) {
  struct Case {
    const char* name;
    MenuChoice choice;
    std::vector<std::string> keys;
    bool readOnly;
    const char* handed;  // the pins the map holds afterwards
  };
  const std::vector<Case> cases = {
      {"Add", kAdd, {"f", "y", "1", "0", "y", kEsc}, false, "E=/mnt/e F=/fake/F"},
      {"Delete of the away letter", kDelete, {"e", "y", kEsc}, false, ""},
      {"Delete all", kDeleteAll, {"y"}, false, ""},
      {"a save refused", kAdd, {"f", "y", "1", "0", "y", " "}, true, "D=/before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AwayRig rig("C95E50-00-00-00-00-00-00-00-00");
    rig.machine.memoryFiles.entries["BRIMWARN.EXE"].readOnly = c.readOnly;
    rig.machine.drives.pins = {{'D', "/before"}};
    QueueKeys(rig.machine, c.keys);
    rig.RunAction(c.choice);
    EXPECT_EQ(PinsText(rig.machine.drives.pins), c.handed);
    EXPECT_EQ(rig.machine.drives.pinHandoffs, c.readOnly ? 0 : 1);
  }
}

// Delete then Add in one setup run: the letter is pinned where it points once its old pin is gone, not where the
// pins read at start sent it. Here the map gives E to another volume as soon as E has no pin.
TEST(SetupPins, DeleteThenAddInOneRunPinsTheLetterWhereItPointsNow) {
  AwayRig rig("C95E50-00-00-00-00-00-00-00-00");
  rig.machine.drives.onPins = [&rig] {
    fake::FakeDrives& drives = rig.machine.drives;
    const bool pinned = std::any_of(drives.pins.begin(), drives.pins.end(), [](const LetterPin& p) { return p.letter == 'E'; });
    if (pinned) return;
    drives.AddDrive('E', 100'000'000, 50'000'000);
    drives.drives['E'].drive = DriveDescription{'E', "/srv/new", "ext4", false, true};
  };
  QueueKeys(rig.machine, {"e", "y", kEsc});
  rig.RunAction(kDelete);
  EXPECT_EQ(StoredRecord(rig.machine), "C95-00-00-00-00-00-00-00-00-00");
  QueueKeys(rig.machine, {"e", "y", "5", "0", "y", kEsc});
  rig.RunAction(kAdd);
  EXPECT_EQ(StoredRecord(rig.machine), "C95E50-00-00-00-00-00-00-00-00");
  EXPECT_EQ(StoredPins(rig.machine), "E=/srv/new");
  EXPECT_EQ(PinsText(rig.machine.drives.pins), "E=/srv/new");
}

TEST(SetupPins, ASaveIsRefusedWhenAnotherSessionChangedOnlyThePins) {
  AwayRig rig("C95E50-00-00-00-00-00-00-00-00");
  const std::string theirs = EncodePins(std::vector<LetterPin>{{'E', "/mnt/elsewhere"}});
  // Another setup's save lands between this session's read of the file and its own save.
  rig.machine.memoryFiles.onLock = [&rig, &theirs] { PutPinArea(rig.machine, theirs); };
  QueueKeys(rig.machine, {"c", "y", "6", "0", "y"});
  EXPECT_THROW(rig.RunAction(kChange), fake::KeysExhausted);
  EXPECT_EQ(StoredRecord(rig.machine), "C95E50-00-00-00-00-00-00-00-00");
  EXPECT_EQ(StoredPinArea(rig.machine), theirs);
  EXPECT_EQ(rig.machine.Text(12, 52, 69), "Settings NOT saved");
}

}  // namespace
}  // namespace brim
