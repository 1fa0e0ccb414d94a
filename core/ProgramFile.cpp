#include "core/ProgramFile.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <span>

#include "core/LetterPins.h"
#include "core/SettingsNote.h"
#include "dos/FileServices.h"

namespace brim {

namespace {

// What start-up needs of a file to tell whether it is a BRIMWARN program: its first bytes, where the ELF header,
// the program headers and the settings note's header lie, and the record, with the pins' room after it where it
// is wanted; separate reads, rather than one of everything up to the record, since the note's descriptor between
// them is only fill. The file's length tells whether it is as long as its headers say and no longer than a
// program can be, so that neither a copy cut short nor a file of a gigabyte is ever taken for one.
struct ProgramBytes {
  std::string head;
  std::string settings;       // as much of the record and the pins' room as the file holds
  bool wholeProgram = false;  // as long as its headers need, and no longer than kLargestProgram
};

// The count read at offset into text, resized to it.
void ReadInto(const CopyReader& read, std::uint64_t offset, std::string& text, std::size_t size) {
  text.assign(size, '\0');
  text.resize(read(offset, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
}

bool HasByteAt(const CopyReader& read, std::uint64_t offset) {
  std::uint8_t byte = 0;
  return read(offset, std::span(&byte, 1)) == 1;
}

// How much of the pins' room a check reads with the record: ten pins of mount points up to about 60 bytes long,
// with their identities.
constexpr std::size_t kPinRoomStart = 1024;

// Whether the pins of a record are of use: only a letter beyond C: can have one. An unsound record has none.
bool PinsMatter(const std::string& record) {
  const std::optional<SettingsRecord> parsed = SettingsRecord::Parse(record, {});
  if (!parsed) return false;
  const DriveList list = parsed->Entries();
  return std::any_of(list.Entries.begin(), list.Entries.begin() + list.Count,
                     [](const DriveEntry& entry) { return entry.Letter > 'C'; });
}

// The bytes through read; size is the file's length where it is known (a copy's is found by reading at its ends).
ProgramBytes ReadProgramBytes(const CopyReader& read, std::optional<std::uint64_t> size, PinRoom pins) {
  ProgramBytes bytes;
  ReadInto(read, 0, bytes.head, settings_area::kFindingBytes);
  if (pins == PinRoom::Read) {
    ReadInto(read, SettingsOffset, bytes.settings, kRecordBytes + settings_area::kPinAreaSize);
  } else {
    // The record with the start of the pins' room, in one read (on the stack: a list of C: alone takes no more of
    // the heap than the record): ten pins of a usual mount point's length end within it, and the rest of the room
    // is read only when they do not.
    std::array<std::uint8_t, kRecordBytes + kPinRoomStart> start;
    const std::size_t got = read(SettingsOffset, start);
    const std::string_view text(reinterpret_cast<const char*>(start.data()), got);
    bytes.settings = text.substr(0, kRecordBytes);
    if (bytes.settings.size() == kRecordBytes && PinsMatter(bytes.settings)) {
      if (PinRoomDecidedBy(text.substr(kRecordBytes))) bytes.settings = text;
      else ReadInto(read, SettingsOffset, bytes.settings, kRecordBytes + settings_area::kPinAreaSize);
    }
  }
  const std::span<const std::uint8_t> head(reinterpret_cast<const std::uint8_t*>(bytes.head.data()), bytes.head.size());
  const auto needed = settings_area::NeededLength(head);
  if (!needed || *needed > settings_area::kLargestProgram) return bytes;
  bytes.wholeProgram = size ? *size >= *needed && *size <= settings_area::kLargestProgram
                            : HasByteAt(read, *needed - 1) && !HasByteAt(read, settings_area::kLargestProgram);
  return bytes;
}

// The file behind handle as a reader: the file services' seek and read.
CopyReader ReaderOf(FileServices& files, Handle handle) {
  return [&files, handle](std::uint64_t offset, std::span<std::uint8_t> data) -> std::size_t {
    if (offset > static_cast<std::uint64_t>(INT32_MAX)) return 0;
    ErrorFlag error = 0;
    std::size_t transferred = 0;
    files.FileSeek(handle, static_cast<std::int32_t>(offset), error);
    if (error == 0) files.FileRead(handle, data, transferred, error);
    return error == 0 ? transferred : 0;
  };
}

// The settings when the bytes come from a whole BRIMWARN program whose settings note holds a sound record; the
// pins' room is empty when the descriptor or the file ends before it does.
std::optional<SettingsRecord> ProgramSettings(const ProgramBytes& bytes) {
  const std::span<const std::uint8_t> head(reinterpret_cast<const std::uint8_t*>(bytes.head.data()), bytes.head.size());
  const auto descriptor = settings_area::FindSettingsDescriptor(head);
  const auto begin = static_cast<std::uint64_t>(SettingsOffset);
  if (!bytes.wholeProgram) return std::nullopt;
  if (!descriptor || begin < descriptor->begin || begin + kRecordBytes > descriptor->end) return std::nullopt;
  if (bytes.settings.size() < kRecordBytes) return std::nullopt;
  std::string area = bytes.settings.substr(kRecordBytes);
  if (begin + kRecordBytes + settings_area::kPinAreaSize > descriptor->end) area.clear();
  return SettingsRecord::Parse(bytes.settings.substr(0, kRecordBytes), std::move(area));
}

// The bytes of the file behind an open handle, its length asked of the file services.
ProgramBytes ReadOpenProgram(FileServices& files, Handle handle, PinRoom pins) {
  ErrorFlag error = 0;
  const std::uint64_t size = files.FileSize(handle, error);
  return ReadProgramBytes(ReaderOf(files, handle), error == 0 ? std::optional(size) : std::nullopt, pins);
}

// The cause behind the flag that the last of the file services' calls set: the one place where their flag
// becomes a status. A flag of success can still stand for a save the disk did not confirm, which only the extended
// error keeps.
FileStatus StatusOf(const FileServices& files, ErrorFlag error) {
  const FileStatus& cause = files.ExtendedError();
  return error == 0 || !cause.Done() ? cause : FileStatus{.fault = FileFault::Failed, .detail = ""};
}

// Why the named file did not open: nothing stands under the name; a file does (the old system's find-first says
// so) that will not open; or something else does (a folder).
ProgramFileFault OpenFault(FileServices& files, DosFiles& dosFiles, const std::string& fileName) {
  if (dosFiles.TrueName(fileName).empty()) return ProgramFileFault::Missing;
  return files.FileExists(fileName) != 0 ? ProgramFileFault::Unreadable : ProgramFileFault::NotSound;
}

// The bytes start-up looks at in the named file, or why it could not be read.
Result<ProgramBytes, ProgramFileFault> ReadProgramFile(DosFiles& dosFiles, const std::string& fileName, PinRoom pins) {
  FileServices files(dosFiles);
  ErrorFlag error = 0;
  const Handle handle = files.FileOpen(fileName);
  if (handle == 0) return OpenFault(files, dosFiles, fileName);
  ProgramBytes bytes = ReadOpenProgram(files, handle, pins);
  files.FileClose(handle, error);
  return bytes;
}

// The steps of a save through an open handle, up to the close that makes it; the first fault ends them.
FileStatus SaveThrough(FileServices& services, DosFiles& files, Handle handle, const SettingsRecord& next,
                       const SettingsRecord& expected) {
  // Under the lock no other save can come between this look at the file and the replacement made at close.
  if (FileStatus locked = files.Lock(handle); !locked) return locked;
  // Whatever stands under the name now must still be a BRIMWARN program, and another session's save since this one
  // last loaded the settings must not be overwritten unseen: neither its record nor its pins.
  const std::optional<SettingsRecord> onFile = ProgramSettings(ReadOpenProgram(services, handle, PinRoom::Read));
  if (!onFile) return FileStatus{.fault = FileFault::NotSound, .detail = ""};
  if (*onFile != expected) return FileStatus{.fault = FileFault::Changed, .detail = ""};
  if (FileStatus writable = files.MayBeWritten(handle); !writable) return writable;
  // The room is written only when it changes, so that a save without pins changes only the record.
  const bool writeArea = !next.pinArea.empty() && next.pinArea != onFile->pinArea;
  ErrorFlag error = 0;
  services.FileSeek(handle, SettingsOffset, error);
  if (error != 0) return StatusOf(services, error);
  // The file layer checks the copy itself just before it takes the file's place: it must still hold the settings
  // looked at here, and after the writes be a sound BRIMWARN program.
  const std::string held = expected.record + expected.pinArea;
  const std::span<const std::uint8_t> heldBytes(reinterpret_cast<const std::uint8_t*>(held.data()), held.size());
  if (FileStatus expecting = files.Expect(handle, heldBytes); !expecting) return expecting;
  FileStatus requiring = files.Require(handle, settings_area::kLargestProgram, [](const CopyReader& copy) {
    return ProgramSettings(ReadProgramBytes(copy, std::nullopt, PinRoom::Read)).has_value();
  });
  if (!requiring) return requiring;
  for (const std::string& slot : next.Slots()) {
    services.FileWrite(handle, slot, error);
    if (error != 0) return StatusOf(services, error);
  }
  // The pins follow the record directly, written through the same handle: both reach the file in the one
  // replacement made at close, or neither does.
  if (writeArea) services.FileWrite(handle, next.pinArea, error);
  // A failed write spoils the whole save at close: the file keeps the old record and pins.
  return StatusOf(services, error);
}

}  // namespace

LoadedSettings ProgramFile::Load(PinRoom pins) {
  const Result<ProgramBytes, ProgramFileFault> bytes = ReadProgramFile(files_, fileName_, pins);
  if (!bytes) return ProgramFileCause{bytes.cause(), Path()};
  std::optional<SettingsRecord> settings = ProgramSettings(*bytes);
  if (!settings) return ProgramFileCause{ProgramFileFault::NotSound, Path()};
  return *std::move(settings);
}

std::optional<std::string> ProgramFile::LoadSettingsBytes() {
  const Result<ProgramBytes, ProgramFileFault> bytes = ReadProgramFile(files_, fileName_, PinRoom::Read);
  if (!bytes || !ProgramSettings(*bytes) || bytes->settings.size() != kRecordBytes + settings_area::kPinAreaSize)
    return std::nullopt;
  return bytes->settings;
}

SaveOutcome ProgramFile::Save(const SettingsRecord& next, const SettingsRecord& expected) {
  // A change that leaves a slot that holds no drive ahead of the first empty one would make the file one that no
  // run takes: it is refused before anything is touched.
  if (!SettingsRecord::Parse(next.record, {})) return SaveOutcome{.fault = FileFault::Refused, .detail = ""};
  FileServices services(files_);
  const Handle handle = services.FileOpen(fileName_);
  // Nothing that could be a BRIMWARN program stands under the name any more.
  if (handle == 0) return SaveOutcome{.fault = FileFault::NotSound, .detail = ""};
  const FileStatus made = SaveThrough(services, files_, handle, next, expected);
  // The handle is closed on every way out. A save that got as far as the close is what the close made of it.
  ErrorFlag error = 0;
  services.FileClose(handle, error);
  const FileStatus closed = StatusOf(services, error);
  return made.fault == FileFault::None ? closed : made;
}

LoadedSettings OpenSettings(DosFiles& files, const std::string& fileName) {
  return ProgramFile(files, fileName).Load();
}

Result<DriveList, ProgramFileCause> LoadDriveList(DosFiles& files) {
  const LoadedSettings settings = OpenSettings(files);
  if (!settings) return settings.cause();
  return settings->Entries();
}

SlotTexts ReadSettingsSlots(DosFiles& files, const std::string& fileName) {
  return OpenSettings(files, fileName).value_or(SettingsRecord{}).Slots();
}

SaveOutcome WriteSettingsSlots(DosFiles& files, const std::string& fileName, const SlotTexts& slots,
                               std::span<const LetterPin> pins, const SettingsRecord& onFile) {
  return ProgramFile(files, fileName).Save(onFile.With(slots, pins), onFile);
}

}  // namespace brim
