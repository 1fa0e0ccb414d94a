/*
 * Checks the settings through the free functions that open, list and write them, and pins down
 * which files count as the program. Records and files are put on a fake machine, then damaged byte
 * by byte or cut to a length, and must be taken or refused. A save gets the settings read before
 * as its last argument and goes through only while the file still holds them, so a test that saves
 * twice has to bring that argument up to date. After a refused or failed save the stored record is
 * read again, to show that the file was left alone.
 */
#include "core/SettingsRecord.h"

#include <gtest/gtest.h>

#include "core/ProgramFile.h"

#include <algorithm>

#include "platform/fake/FakeMachine.h"
#include "tests/support/FakeExe.h"

namespace brim {
namespace {

using brim::testing::InstallExe;
using brim::testing::OutsideRecordUnchanged;
using brim::testing::StoredRecord;

// One record and the entries a load must give for it, in slot order.
struct LoadCase {
  const char* name;
  std::string record;
  std::vector<std::pair<char, int>> entries;
};

// An empty slot ends the list, whatever follows: in "-00C80D70..." the letters C and D are there
// but do not count. The load still succeeds, since an empty list is a valid setting and not a
// failure.
TEST(LoadDriveList, ReadsTheEntriesBeforeTheFirstEmptySlot) {
  const std::vector<LoadCase> cases = {
      {"default record", "C95-00-00-00-00-00-00-00-00-00", {{'C', 95}}},
      {"A50 then C80", "A50C80-00-00-00-00-00-00-00-00", {{'A', 50}, {'C', 80}}},
      {"first slot empty hides the rest", "-00C80D70-00-00-00-00-00-00-00", {}},
      {"ten filled slots", "A10B20C30D40E50F60G70H80I90J99",
       {{'A', 10}, {'B', 20}, {'C', 30}, {'D', 40}, {'E', 50}, {'F', 60}, {'G', 70}, {'H', 80}, {'I', 90}, {'J', 99}}},
  };
  for (const auto& c : cases) {
    fake::FakeMachine machine;
    InstallExe(machine, c.record);
    DosFiles& files = machine.memoryFiles;
    const auto loaded = LoadDriveList(files);
    ASSERT_TRUE(loaded.has_value()) << c.name;
    const DriveList& list = *loaded;
    // Has to stop the test on a mismatch, because the loop below uses the expected size to index
    // the loaded entries.
    ASSERT_EQ(list.Count, static_cast<int>(c.entries.size())) << c.name;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(list.Entries[i].Letter, c.entries[i].first) << c.name;
      EXPECT_EQ(list.Entries[i].FlagValue, c.entries[i].second) << c.name;
    }
  }
}

TEST(SettingsSlots, ReadAllTenAndWriteBackOnlyTheRecord) {
  fake::FakeMachine machine;
  InstallExe(machine, "A50C80-00-00-00-00-00-00-00-00");
  DosFiles& files = machine.memoryFiles;

  // If the open failed, the fallback would hold only empty slots, and the check for "A50" below
  // would show it.
  const SettingsRecord read = OpenSettings(files, "BRIMWARN.EXE").value_or(SettingsRecord{});
  SlotTexts slots = SlotsOf(read.record);
  EXPECT_EQ(slots[0], "A50");
  EXPECT_EQ(slots[1], "C80");
  EXPECT_EQ(slots[9], "-00");

  // Only this text changes. The save still gets all ten slots, so the untouched ones must be
  // handed back as they were read.
  slots[1] = "D70";
  EXPECT_EQ(WriteSettingsSlots(files, "BRIMWARN.EXE", slots, {}, read).fault, FileFault::None);
  EXPECT_EQ(StoredRecord(machine), "A50D70-00-00-00-00-00-00-00-00");
  EXPECT_TRUE(OutsideRecordUnchanged(machine));

  // Delete all: ten empty slots, after which the list loads empty.
  SlotTexts empty;
  empty.fill("-00");
  // The first save has already changed the file, so the expected settings are the ones it wrote,
  // rebuilt with read.With(slots, {}). Passing read again would make this save come back as
  // Changed.
  EXPECT_EQ(WriteSettingsSlots(files, "BRIMWARN.EXE", empty, {}, read.With(slots, {})).fault, FileFault::None);
  EXPECT_EQ(LoadDriveList(files)->Count, 0);
}

// Each row breaks the save at a different point, and the file must look the same after all of
// them.
TEST(SettingsSlots, AFailedSaveIsReportedAndChangesNothing) {
  struct Failure {
    const char* name;
    // The number of the write that fails, counted from 1. With 0 no write fails.
    int failWrite;
    bool failClose;
    bool readOnly;
    FileFault outcome;
  };
  for (const Failure f : {Failure{"third slot write", 3, false, false, FileFault::Failed},
                          Failure{"close", 0, true, false, FileFault::Failed},
                          Failure{"read-only file", 0, false, true, FileFault::ReadOnly}}) {
    fake::FakeMachine machine;
    InstallExe(machine);
    machine.memoryFiles.failWriteNumber = f.failWrite;
    if (f.failClose) machine.memoryFiles.closeFault = {FileFault::Failed, ""};
    machine.memoryFiles.entries["BRIMWARN.EXE"].readOnly = f.readOnly;
    DosFiles& files = machine.memoryFiles;
    // Opening works in each row, the read-only one included, so the fault reported below comes
    // from the save.
    const SettingsRecord onFile = OpenSettings(files, "BRIMWARN.EXE").value_or(SettingsRecord{});
    SlotTexts slots;
    // Ten empty slots differ from the default record in the first slot already, so a save that
    // stopped halfway would show.
    slots.fill("-00");
    EXPECT_EQ(WriteSettingsSlots(files, "BRIMWARN.EXE", slots, {}, onFile).fault, f.outcome) << f.name;
    // In the first row two slot writes have gone through before the third fails. The record on
    // file must still be whole, not "-00-00" followed by old slots.
    EXPECT_EQ(StoredRecord(machine), DefaultRecordText) << f.name;
  }
}

// A file is refused for an unsound record or for its length. Having the whole record is not
// enough: a file that ends right after the thirty bytes is cut inside the note segment and is
// refused as well.
TEST(OpenSettings, RefusesShortAndMalformedFiles) {
  struct Case {
    const char* name;
    std::string record;
    std::size_t size;
    bool sound;
  };
  const std::vector<Case> cases = {
      {"default", std::string(DefaultRecordText), testing::kFakeExeSize, true},
      {"empty list", "-00-00-00-00-00-00-00-00-00-00", testing::kFakeExeSize, true},
      {"ten filled", "A10B20C30D40E50F60G70H80I90J99", testing::kFakeExeSize, true},
      {"garbage after the first empty slot", "C95-00xyz!!!!!!!!!!!!!!!!!!!!!", testing::kFakeExeSize, true},
      {"lower-case letter", "c95-00-00-00-00-00-00-00-00-00", testing::kFakeExeSize, false},
      {"digit not a digit", "C9X-00-00-00-00-00-00-00-00-00", testing::kFakeExeSize, false},
      {"bad second slot", "C95D 0-00-00-00-00-00-00-00-00", testing::kFakeExeSize, false},
      {"file ends inside the record", std::string(DefaultRecordText), static_cast<std::size_t>(SettingsOffset) + 29, false},
      {"file ends before the record", std::string(DefaultRecordText), 1000, false},
      // The note segment ends at 65680: a copy cut anywhere before that cannot be the program.
      {"file cut just after the record", std::string(DefaultRecordText), static_cast<std::size_t>(SettingsOffset) + 30, false},
      {"file cut inside the note segment", std::string(DefaultRecordText), 65679, false},
      {"file ends with the note segment", std::string(DefaultRecordText), 65680, true},
      {"as long as a program can be", std::string(DefaultRecordText), settings_area::kLargestProgram, true},
      {"longer than any program", std::string(DefaultRecordText), settings_area::kLargestProgram + 1, false},
  };
  for (const auto& c : cases) {
    fake::FakeMachine machine;
    InstallExe(machine, c.record);
    // Cuts the file, or fills it up with zero bytes, after the record is in place. The same sound
    // record can so be tested at lengths from 1000 bytes to one past the largest program.
    machine.memoryFiles.entries["BRIMWARN.EXE"].bytes.resize(c.size);
    DosFiles& files = machine.memoryFiles;
    EXPECT_EQ(OpenSettings(files, "BRIMWARN.EXE").has_value(), c.sound) << c.name;
  }
  fake::FakeMachine missing;
  DosFiles& files = missing.memoryFiles;
  EXPECT_FALSE(OpenSettings(files, "BRIMWARN.EXE").has_value());
}

// Byte changes to the smallest BRIMWARN program, each of which makes it some other file.
TEST(OpenSettings, RefusesEveryFileThatIsNotABrimwarnProgram) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  // The first program header follows the 64-byte ELF header, and the note follows that one 56-byte
  // program header: 64 + 56 = 120.
  constexpr std::size_t kPhdr = 64, kNote = 120;
  // Multi-byte fields are little-endian, so {0x00, 0xB0} is 0xB000. The segment size {0, 0, 2, 0}
  // is 131072, more than the 70000 bytes of the file. A size of all ones added to a nonzero offset
  // wraps round to a small number, which a plain sum would take for a segment inside the file. In
  // the last row the table starts at 0x11000 = 69632, still inside the file, so its place alone is
  // not the fault.
  const std::vector<Case> cases = {
      {"not ELF", 0, {'#', '!', '/', 'b'}},
      {"32-bit ELF", 4, {1}},
      {"big-endian ELF", 5, {2}},
      {"no program headers", 0x38, {0, 0}},
      {"program header table beyond the record", 0x20, {0x00, 0xB0}},
      {"no note segment", kPhdr, {1}},
      {"note of another owner", kNote + 12, {'G', 'N', 'U', 0}},
      {"note of another type", kNote + 8, {1}},
      {"descriptor of another size", kNote + 4, {0, 0, 2, 0}},
      {"note segment too short for the note", kPhdr + 0x20, {24, 0, 0, 0}},
      {"note moved past the record", kPhdr + 0x08, {0x00, 0xB0}},
      {"a segment reaches past the end", kPhdr + 0x20, {0x00, 0x00, 0x02, 0x00}},
      {"a segment's end does not fit 64 bits", kPhdr + 0x20, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"section headers of another size", 0x28, {0x00, 0x10, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    fake::FakeMachine machine;
    InstallExe(machine);
    auto& bytes = machine.memoryFiles.entries["BRIMWARN.EXE"].bytes;
    // Overwrites in place, so the length and all bytes outside the patch stay those of a sound
    // program.
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
    DosFiles& files = machine.memoryFiles;
    EXPECT_FALSE(OpenSettings(files, "BRIMWARN.EXE").has_value()) << c.name;
  }
  {
    // Section headers that lie inside the file are part of a whole program.
    fake::FakeMachine machine;
    InstallExe(machine);
    auto& bytes = machine.memoryFiles.entries["BRIMWARN.EXE"].bytes;
    // Three headers of 64 bytes start at 70000 - 192 = 69808 and so end exactly with the file.
    testing::PutLittleEndian(bytes, 0x28, 70000 - 3 * 64, 8);
    testing::PutLittleEndian(bytes, 0x3A, 64, 2);
    testing::PutLittleEndian(bytes, 0x3C, 3, 2);
    DosFiles& files = machine.memoryFiles;
    EXPECT_TRUE(OpenSettings(files, "BRIMWARN.EXE").has_value());
    // bytes refers to the stored file, so this shortens it to 69999 and cuts the last section
    // header by one byte. The note segment ends well before that, which leaves the section headers
    // as the only reason to refuse.
    bytes.pop_back();
    EXPECT_FALSE(OpenSettings(files, "BRIMWARN.EXE").has_value());
  }
  // The same check runs at every save: a file that is not ours keeps its bytes.
  fake::FakeMachine machine;
  InstallExe(machine);
  machine.memoryFiles.entries["BRIMWARN.EXE"].bytes[0] = '#';
  DosFiles& files = machine.memoryFiles;
  // The open fails here, so onFile is the empty fallback.
  const SettingsRecord onFile = OpenSettings(files, "BRIMWARN.EXE").value_or(SettingsRecord{});
  SlotTexts slots = SlotsOf(onFile.record);
  slots[0] = "C50";
  // The fallback does not match the file either, yet the answer is NotSound and not Changed:
  // whether the file is a program is settled before its record is compared.
  EXPECT_EQ(WriteSettingsSlots(files, "BRIMWARN.EXE", slots, {}, onFile).fault, FileFault::NotSound);
  EXPECT_EQ(StoredRecord(machine), DefaultRecordText);
}

// Follows one file through several saves in a row. Each step reads the settings anew before it
// saves, except the first, where the point is that the file changes after the read.
TEST(SettingsSlots, ASaveAppliesOnlyWhileTheFileHoldsTheRecordLastRead) {
  fake::FakeMachine machine;
  InstallExe(machine, "C95D80-00-00-00-00-00-00-00-00");
  DosFiles& files = machine.memoryFiles;
  SettingsRecord onFile = OpenSettings(files, "BRIMWARN.EXE").value_or(SettingsRecord{});
  SlotTexts slots = SlotsOf(onFile.record);
  slots[1] = "D70";

  // Another session deletes every drive between this session's read and its save.
  machine.memoryFiles.onLock = [&] {
    // Runs as the save takes the lock, later than any check made before locking. Only a comparison
    // made under the lock can notice this change.
    machine.memoryFiles.entries["BRIMWARN.EXE"].bytes = testing::FakeExeBytes("-00-00-00-00-00-00-00-00-00-00");
  };
  EXPECT_EQ(WriteSettingsSlots(files, "BRIMWARN.EXE", slots, {}, onFile).fault, FileFault::Changed);
  // The other session's delete stands, and neither C95 nor D70 has come back.
  EXPECT_EQ(StoredRecord(machine), "-00-00-00-00-00-00-00-00-00-00");
  // The check of the record and the writes happen under the lock, in one handle.
  machine.memoryFiles.onLock = nullptr;
  machine.memoryFiles.calls.clear();
  // The old onFile still describes "C95D80...", so it has to be read again or this save would be
  // Changed too. The slots are kept from before, which is how C95 returns next to D70.
  onFile = OpenSettings(files, "BRIMWARN.EXE").value_or(SettingsRecord{});
  EXPECT_EQ(WriteSettingsSlots(files, "BRIMWARN.EXE", slots, {}, onFile).fault, FileFault::None);
  EXPECT_EQ(StoredRecord(machine), "C95D70-00-00-00-00-00-00-00-00");
  const auto& calls = machine.memoryFiles.calls;
  const auto lock = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("lock"); });
  const auto write = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("write"); });
  ASSERT_NE(lock, calls.end());
  // Both are positions in the same log, so the smaller one happened first. The log also holds the
  // calls of the open above, but neither a lock nor a write is expected from that.
  EXPECT_LT(lock, write);
  EXPECT_EQ(calls.back().substr(0, 5), "close");

  // The copy must be a sound program: a record that start-up would refuse is never saved, and the refusal is the
  // change's, not the file's (which stays sound).
  onFile = OpenSettings(files, "BRIMWARN.EXE").value_or(SettingsRecord{});
  SlotTexts unsound = SlotsOf(onFile.record);
  // The parser refuses a lower-case letter, so saving it would leave a program whose settings no
  // longer load.
  unsound[0] = "c95";
  EXPECT_EQ(WriteSettingsSlots(files, "BRIMWARN.EXE", unsound, {}, onFile).fault, FileFault::Refused);
  EXPECT_EQ(StoredRecord(machine), "C95D70-00-00-00-00-00-00-00-00");

  // A lock that cannot be had is a failed save.
  machine.memoryFiles.lockFault = {FileFault::LockBusy, ""};
  onFile = OpenSettings(files, "BRIMWARN.EXE").value_or(SettingsRecord{});
  // The slots are the ones just read, so even a save that changes nothing has to get the lock
  // first.
  EXPECT_EQ(WriteSettingsSlots(files, "BRIMWARN.EXE", SlotsOf(onFile.record), {}, onFile).fault, FileFault::LockBusy);
}

}  // namespace
}  // namespace brim
