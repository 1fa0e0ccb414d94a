// The letter pins after the record: their layout read and written, the pins a save takes from the drive map,
// and the one save that replaces record and pins together, refused when either changed since it was read.
#include "core/LetterPins.h"

#include <gtest/gtest.h>

#include "core/ProgramFile.h"

#include <string>
#include <vector>

#include "core/SettingsNote.h"
#include "core/SettingsRecord.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/FakeExe.h"

namespace brim {
namespace {

namespace layout = settings_area;
using testing::InstallExe;
using testing::OutsideRecordUnchanged;
using testing::PinsText;
using testing::PutPinArea;
using testing::StoredPinArea;
using testing::StoredRecord;

const std::string kFill(layout::kPinAreaSize, static_cast<char>(layout::kFillByte));

TEST(PinArea, TheLayoutAsWritten) {
  const std::vector<LetterPin> pins = {{.letter = 'F', .mountPoint = "/mnt/nas"},
                                       {.letter = 'E', .mountPoint = "/home"}};
  const std::string area = EncodePins(pins);
  ASSERT_EQ(area.size(), layout::kPinAreaSize);
  const std::string list = "PIN102E0005/homeF0008/mnt/nas";
  EXPECT_EQ(area.substr(0, list.size()), list) << "the mark, the count, then each pin in letter order";
  const std::string checksum = area.substr(list.size(), 8);
  EXPECT_EQ(checksum.find_first_not_of("0123456789ABCDEF"), std::string::npos) << checksum;
  EXPECT_EQ(area.substr(list.size() + 8), kFill.substr(list.size() + 8)) << "the fill after the list";
  EXPECT_EQ(area.find('\0'), std::string::npos);
  EXPECT_EQ(PinsText(DecodePins(area)), "E=/home F=/mnt/nas");
}

TEST(PinArea, WhatIsNotAPinListHoldsNoPins) {
  std::string good = EncodePins(std::vector<LetterPin>{{.letter = 'E', .mountPoint = "/mnt/e"}});
  const auto changed = [&good](std::size_t at, char c) {
    std::string area = good;
    area[at] = c;
    return area;
  };
  struct Case {
    const char* what;
    std::string area;
  };
  const std::vector<Case> cases = {
      {"the fill of a fresh build", kFill},
      {"nothing at all", ""},
      {"another version", changed(3, '2')},
      {"a count that is no number", changed(4, 'x')},
      {"a changed byte of a mount point", changed(12, 'f')},
      {"a changed checksum", changed(17, good[17] == '0' ? '1' : '0')},
      {"a length that runs past the room", "PIN101E9999/x"},
      {"cut short inside the list", good.substr(0, 14)},
      {"a count over the letters D to Z", "PIN124"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(DecodePins(c.area).empty()) << c.what;
    EXPECT_FALSE(HoldsPinList(c.area)) << c.what;
  }
  EXPECT_TRUE(HoldsPinList(EncodePins({})));
  EXPECT_TRUE(DecodePins(EncodePins({})).empty());
}

// What a save writes: sound pins only, one per letter; a mount point too long for the room is not pinned.
TEST(PinArea, OnlySoundPinsThatFitAreWritten) {
  const std::string longest = "/" + std::string(layout::kLongestPinnedMountPoint - 1, 'x');
  const std::vector<LetterPin> pins = {
      {.letter = 'C', .mountPoint = "/"},           {.letter = 'A', .mountPoint = "/mnt/a"},
      {.letter = 'E', .mountPoint = "relative"},    {.letter = 'G', .mountPoint = longest + "y"},
      {.letter = 'H', .mountPoint = longest},       {.letter = 'D', .mountPoint = "/mnt/first"},
      {.letter = 'D', .mountPoint = "/mnt/second"}, {.letter = 'Z', .mountPoint = "/mnt/a\nb c"},
  };
  EXPECT_EQ(PinsText(DecodePins(EncodePins(pins))), "D=/mnt/first H=" + longest + " Z=/mnt/a\nb c");

  // Ten letters of the longest mount point, as many as a record holds, fit at once.
  std::vector<LetterPin> ten;
  for (char letter = 'D'; letter < 'D' + 10; ++letter) ten.push_back({.letter = letter, .mountPoint = longest});
  EXPECT_EQ(DecodePins(EncodePins(ten)).size(), 10u);
}

TEST(PinArea, PinsOfLettersTheRecordDoesNotHoldAreIgnored) {
  const std::vector<LetterPin> pins = {{.letter = 'D', .mountPoint = "/mnt/d"},
                                       {.letter = 'E', .mountPoint = "/mnt/e"},
                                       {.letter = 'F', .mountPoint = "/mnt/f"},
                                       {.letter = 'G', .mountPoint = "/mnt/g"}};
  EXPECT_EQ(PinsText(PinsOfRecord("C95E50G10-00-00-00-00-00-00-00", pins)), "E=/mnt/e G=/mnt/g");
  EXPECT_EQ(PinsText(PinsOfRecord("C95E50-00G10-00-00-00-00-00-00", pins)), "E=/mnt/e") << "G: after the first empty slot";
  EXPECT_EQ(PinsText(PinsOfRecord("-00-00-00-00-00-00-00-00-00-00", pins)), "");
}

SlotTexts Slots(std::string_view record) { return SlotsOf(record); }

// A check reads only the room's start: whatever start it says decides the pins must give the pins of the whole room,
// and every start that holds the whole list with its blocks, and the place of a block's mark that may follow,
// decides them.
TEST(PinArea, TheStartOfTheRoomDecidesThePinsOnlyOnceItHoldsTheWholeList) {
  const std::vector<LetterPin> plain = {{.letter = 'D', .mountPoint = "/srv/data"}, {.letter = 'E', .mountPoint = "/e"}};
  std::vector<LetterPin> ids = plain;
  ids[0].volume = VolumeIdentity{.fileSystemId = 0xD15C};
  std::vector<LetterPin> sources = ids;
  sources[1].volume = VolumeIdentity{.sourceId = 0x5E};
  struct Case {
    const char* what;
    std::vector<LetterPin> pins;
    std::size_t markAfter;  // the bytes past the list where another block's mark could stand
  };
  const std::vector<Case> cases = {
      {"a list alone", plain, 4}, {"with the ids", ids, 4}, {"with ids and sources", sources, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string area = EncodePins(c.pins);
    const std::size_t listEnd = area.find(static_cast<char>(layout::kFillByte));
    ASSERT_NE(listEnd, std::string::npos);
    for (std::size_t length = 0; length <= listEnd + 8; ++length) {
      const std::string start = area.substr(0, length);
      EXPECT_EQ(PinRoomDecidedBy(start), length >= listEnd + c.markAfter) << length << " bytes";
      if (PinRoomDecidedBy(start)) {
        EXPECT_EQ(PinsText(DecodePins(start)), PinsText(DecodePins(area))) << length;
      }
    }
  }
  EXPECT_TRUE(PinRoomDecidedBy(kFill.substr(0, 6))) << "no list: decided at once";
}

TEST(PinsToSave, EachLetterWithTheMountPointItNamesAndAnAwayLetterKeepsItsPin) {
  fake::FakeDrives drives;
  drives.AddDrive('C', 100, 50);
  drives.AddDrive('D', 100, 50);
  drives.AddDrive('F', 100, 50);
  drives.AddAwayDrive('E', "/mnt/e");
  const std::vector<LetterPin> onFile = {{.letter = 'E', .mountPoint = "/mnt/e-as-saved"},
                                         {.letter = 'F', .mountPoint = "/somewhere/else"}};
  // C needs no pin; Q names nothing; E is away and keeps the pin on file; F names /fake/F now.
  EXPECT_EQ(PinsText(PinsToSave(drives, Slots("C95D50E60F70Q10-00-00-00-00-00"), onFile)),
            "D=/fake/D E=/mnt/e-as-saved F=/fake/F");
  // An away letter without a pin on file keeps the one the map took.
  EXPECT_EQ(PinsText(PinsToSave(drives, Slots("E60-00-00-00-00-00-00-00-00-00"), {})), "E=/mnt/e");
  EXPECT_EQ(PinsText(PinsToSave(drives, Slots("-00D50-00-00-00-00-00-00-00-00"), onFile)), "") << "an empty list";
}

// A pin knows its volume: the file system's id that the drive service gave when it was saved.
TEST(PinsToSave, EachPinKeepsTheIdentityOfItsVolumeAndOneThatDidNotAnswerKeepsTheOneOnFile) {
  fake::FakeDrives drives;
  drives.AddDrive('C', 100, 50);
  drives.AddDrive('D', 100, 50);
  drives.drives['D'].identity.fileSystemId = 0xD15C;
  drives.AddDrive('F', 100, 50);  // a file system that gives no id
  drives.AddUnansweredDrive('G');
  drives.AddUnansweredDrive('H', VolumeState::OtherVolume);
  drives.AddAwayDrive('E', "/mnt/e");
  const std::vector<LetterPin> onFile = {
      {.letter = 'E', .mountPoint = "/mnt/e", .volume = VolumeIdentity{.fileSystemId = 0xE}},
      {.letter = 'G', .mountPoint = "/fake/G", .volume = VolumeIdentity{.fileSystemId = 0x6}},
      {.letter = 'H', .mountPoint = "/fake/H", .volume = VolumeIdentity{.fileSystemId = 0x8}}};
  const std::vector<LetterPin> pins = PinsToSave(drives, Slots("D50E60F70G10H20-00-00-00-00-00"), onFile);
  ASSERT_EQ(pins.size(), 5u);
  EXPECT_EQ(pins[0].volume, VolumeIdentity{.fileSystemId = 0xD15C});
  EXPECT_EQ(pins[1].volume, VolumeIdentity{.fileSystemId = 0xE}) << "away: the pin on file";
  EXPECT_EQ(pins[2].volume, std::nullopt) << "no id to keep";
  EXPECT_EQ(pins[3].volume, VolumeIdentity{.fileSystemId = 0x6}) << "no answer: the identity on file";
  EXPECT_EQ(pins[4].volume, VolumeIdentity{.fileSystemId = 0x8})
      << "another volume there: still the one it was pinned for";
  EXPECT_EQ(drives.measuredBatches, (std::vector<std::vector<std::uint8_t>>{{4, 6, 7, 8}})) << "asked at once";
}

TEST(PinArea, IdentitiesFollowTheListWhichStaysAsAReaderOfTheListAloneReadsIt) {
  const std::vector<LetterPin> plain = {{.letter = 'E', .mountPoint = "/home"},
                                        {.letter = 'F', .mountPoint = "/mnt/nas"}};
  std::vector<LetterPin> known = plain;
  known[0].volume = VolumeIdentity{.fileSystemId = 0x0123456789ABCDEFull};
  const std::string area = EncodePins(known);
  const std::string list = EncodePins(plain);
  const std::size_t listEnd = std::string("PIN102E0005/homeF0008/mnt/nas").size() + 8;
  EXPECT_EQ(area.substr(0, listEnd), list.substr(0, listEnd)) << "the list as before, checksum and all";
  const std::string identities = "VOL10123456789ABCDEF----------------";
  EXPECT_EQ(area.substr(listEnd, identities.size()), identities);
  const std::string checksum = area.substr(listEnd + identities.size(), 8);
  EXPECT_EQ(checksum.find_first_not_of("0123456789ABCDEF"), std::string::npos) << checksum;
  EXPECT_EQ(area.substr(listEnd + identities.size() + 8), kFill.substr(listEnd + identities.size() + 8));
  const std::vector<LetterPin> read = DecodePins(area);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].volume, known[0].volume);
  EXPECT_EQ(read[1].volume, std::nullopt);
  // A room from before pins knew their volume, and one whose identities are not whole: pins by mount point.
  for (const std::string& old : {list, area.substr(0, listEnd + 20) + kFill.substr(listEnd + 20),
                                 area.substr(0, listEnd + identities.size()) + "00000000" +
                                     kFill.substr(listEnd + identities.size() + 8)}) {
    const std::vector<LetterPin> pins = DecodePins(old);
    EXPECT_EQ(PinsText(pins), "E=/home F=/mnt/nas");
    for (const LetterPin& pin : pins) EXPECT_EQ(pin.volume, std::nullopt);
  }
}

// A volume whose file system gives no id (FUSE, NFS) is known by the hash of its type and source, in a block of
// its own after the ids, where the ids' block says "no id" for it: a reader of the ids alone measures it as a pin
// by mount point, and keeps the others' ids.
TEST(PinArea, SourcesFollowTheIdsInABlockOfTheirOwn) {
  std::vector<LetterPin> pins = {{.letter = 'E', .mountPoint = "/home"},
                                 {.letter = 'F', .mountPoint = "/mnt/nas"},
                                 {.letter = 'G', .mountPoint = "/mnt/s3"}};
  pins[0].volume = VolumeIdentity{.fileSystemId = 0xE};
  pins[1].volume = VolumeIdentity{.sourceId = 0xFEDCBA9876543210ull};
  const std::string area = EncodePins(pins);
  const std::size_t listEnd = std::string("PIN103E0005/homeF0008/mnt/nasG0007/mnt/s3").size() + 8;
  const std::string ids = "VOL1000000000000000E--------------------------------";
  ASSERT_EQ(area.substr(listEnd, ids.size()), ids) << "the source-known pin has no id";
  const std::size_t sourcesAt = listEnd + ids.size() + 8;
  const std::string sources = "SRC1----------------FEDCBA9876543210----------------";
  EXPECT_EQ(area.substr(sourcesAt, sources.size()), sources);
  EXPECT_EQ(area.substr(sourcesAt + sources.size() + 8), kFill.substr(sourcesAt + sources.size() + 8));
  const std::vector<LetterPin> read = DecodePins(area);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].volume, pins[0].volume);
  EXPECT_EQ(read[1].volume, pins[1].volume);
  EXPECT_EQ(read[2].volume, std::nullopt);
  // The ids alone (as an older program writes them), and sources that are not whole: the ids stand.
  for (const std::string& cut : {area.substr(0, sourcesAt) + kFill.substr(sourcesAt),
                                 area.substr(0, sourcesAt + 30) + kFill.substr(sourcesAt + 30)}) {
    const std::vector<LetterPin> got = DecodePins(cut);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].volume, pins[0].volume);
    EXPECT_EQ(got[1].volume, std::nullopt) << "measured as a pin by mount point";
  }
  // No id anywhere but sources: the ids' block is written all "no id", so that the sources have their place.
  const std::vector<LetterPin> onlySource = {pins[1]};
  EXPECT_EQ(DecodePins(EncodePins(onlySource))[0].volume, pins[1].volume);
  // Ten pins of the longest mount point, every one known by its source, still fit the room.
  std::vector<LetterPin> longest;
  for (char letter = 'D'; letter < 'N'; ++letter)
    longest.push_back({.letter = letter,
                       .mountPoint = "/" + std::string(layout::kLongestPinnedMountPoint - 1, letter),
                       .volume = VolumeIdentity{.sourceId = static_cast<std::uint64_t>(letter)}});
  const std::vector<LetterPin> back = DecodePins(EncodePins(longest));
  ASSERT_EQ(back.size(), 10u);
  for (std::size_t n = 0; n < back.size(); ++n) EXPECT_EQ(back[n].volume, longest[n].volume) << n;
}

// A save keeps what the drive service knows of a volume: its id, or the hash of its type and source.
TEST(PinsToSave, AVolumeWithoutAnIdKeepsItsSourceIdentity) {
  fake::FakeDrives drives;
  drives.AddDrive('C', 100, 50);
  drives.AddDrive('D', 100, 50);
  drives.drives['D'].identity.sourceId = 0x5005;
  const std::vector<LetterPin> pins = PinsToSave(drives, Slots("D50-00-00-00-00-00-00-00-00-00"), {});
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(pins[0].volume, VolumeIdentity{.sourceId = 0x5005});
}

// ---- the save ------------------------------------------------------------------------------------------

TEST(PinSave, RecordAndPinsAreWrittenInOneSave) {
  fake::FakeMachine machine;
  InstallExe(machine, "C95-00-00-00-00-00-00-00-00-00");
  DosFiles& files = machine.memoryFiles;
  const SettingsRecord onFile = OpenSettings(files, kExeName).value_or(SettingsRecord{});
  EXPECT_EQ(onFile.pinArea, kFill);
  EXPECT_TRUE(onFile.Pins().empty());

  const std::vector<LetterPin> pins = {{.letter = 'E', .mountPoint = "/mnt/e"}};
  machine.memoryFiles.calls.clear();
  ASSERT_EQ(WriteSettingsSlots(files, kExeName, Slots("C95E50-00-00-00-00-00-00-00-00"), pins, onFile).fault, FileFault::None);
  EXPECT_EQ(StoredRecord(machine), "C95E50-00-00-00-00-00-00-00-00");
  EXPECT_EQ(StoredPinArea(machine), EncodePins(pins));
  EXPECT_TRUE(OutsideRecordUnchanged(machine));
  // One handle: opened once, both written on it, closed once, so that one replacement at close carries both.
  const auto& calls = machine.memoryFiles.calls;
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("open"); }), 1);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("close"); }), 1);
  EXPECT_EQ(calls.back().substr(0, 5), "close");

  const LoadedSettings read = OpenSettings(files, kExeName);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(PinsText(read->Pins()), "E=/mnt/e");
  EXPECT_EQ(read->pinArea, onFile.With(Slots(read->record), pins).pinArea);

  // The last pinned letter deleted: an empty list, not the old pin.
  ASSERT_EQ(WriteSettingsSlots(files, kExeName, Slots("C95-00-00-00-00-00-00-00-00-00"), {}, *read).fault, FileFault::None);
  EXPECT_TRUE(HoldsPinList(StoredPinArea(machine)));
  EXPECT_TRUE(DecodePins(StoredPinArea(machine)).empty());
}

TEST(PinSave, AFileWithoutPinsStaysByteForByteWithoutPins) {
  for (const std::string& area : {kFill, std::string(layout::kPinAreaSize, 'q')}) {
    fake::FakeMachine machine;
    InstallExe(machine, "C95-00-00-00-00-00-00-00-00-00");
    PutPinArea(machine, area);
    DosFiles& files = machine.memoryFiles;
    const SettingsRecord onFile = OpenSettings(files, kExeName).value_or(SettingsRecord{});
    // Only letters that take no pin, or a pin that cannot be stored.
    const std::vector<LetterPin> unstorable = {
        {.letter = 'C', .mountPoint = "/"},
        {.letter = 'E', .mountPoint = "/" + std::string(layout::kLongestPinnedMountPoint, 'x')}};
    ASSERT_EQ(WriteSettingsSlots(files, kExeName, Slots("C80E50-00-00-00-00-00-00-00-00"), unstorable, onFile).fault, FileFault::None);
    EXPECT_EQ(StoredRecord(machine), "C80E50-00-00-00-00-00-00-00-00");
    EXPECT_EQ(StoredPinArea(machine), area);
  }
}

// A copy that ends inside the pins' room is cut short of its note segment: no program, never written.
TEST(PinSave, AFileEndingInsideThePinsRoomIsNoProgramAndIsNeverWritten) {
  fake::FakeMachine machine;
  InstallExe(machine, "C95-00-00-00-00-00-00-00-00-00");
  auto& bytes = machine.memoryFiles.entries[kExeName].bytes;
  bytes.resize(testing::kPinAreaBegin + 100);
  const std::vector<std::uint8_t> before = bytes;
  DosFiles& files = machine.memoryFiles;
  EXPECT_FALSE(OpenSettings(files, kExeName).has_value());
  const SettingsRecord onFile = OpenSettings(files, kExeName).value_or(SettingsRecord{});
  const std::vector<LetterPin> pins = {{.letter = 'E', .mountPoint = "/mnt/e"}};
  EXPECT_EQ(WriteSettingsSlots(files, kExeName, Slots("E50-00-00-00-00-00-00-00-00-00"), pins, onFile).fault, FileFault::NotSound);
  EXPECT_EQ(bytes, before);
}

// Two setups: a save applies only while the file holds the record and the pins this session last read.
TEST(PinSave, AnotherSessionsChangeToThePinsAloneRefusesTheSave) {
  fake::FakeMachine machine;
  InstallExe(machine, "C95E50-00-00-00-00-00-00-00-00");
  PutPinArea(machine, EncodePins(std::vector<LetterPin>{{.letter = 'E', .mountPoint = "/mnt/e"}}));
  DosFiles& files = machine.memoryFiles;
  const SettingsRecord onFile = OpenSettings(files, kExeName).value_or(SettingsRecord{});
  EXPECT_EQ(PinsText(onFile.Pins()), "E=/mnt/e");

  const std::string theirs = EncodePins(std::vector<LetterPin>{{.letter = 'E', .mountPoint = "/mnt/other"}});
  machine.memoryFiles.onLock = [&] { PutPinArea(machine, theirs); };
  EXPECT_EQ(WriteSettingsSlots(files, kExeName, Slots("C90E50-00-00-00-00-00-00-00-00"), onFile.Pins(), onFile).fault, FileFault::Changed);
  EXPECT_EQ(StoredRecord(machine), "C95E50-00-00-00-00-00-00-00-00");
  EXPECT_EQ(StoredPinArea(machine), theirs);
}

TEST(PinSave, AFailedSaveKeepsTheOldRecordAndPins) {
  for (const int failWrite : {1, 11}) {  // a slot's write, the pins' write
    fake::FakeMachine machine;
    InstallExe(machine, "C95E50-00-00-00-00-00-00-00-00");
    const std::string pinned = EncodePins(std::vector<LetterPin>{{.letter = 'E', .mountPoint = "/mnt/e"}});
    PutPinArea(machine, pinned);
    DosFiles& files = machine.memoryFiles;
    const SettingsRecord onFile = OpenSettings(files, kExeName).value_or(SettingsRecord{});
    machine.memoryFiles.failWriteNumber = failWrite;
    const std::vector<LetterPin> pins = {{.letter = 'E', .mountPoint = "/mnt/e"},
                                         {.letter = 'F', .mountPoint = "/mnt/f"}};
    EXPECT_EQ(WriteSettingsSlots(files, kExeName, Slots("C95E50F40-00-00-00-00-00-00-00"), pins, onFile).fault, FileFault::Failed)
        << failWrite;
    EXPECT_EQ(StoredRecord(machine), "C95E50-00-00-00-00-00-00-00-00") << failWrite;
    EXPECT_EQ(StoredPinArea(machine), pinned) << failWrite;
  }
}

}  // namespace
}  // namespace brim
