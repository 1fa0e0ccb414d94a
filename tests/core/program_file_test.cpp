/*
 * Checks settings in memory and on disk: thirty record bytes and the pin area behind them, both
 * inside an executable file. In memory, a record and an area are parsed, read as entries or slots,
 * and turned into changed settings by With. On disk, Load gives the settings or a cause, and Save
 * takes the new settings together with the ones loaded earlier, so a save whose starting point is
 * out of date is turned away. The file tests run on a fake machine that holds files as byte
 * vectors, logs calls as text, and can inject faults or run a hook when the lock is taken. Tests
 * that judge calls clear that log after their setup, since it also holds what came before.
 */
#include "core/ProgramFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/LetterPins.h"
#include "core/SettingsNote.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/FakeExe.h"

namespace brim {
namespace {

using brim::testing::FakeExeBytes;
using brim::testing::InstallExe;
using brim::testing::OutsideRecordUnchanged;
using brim::testing::PutPinArea;
using brim::testing::StoredPinArea;
using brim::testing::StoredRecord;

// A pin area at full size that holds no pin list. Parse keeps such an area, because it is room
// where pins can still be written, while an empty string means there is no room.
const std::string kFill(settings_area::kPinAreaSize, static_cast<char>(settings_area::kFillByte));

// A full encoded list with one pin. Cut to 12 bytes it breaks off inside the list, and cut to 100
// it still holds the whole list.
const std::string kPinned = EncodePins(std::vector<LetterPin>{{.letter = 'D', .mountPoint = "/mnt/d"}});

// Parse gives two separate verdicts. The record alone decides whether there is a result, and a bad
// pin area only comes back empty, so damaged pins do not cost the user the drive list.
TEST(SettingsRecord, ParseTakesOnlySoundRecordsAndDropsAPinAreaThatHoldsNone) {
  struct Case {
    const char* name;
    std::string record;
    std::string pinArea;
    // Whether Parse returns a value at all.
    bool sound;
    // Whether the area comes back byte for byte. If false, the parsed area must be empty.
    bool keepsArea;
  };
  // Slots are three bytes wide, so in "C95-00zz!" the third slot is garbage, allowed because the
  // second is empty. The NUL row also has its odd byte behind an empty slot and is still refused,
  // so a NUL counts against the record wherever it stands. That row passes the length 30 because a
  // string built from a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"the default record", "C95-00-00-00-00-00-00-00-00-00", kFill, true, true},
      {"ten filled slots", "A10B20C30D40E50F60G70H80I90J99", kFill, true, true},
      {"after the first empty slot anything goes", "C95-00zz!-00-00-00-00-00-00-00", kFill, true, true},
      {"an empty list", "-00-00-00-00-00-00-00-00-00-00", "", true, false},
      {"a lower-case letter", "c95-00-00-00-00-00-00-00-00-00", kFill, false, false},
      {"a letter without digits", "C9x-00-00-00-00-00-00-00-00-00", kFill, false, false},
      {"a NUL in the record", std::string("C95-00-00-00-00-00-00-00-00-0\0", 30), kFill, false, false},
      {"one byte short", "C95-00-00-00-00-00-00-00-00-0", kFill, false, false},
      {"one byte long", "C95-00-00-00-00-00-00-00-00-000", kFill, false, false},
      {"a pin area cut short inside its list", "C95-00-00-00-00-00-00-00-00-00", kPinned.substr(0, 12), true, false},
      {"the start of a room, as a check reads it, that holds the whole list", "C95-00-00-00-00-00-00-00-00-00",
       kPinned.substr(0, 100), true, true},
      {"the start of a room without a list", "C95-00-00-00-00-00-00-00-00-00", kFill.substr(0, 100), true, true},
      {"a NUL in the pin area", "C95-00-00-00-00-00-00-00-00-00", std::string(1, '\0') + kFill.substr(1), true, false},
  };
  for (const Case& c : cases) {
    const std::optional<SettingsRecord> parsed = SettingsRecord::Parse(c.record, c.pinArea);
    ASSERT_EQ(parsed.has_value(), c.sound) << c.name;
    // The rows that are rightly refused end here, since the checks below read through the
    // optional.
    if (!parsed) continue;
    // The text is kept as given, garbage behind the first empty slot included. A save compares
    // against what was loaded, so nothing may be tidied away here.
    EXPECT_EQ(parsed->record, c.record) << c.name;
    EXPECT_EQ(parsed->pinArea, c.keepsArea ? c.pinArea : std::string()) << c.name;
  }
}

// The same thirty bytes are read in two ways. Entries stops at the first empty slot, while Slots
// cuts all ten texts without judging them. For "C95D80-00E70..." the entries are C95 and D80, yet
// the fourth slot text is still "E70".
TEST(SettingsRecord, EntriesAndSlotTextsOfTheThirtyBytes) {
  struct Case {
    const char* name;
    std::string record;
    std::string entries;  // letter and value of each entry
  };
  const std::vector<Case> cases = {
      {"the default record", "C95-00-00-00-00-00-00-00-00-00", "C95"},
      {"the first empty slot ends the list", "C95D80-00E70-00-00-00-00-00-00", "C95D80"},
      {"ten filled slots", "A10B20C30D40E50F60G70H80I90J99", "A10B20C30D40E50F60G70H80I90J99"},
      {"an empty list", "-00-00-00-00-00-00-00-00-00-00", ""},
  };
  for (const Case& c : cases) {
    // Reading through the optional without a check holds only while each row above has a sound
    // record.
    const SettingsRecord settings = *SettingsRecord::Parse(c.record, kFill);
    const DriveList list = settings.Entries();
    std::string entries;
    for (std::int16_t i = 0; i < list.Count; ++i) {
      const DriveEntry& entry = list.Entries[static_cast<std::size_t>(i)];
      // Puts the value back into the two-digit form of the record, so a 5 would read "05". The
      // padding has to be a std::string: adding a char to a bare literal would move a pointer
      // instead of joining text.
      entries += entry.Letter + std::string(entry.FlagValue < 10 ? "0" : "") + std::to_string(entry.FlagValue);
    }
    EXPECT_EQ(entries, c.entries) << c.name;
    const SlotTexts slots = settings.Slots();
    // Slot i starts at byte i * 3, so slot 4 (i = 3) is bytes 9 to 11.
    for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], c.record.substr(i * 3, 3)) << c.name << " slot " << i + 1;
  }
  // The record of no file: no entries, ten empty slots.
  EXPECT_EQ(SettingsRecord{}.Entries().Count, 0);
  for (const std::string& slot : SettingsRecord{}.Slots()) EXPECT_EQ(slot, kEmptySlot);
}

// With leaves the settings it is called on alone and returns changed ones. What happens to the pin
// area depends on both the old area and the new pins: no room stays no room, an area without a
// list is left alone when there are no pins, and an existing list is rewritten even when it
// becomes empty.
TEST(SettingsRecord, WithWritesPinsOnlyWhereThereIsRoomAndKeepsAnAreaWithoutPins) {
  const SettingsRecord withRoom = *SettingsRecord::Parse("C95E50-00-00-00-00-00-00-00-00", kFill);
  const SlotTexts slots = SlotsOf("C90E50-00-00-00-00-00-00-00-00");
  const std::vector<LetterPin> pins = {{.letter = 'E', .mountPoint = "/mnt/e"}};

  const SettingsRecord pinned = withRoom.With(slots, pins);
  EXPECT_EQ(pinned.record, "C90E50-00-00-00-00-00-00-00-00");
  EXPECT_EQ(pinned.pinArea, EncodePins(pins));
  // Reads the pins back from the encoded area, so the encoding is checked by its meaning as well
  // as by its bytes.
  EXPECT_EQ(pinned.Pins().size(), 1u);
  // No pins to write over an area that holds no pin list: the area stays byte for byte.
  EXPECT_EQ(withRoom.With(slots, {}).pinArea, kFill);
  // A pin list with no pins left is written as such, so that old pins do not come back.
  EXPECT_EQ(pinned.With(slots, {}).pinArea, EncodePins({}));
  // A file without room for pins gets none.
  const SettingsRecord noRoom = *SettingsRecord::Parse("C95E50-00-00-00-00-00-00-00-00", "");
  EXPECT_EQ(noRoom.With(slots, pins).pinArea, "");
}

// Load must refuse what is not a whole program and must not write in any row. The two length
// limits are each tested on both sides: one byte less than the headers need fails and the exact
// length loads, while the largest size loads and one byte more fails.
TEST(ProgramFile, LoadReadsOnlyASoundBrimwarnProgram) {
  struct Case {
    const char* name;
    std::function<void(fake::FakeMachine&)> setUp;
    bool loads;
  };
  const std::vector<Case> cases = {
      {"a sound program", [](fake::FakeMachine& m) { InstallExe(m, "C95D80-00-00-00-00-00-00-00-00"); }, true},
      {"no file", [](fake::FakeMachine&) {}, false},
      {"a directory of that name", [](fake::FakeMachine& m) { m.memoryFiles.entries[kExeName].directory = true; }, false},
      {"not an ELF file",
       [](fake::FakeMachine& m) {
         InstallExe(m);
         m.memoryFiles.entries[kExeName].bytes[0] = '#';
       },
       false},
      {"an unsound record", [](fake::FakeMachine& m) { InstallExe(m, "C9x-00-00-00-00-00-00-00-00-00"); }, false},
      {"a read-only file reads", [](fake::FakeMachine& m) {
         InstallExe(m);
         m.memoryFiles.entries[kExeName].readOnly = true;
       }, true},
      {"a copy cut short of what its headers need", [](fake::FakeMachine& m) {
         InstallExe(m);
         std::vector<std::uint8_t>& bytes = m.memoryFiles.entries[kExeName].bytes;
         // The needed length is worked out from the first kFindingBytes of the file itself, so the
         // limit follows the fake program's headers instead of a fixed number.
         bytes.resize(*settings_area::NeededLength(std::span(bytes.data(), settings_area::kFindingBytes)) - 1);
       }, false},
      {"exactly as long as its headers need", [](fake::FakeMachine& m) {
         InstallExe(m);
         std::vector<std::uint8_t>& bytes = m.memoryFiles.entries[kExeName].bytes;
         bytes.resize(*settings_area::NeededLength(std::span(bytes.data(), settings_area::kFindingBytes)));
       }, true},
      {"longer than a program can be", [](fake::FakeMachine& m) {
         InstallExe(m);
         // Growing the vector adds zero bytes at the end. Headers and record stay sound, so the
         // length alone is the reason for the refusal.
         m.memoryFiles.entries[kExeName].bytes.resize(settings_area::kLargestProgram + 1);
       }, false},
      {"as long as a program can be", [](fake::FakeMachine& m) {
         InstallExe(m);
         m.memoryFiles.entries[kExeName].bytes.resize(settings_area::kLargestProgram);
       }, true},
  };
  for (const Case& c : cases) {
    fake::FakeMachine machine;
    c.setUp(machine);
    const LoadedSettings loaded = ProgramFile(machine.memoryFiles).Load();
    EXPECT_EQ(loaded.has_value(), c.loads) << c.name;
    // A load that wrote, even the same bytes, would fail here. The read-only row relies on this
    // too.
    for (const std::string& call : machine.memoryFiles.calls) EXPECT_FALSE(call.starts_with("write")) << c.name;
  }
}

// The sizes of the reads a load made, in order; the file's length comes from the file services, not from reads.
std::vector<std::string> ReadsOf(const fake::FakeMachine& machine) {
  std::vector<std::string> reads;
  for (const std::string& call : machine.memoryFiles.calls) {
    // The size is the last word of a logged read, so the text after the last space is taken.
    if (call.starts_with("read ")) reads.push_back(call.substr(call.rfind(' ') + 1));
  }
  return reads;
}

// A check's load reads the pins' room only where the record holds a letter that a pin can keep: a list of C: alone
// reads the note's place and the 30 bytes. A full load (setup, saves) reads the record and the room together.
TEST(ProgramFile, ACheckReadsThePinsOnlyForALetterBeyondC) {
  // Each row stores pins for both D: and E:, so the rows differ only in the record, the kind of
  // load and the length of D:'s mount point.
  struct Case {
    const char* name;
    std::string record;
    PinRoom pins;
    std::string mountPoint;  // of D:'s pin, with one of E: at /mnt/e
    std::vector<std::string> reads;
    // Pins() gives only pins whose letter the record lists. Both pins are stored in each row, yet
    // "D80" alone finds 1, and "C95" alone finds 0 even when a full load has read the whole room.
    std::size_t pinsFound;
  };
  // The first read of a load takes this many bytes from the file to find where the settings lie.
  const std::string page = std::to_string(settings_area::kFindingBytes);
  // The thirty bytes of the record and the whole pin area, taken in one read.
  const std::string room = std::to_string(30 + settings_area::kPinAreaSize);
  // The record with the room's start, in one read: a list that ends within it needs no more.
  const std::string start = "1054";
  // 1001 characters. The 1054-byte read leaves 1024 for pins after the 30 of the record, and this
  // path together with E:'s pin and the list's own framing does not fit there, so a third read of
  // the full length has to follow.
  const std::string longPoint = "/" + std::string(1000, 'd');
  const std::vector<Case> cases = {
      {"C: alone", "C95-00-00-00-00-00-00-00-00-00", PinRoom::IfPinnable, "/mnt/d", {page, start}, 0},
      {"an empty list", "-00-00-00-00-00-00-00-00-00-00", PinRoom::IfPinnable, "/mnt/d", {page, start}, 0},
      {"C: and D:", "C95D80-00-00-00-00-00-00-00-00", PinRoom::IfPinnable, "/mnt/d", {page, start}, 1},
      {"D: alone", "D80-00-00-00-00-00-00-00-00-00", PinRoom::IfPinnable, "/mnt/d", {page, start}, 1},
      {"D: and E:, a list longer than the room's start", "D80E80-00-00-00-00-00-00-00-00", PinRoom::IfPinnable,
       longPoint, {page, start, room}, 2},
      {"a full load", "C95-00-00-00-00-00-00-00-00-00", PinRoom::Read, "/mnt/d", {page, room}, 0},
  };
  for (const Case& c : cases) {
    fake::FakeMachine machine;
    InstallExe(machine, c.record);
    PutPinArea(machine, EncodePins(std::vector<LetterPin>{{.letter = 'D', .mountPoint = c.mountPoint},
                                                          {.letter = 'E', .mountPoint = "/mnt/e"}}));
    // Drops what the setup may have logged, so that the reads and opens counted below belong to
    // the load alone.
    machine.memoryFiles.calls.clear();
    const LoadedSettings loaded = ProgramFile(machine.memoryFiles).Load(c.pins);
    ASSERT_TRUE(loaded.has_value()) << c.name;
    EXPECT_EQ(ReadsOf(machine), c.reads) << c.name;
    EXPECT_EQ(loaded->Pins().size(), c.pinsFound) << c.name;
    // All reads of a load go through one open file. Opening it again for the longer read could mix
    // bytes from before and after another session's save.
    EXPECT_EQ(std::count(machine.memoryFiles.calls.begin(), machine.memoryFiles.calls.end(), "open BRIMWARN.EXE"), 1)
        << c.name;
  }
}

// The install keeps these bytes: the record and the whole room after it as they stand, even a room that holds no
// pins, and only from a file that Load takes.
TEST(ProgramFile, LoadSettingsBytesGivesTheRoomAsItStandsOnlyForASoundProgram) {
  const std::string record = "C95D80-00-00-00-00-00-00-00-00";
  // A room that starts like a list but has a NUL in it. Parse drops an area with a NUL, whereas
  // LoadSettingsBytes must hand it over unchanged. The first five bytes are replaced, so the
  // length stays that of the room.
  const std::string withNul = std::string("PIN1\0", 5) + kFill.substr(5);
  const std::string pinList = EncodePins(std::vector<LetterPin>{{.letter = 'D', .mountPoint = "/mnt/d"}});
  for (const std::string& area : {kFill, withNul, pinList}) {
    fake::FakeMachine machine;
    InstallExe(machine, record);
    PutPinArea(machine, area);
    EXPECT_EQ(ProgramFile(machine.memoryFiles).LoadSettingsBytes(), record + area) << area.substr(0, 8);
  }
  fake::FakeMachine unsound;
  InstallExe(unsound, "C9x-00-00-00-00-00-00-00-00-00");
  // An unsound record gives no bytes at all, not the room without the record.
  EXPECT_EQ(ProgramFile(unsound.memoryFiles).LoadSettingsBytes(), std::nullopt);
  fake::FakeMachine none;
  EXPECT_EQ(ProgramFile(none.memoryFiles).LoadSettingsBytes(), std::nullopt);
}

// Every outcome of a save, and that only Saved changes the file.
TEST(ProgramFile, SaveTellsItsCausesApart) {
  // The save turns D80 into D70, one slot of ten, so a refused save can be told from a finished
  // one by that slot.
  const std::string kLoaded = "C95D80-00-00-00-00-00-00-00-00";
  const std::string kNext = "C95D70-00-00-00-00-00-00-00-00";
  const std::string kOther = "C50-00-00-00-00-00-00-00-00-00";
  struct Case {
    const char* name;
    std::function<void(fake::FakeMachine&)> between;  // after the load, before the save
    FileFault outcome;
    bool anyWrite;  // whether the save got as far as writing
  };
  // Faults set in the hook strike after the save has the lock, the point where a check made
  // earlier would be out of date. The row with other pins leaves the record alone and still
  // expects Changed, so the comparison covers the pin area too. A file that has gone is NotSound
  // here, although a load calls it Missing.
  const std::vector<Case> cases = {
      {"nothing in between", [](fake::FakeMachine&) {}, FileFault::None, true},
      {"another session saved another record",
       [&](fake::FakeMachine& m) { m.memoryFiles.onLock = [&m, &kOther] { InstallExe(m, kOther); }; },
       FileFault::Changed, false},
      {"another session saved other pins",
       [](fake::FakeMachine& m) {
         // Runs when the save takes its lock, so the pins appear between the load and the save's
         // own check.
         m.memoryFiles.onLock = [&m] {
           PutPinArea(m, EncodePins(std::vector<LetterPin>{{.letter = 'D', .mountPoint = "/mnt/d"}}));
         };
       },
       FileFault::Changed, false},
      {"the file was made read-only", [](fake::FakeMachine& m) { m.memoryFiles.entries[kExeName].readOnly = true; },
       FileFault::ReadOnly, false},
      {"the file is no longer a program", [](fake::FakeMachine& m) { m.memoryFiles.entries[kExeName].bytes[0] = '#'; },
       FileFault::NotSound, false},
      {"the file is gone", [](fake::FakeMachine& m) { m.memoryFiles.entries.erase(kExeName); }, FileFault::NotSound,
       false},
      {"another save keeps the lock",
       [](fake::FakeMachine& m) { m.memoryFiles.lockFault = {.fault = FileFault::LockBusy, .detail = ""}; },
       FileFault::LockBusy, false},
      {"a write fails", [](fake::FakeMachine& m) { m.memoryFiles.failWriteNumber = 2; }, FileFault::Failed, true},
      {"the disk is full at close",
       [](fake::FakeMachine& m) {
         m.memoryFiles.closeFault = {.fault = FileFault::NoSpace, .detail = "No space left on device"};
       },
       FileFault::NoSpace, true},
      {"the replacement fails at close",
       [](fake::FakeMachine& m) { m.memoryFiles.closeFault = {.fault = FileFault::Failed, .detail = ""}; },
       FileFault::Failed, true},
      {"the disk does not confirm the rename",
       [](fake::FakeMachine& m) {
         m.memoryFiles.closeFault = {.fault = FileFault::Unconfirmed, .detail = "Input/output error"};
       },
       FileFault::Unconfirmed, true},
  };
  for (const Case& c : cases) {
    fake::FakeMachine machine;
    InstallExe(machine, kLoaded);
    ProgramFile file(machine.memoryFiles);
    const LoadedSettings loaded = file.Load();
    ASSERT_TRUE(loaded.has_value()) << c.name;
    c.between(machine);
    // Asked with count, since operator[] on the entries would create the very file whose absence
    // is being tested.
    const bool present = machine.memoryFiles.entries.count(kExeName) != 0;
    const std::string recordBefore = present ? StoredRecord(machine) : "";
    // Forgets the calls of the load, so the checks for writes and for the last call see the save
    // alone.
    machine.memoryFiles.calls.clear();

    // The first argument is what to write, the second what the file must still hold. The new
    // settings are built from the loaded ones, so the pin area stays as it was.
    const SaveOutcome outcome = file.Save(loaded->With(SlotsOf(kNext), {}), *loaded);
    EXPECT_EQ(outcome.fault, c.outcome) << c.name;
    // The file layer's words come up with the cause.
    EXPECT_EQ(outcome.detail, machine.memoryFiles.closeFault.detail) << c.name;
    const bool wrote = std::any_of(machine.memoryFiles.calls.begin(), machine.memoryFiles.calls.end(),
                                   [](const std::string& call) { return call.starts_with("write"); });
    EXPECT_EQ(wrote, c.anyWrite) << c.name;
    // With no file there is no stored record to compare, and no handle whose closing could be
    // checked.
    if (!present) continue;
    // The handle is given back on every way out.
    ASSERT_FALSE(machine.memoryFiles.calls.empty()) << c.name;
    EXPECT_TRUE(machine.memoryFiles.calls.back().starts_with("close")) << c.name;
    // Keeps the other session's change from being made again by anything further down.
    machine.memoryFiles.onLock = nullptr;
    if (outcome.Done()) {
      EXPECT_EQ(StoredRecord(machine), kNext) << c.name;
      EXPECT_TRUE(OutsideRecordUnchanged(machine)) << c.name;
    } else if (c.outcome != FileFault::Changed) {
      // Holds even where writes were made: in the row whose second write fails, the first has gone
      // through, and the file must still show the old record.
      EXPECT_EQ(StoredRecord(machine), recordBefore) << c.name;
    } else {
      // Here the file was changed on purpose after recordBefore was taken, so it may rightly hold
      // "C50..." instead. What counts is that this save's record did not get in.
      EXPECT_NE(StoredRecord(machine), kNext) << c.name;
    }
  }
}

// Default-built settings stand for a load that found nothing, and they must not match any real
// file.
TEST(ProgramFile, TheRecordOfNoFileIsNeverSavedOver) {
  fake::FakeMachine machine;
  InstallExe(machine);
  // The slots asked for are the ones the file already holds, so a wrongly allowed save would leave
  // the same bytes. The returned fault is therefore the check that matters here.
  EXPECT_EQ(ProgramFile(machine.memoryFiles).Save(SettingsRecord{}.With(SlotsOf(DefaultRecordText), {}), SettingsRecord{}).fault,
            FileFault::Changed);
  EXPECT_EQ(StoredRecord(machine), DefaultRecordText);
}

// The room is far larger than the record, so it is written only when its bytes differ from those
// loaded. The ten slots are written in each save, even if just one has changed.
TEST(ProgramFile, ASaveWritesThePinAreaOnlyWhenItChanges) {
  fake::FakeMachine machine;
  InstallExe(machine, "C95E50-00-00-00-00-00-00-00-00");
  ProgramFile file(machine.memoryFiles);
  SettingsRecord loaded = *file.Load();
  const std::vector<LetterPin> pins = {{.letter = 'E', .mountPoint = "/mnt/e"}};

  machine.memoryFiles.calls.clear();
  const SettingsRecord pinned = loaded.With(SlotsOf("C90E50-00-00-00-00-00-00-00-00"), pins);
  ASSERT_EQ(file.Save(pinned, loaded).fault, FileFault::None);
  EXPECT_EQ(StoredPinArea(machine), EncodePins(pins));
  // Counts from the current log each time it is called, which is why the log is cleared before
  // each save.
  const auto writes = [&machine] {
    return std::count_if(machine.memoryFiles.calls.begin(), machine.memoryFiles.calls.end(),
                         [](const std::string& call) { return call.starts_with("write"); });
  };
  EXPECT_EQ(writes(), 11) << "ten slots and the pins";
  EXPECT_EQ(file.Load(), pinned) << "what the save wrote is what a load then returns";

  machine.memoryFiles.calls.clear();
  // The expected settings are now pinned, not loaded, because the first save has replaced what
  // loaded describes.
  ASSERT_EQ(file.Save(pinned.With(SlotsOf("C80E50-00-00-00-00-00-00-00-00"), pins), pinned).fault, FileFault::None);
  EXPECT_EQ(writes(), 10) << "the same pins: only the slots";
}

// A load that finds no settings says why, about the file it tried, so that no caller need ask the file system again.
TEST(ProgramFile, ALoadSaysWhyItFoundNoSettings) {
  // Each failing row must name its cause, and LoadDriveList must pass on the same one instead of
  // making up its own.
  struct Case {
    const char* name;
    std::function<void(fake::FakeFiles&)> place;
    std::optional<ProgramFileFault> fault;  // none: loaded
  };
  const std::vector<Case> cases = {
      {"a sound program", [](fake::FakeFiles& f) { f.entries[kExeName].bytes = FakeExeBytes(DefaultRecordText); },
       std::nullopt},
      {"no file", [](fake::FakeFiles&) {}, ProgramFileFault::Missing},
      {"a file that will not open",
       [](fake::FakeFiles& f) {
         f.entries[kExeName].bytes = FakeExeBytes(DefaultRecordText);
         // The bytes are sound, so the refusal to open is the only thing wrong and the cause
         // cannot be NotSound.
         f.entries[kExeName].unreadable = true;
       },
       ProgramFileFault::Unreadable},
      {"a text file", [](fake::FakeFiles& f) { f.entries[kExeName].bytes = {'t', 'e', 'x', 't'}; }, ProgramFileFault::NotSound},
      {"a program cut short",
       [](fake::FakeFiles& f) {
         f.entries[kExeName].bytes = FakeExeBytes(DefaultRecordText);
         // Ends the file ten bytes into the thirty-byte record.
         f.entries[kExeName].bytes.resize(static_cast<std::size_t>(SettingsOffset) + 10);
       },
       ProgramFileFault::NotSound},
      {"an unsound record", [](fake::FakeFiles& f) { f.entries[kExeName].bytes = FakeExeBytes("C9x-00-00-00-00-00-00-00-00-00"); },
       ProgramFileFault::NotSound},
  };
  for (const Case& c : cases) {
    fake::FakeMachine machine;
    c.place(machine.memoryFiles);
    const LoadedSettings loaded = ProgramFile(machine.memoryFiles).Load();
    ASSERT_EQ(loaded.ok(), !c.fault.has_value()) << c.name;
    if (c.fault) {
      // The cause carries the name of the file that was tried next to the fault, and both are
      // compared.
      EXPECT_EQ(loaded.cause(), (ProgramFileCause{*c.fault, kExeName})) << c.name;
    }
    const auto drives = LoadDriveList(machine.memoryFiles);
    EXPECT_EQ(drives.ok(), loaded.ok()) << c.name;
    if (c.fault) {
      EXPECT_EQ(drives.cause(), loaded.cause()) << c.name;
    }
  }
}

// The free functions must give the same results and the same refusals as ProgramFile. If one of
// them read or wrote by itself, it could take a file that the checked way refuses.
TEST(ThinRoutines, EachGoesThroughTheCheckedLoadAndSave) {
  fake::FakeMachine machine;
  InstallExe(machine, "C95D80-00-00-00-00-00-00-00-00");
  DosFiles& files = machine.memoryFiles;
  ASSERT_TRUE(OpenSettings(files).has_value());
  EXPECT_EQ(OpenSettings(files), ProgramFile(files).Load());
  EXPECT_EQ(LoadDriveList(files)->Count, 2);
  EXPECT_EQ(ReadSettingsSlots(files)[1], "D80");
  const SettingsRecord onFile = *OpenSettings(files);
  EXPECT_EQ(WriteSettingsSlots(files, kExeName, SlotsOf("C95-00-00-00-00-00-00-00-00-00"), {}, onFile).fault, FileFault::None);
  // Reuses onFile after the save above has replaced "C95D80..." on file, so this second save
  // starts from an old record and must not write C10.
  EXPECT_EQ(WriteSettingsSlots(files, kExeName, SlotsOf("C10-00-00-00-00-00-00-00-00-00"), {}, onFile).fault, FileFault::Changed)
      << "onFile is no longer what the file holds";
  EXPECT_EQ(StoredRecord(machine), "C95-00-00-00-00-00-00-00-00-00");

  // An unsound file: nothing to open, no list, ten empty slots.
  machine.memoryFiles.entries[kExeName].bytes = FakeExeBytes("C9x-00-00-00-00-00-00-00-00-00");
  EXPECT_FALSE(OpenSettings(files).has_value());
  EXPECT_FALSE(LoadDriveList(files).has_value());
  // Unlike the two calls above, this one has no way to report failure, so its caller cannot tell
  // an unsound file from an empty list.
  for (const std::string& slot : ReadSettingsSlots(files)) EXPECT_EQ(slot, kEmptySlot);
}

}  // namespace
}  // namespace brim
