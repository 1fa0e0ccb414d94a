/*
 * Stands in for the whole machine in tests: adapter, console, drives, files and state live in
 * plain members that a test sets beforehand and inspects afterwards. View hands the program
 * references to these parts, so both sides work on the same objects. Drawing goes to the video
 * memory, where the cell helpers at the end read it back from the segment the adapter shows. File
 * writes stay with their handle until Close moves them into the entries, and many calls leave a
 * count or an event so that their order can be checked.
 */
#include "platform/fake/FakeMachine.h"

#include <algorithm>
#include <cstdio>

namespace brim::fake {

// ---- adapters ---------------------------------------------------------------------------

FakeAdapter FakeAdapter::ColourVga() { return FakeAdapter{}; }

// Differs from the default adapter in both the CRT port and the display combination; the next
// adapter changes the combination alone, which separates code that trusts one from code that
// trusts the other.
FakeAdapter FakeAdapter::MonoVga() {
  FakeAdapter a;
  a.crtPortLow = kMonoCrtPortLow;
  a.combination = {kDisplayCombinationSupported, kVgaMonoCode};
  return a;
}

FakeAdapter FakeAdapter::VgaMonoOnColourPort() {
  FakeAdapter a;
  a.combination = {kDisplayCombinationSupported, kVgaMonoCode};
  return a;
}

// Without the supported answer to the display combination call, only the EGA information tells
// this card from a CGA.
FakeAdapter FakeAdapter::ColourEga() {
  FakeAdapter a;
  a.combination = {0x00, 0};
  a.ega = {0x00, 0, 0x09};
  return a;
}

FakeAdapter FakeAdapter::MonoEga() {
  FakeAdapter a = ColourEga();
  a.crtPortLow = kMonoCrtPortLow;
  a.ega = {0x00, 1, 0x09};
  return a;
}

FakeAdapter FakeAdapter::Cga() {
  FakeAdapter a;
  a.combination = {0x00, 0};
  a.ega = {kNoEgaAnswer, 0, 0};
  return a;
}

// An MDA except for its status port: reads 0 to 99 give 00h and later ones 80h, so a caller sees
// bit 7 change only if it polls more than 100 times.
FakeAdapter FakeAdapter::Hercules() {
  FakeAdapter a = Mda();
  a.monoStatus = [](std::uint64_t n) -> std::uint8_t { return n >= 100 ? 0x80 : 0x00; };
  return a;
}

FakeAdapter FakeAdapter::Mda() {
  FakeAdapter a = Cga();
  a.crtPortLow = kMonoCrtPortLow;
  return a;
}

// ---- BIOS and ports ---------------------------------------------------------------------

VideoModeInfo FakeBiosAndPorts::GetVideoMode() {
  ++biosCalls;
  return adapter.mode;
}

// The cursor belongs to the console, whose constructor sets this pointer; without a console the
// answer is a default position. The page asked for makes no difference.
BiosCursor FakeBiosAndPorts::GetCursorPosition(std::uint8_t) {
  ++biosCalls;
  return cursor ? *cursor : BiosCursor{};
}

DisplayCombination FakeBiosAndPorts::ReadDisplayCombination() {
  ++biosCalls;
  return adapter.combination;
}

EgaInformation FakeBiosAndPorts::GetEgaInformation() {
  ++biosCalls;
  return adapter.ega;
}

std::uint8_t FakeBiosAndPorts::CrtPortLowByte() { return adapter.crtPortLow; }
std::uint16_t FakeBiosAndPorts::PageSizeWord() { return adapter.pageSize; }

// Each status port has its own read count, passed to the adapter's function before it is raised,
// so the first read is number 0. Other ports read as FFh.
std::uint8_t FakeBiosAndPorts::In(std::uint16_t port) {
  if (port == kMonoStatusPort) return adapter.monoStatus(monoReads++);
  if (port == kCgaStatusPort) return adapter.cgaStatus(cgaReads++);
  return 0xFF;
}

void FakeBiosAndPorts::MaskInterrupts() {
  ++masks;
  masked = true;
}

void FakeBiosAndPorts::UnmaskInterrupts() {
  ++unmasks;
  masked = false;
}

// ---- console ----------------------------------------------------------------------------

FakeConsole::FakeConsole(VideoMemory& video, FakeBiosAndPorts& bios) : video_(video), bios_(bios) {
  bios_.cursor = &cursor;
}

// Works on a copy, because the tail is rewritten in place and commandTail must stay as the test
// set it.
std::string FakeConsole::TypedCommandTail() {
  std::string tail = commandTail;
  MakeTypedCommandTail(tail);
  return tail;
}

std::vector<std::string> WordsOf(std::string_view tail) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = tail.find_first_not_of(" \t", at)) != std::string_view::npos) {
    // The last word has no blank after it: the search then gives npos, which min turns into the
    // end of the tail. Quotes have no meaning here, so a quoted name with a blank in it becomes
    // two words.
    const std::size_t end = std::min(tail.find_first_of(" \t", at), tail.size());
    words.emplace_back(tail.substr(at, end - at));
    at = end;
  }
  return words;
}

std::vector<std::string> FakeConsole::Arguments() { return arguments ? *arguments : WordsOf(commandTail); }

std::string FakeConsole::CommandTail() {
  std::string tail = commandTail;
  MakeCommandTail(tail);
  return tail;
}

// Rows and columns count from 1 here but from 0 in the stored BIOS cursor, so row 1, column 1 is
// kept as 0, 0; ReadCursor adds the 1 again. A row or column of 0 would wrap to 255.
void FakeConsole::PlaceCursor(std::uint8_t row, std::uint8_t column) {
  cursor = {static_cast<std::uint8_t>(row - 1), static_cast<std::uint8_t>(column - 1)};
}

void FakeConsole::PlaceCursor(std::uint8_t row, std::uint8_t column, bool visible) {
  PlaceCursor(row, column);
  cursorVisible = visible;
}

CursorPosition FakeConsole::ReadCursor() {
  ++cursorReads;
  return {static_cast<std::uint8_t>(cursor.row + 1), static_cast<std::uint8_t>(cursor.column + 1)};
}

void FakeConsole::ClearScreen() {
  const std::uint16_t segment = bios_.adapter.ShownSegment();
  // Clears the 2000 cells of page 0 only. Each cell is two byte stores, so a clear raises the
  // video memory's store count by 4000.
  for (std::uint32_t offset = 0; offset < kPageCells * 2; offset += 2) video_.WriteCell(segment, offset, kBlankCell);
  cursor = {};
  ++clears;
  events.push_back("clear");
}

KeyString FakeConsole::PollKey() {
  ++polls;
  // Throwing when the script runs out ends a test whose program wants more keys than it was given,
  // where an empty answer could keep it polling for ever.
  if (keys.empty()) throw KeysExhausted();
  KeyString key = keys.front();
  keys.pop_front();
  // An empty string in the script is a poll that found no key: it leaves no event and uses up none
  // of the keys typed ahead. With keysTypedAhead at 2, the first two real keys count as typed
  // ahead and the third does not.
  if (!key.empty()) {
    events.push_back("key");
    lastKeyTypedAhead_ = keysTypedAhead > 0;
    if (keysTypedAhead > 0) --keysTypedAhead;
  }
  return key;
}

void FakeConsole::Bell() {
  ++bells;
  events.push_back("bell");
}

void FakeConsole::WaitForInput() {
  ++waits;
  events.push_back("wait");
}

void FakeConsole::ShowScreen() {
  ++shows;
  events.push_back("show");
}

void FakeConsole::ShowAsMonochrome() { monochrome = true; }

void FakeConsole::NeedWholePage() { wholePageNeeded = true; }

// Only records the end; control returns to the caller, so the test can go on to look at the
// machine.
void FakeConsole::EndProgram() {
  ended = true;
  events.push_back("end");
}

// ---- drives -----------------------------------------------------------------------------

namespace {
// The drive the fake gives a letter: at /fake/<letter>, fakefs from fake:<letter>, device 8:<letter's index>.
DriveDescription FakeDescription(char letter) {
  return DriveDescription{.letter = letter,
                          .mountPoint = std::string("/fake/") + letter,
                          .fileSystem = "fakefs",
                          .device = {.major = 8, .minor = static_cast<std::uint32_t>(letter - 'A')},
                          .source = std::string("fake:") + letter};
}
}  // namespace

// A block size of 1 makes the block counts equal to the byte counts given. Whatever the letter
// held before is replaced whole.
void FakeDrives::AddDrive(char letter, std::uint64_t totalBytes, std::uint64_t freeBytes) {
  VolumeAnswer& answer = drives[letter] = VolumeAnswer{};
  answer.drive = FakeDescription(letter);
  answer.state = VolumeState::Measured;
  answer.figures =
      VolumeFigures{.blockSize = 1, .totalBlocks = totalBytes, .freeBlocks = freeBytes, .sizeBlocks = totalBytes};
}

void FakeDrives::AddUnansweredDrive(char letter, VolumeState state) {
  drives[letter] = VolumeAnswer{.drive = FakeDescription(letter), .state = state};
}

void FakeDrives::AddAwayDrive(char letter, const std::string& mountPoint) {
  drives[letter] = VolumeAnswer{.drive = {.letter = letter, .mountPoint = mountPoint, .pinned = true, .mounted = false},
                                .state = VolumeState::NotMounted};
}

// Keeps the batch for the test and measures nothing: Answer reads the drives map whether or not a
// drive was in a batch.
void FakeDrives::MeasureDrives(std::span<const std::uint8_t> numbers) {
  measuredBatches.emplace_back(numbers.begin(), numbers.end());
}

// Numbers drives from 0 for A, unlike Answer. A refused drive leaves the current one as it was
// without any report, but still counts as a select.
void FakeDrives::SelectDrive(std::uint8_t drive) {
  ++selects;
  if (drive >= 26) return;
  // A letter that names no volume, or a pinned one that is away, cannot be made current.
  auto it = drives.find(static_cast<char>('A' + drive));
  if (it != drives.end() && it->second.state != VolumeState::NoVolume && it->second.state != VolumeState::NotMounted)
    current = drive;
}

VolumeAnswer FakeDrives::Answer(std::uint8_t drive) {
  // 0 asks for the current drive and 1 is A, so 3 gives index 2, the letter C.
  const int index = drive == 0 ? current : drive - 1;
  if (index < 0 || index >= 26) return VolumeAnswer{.drive = {.letter = '?', .mounted = false}};
  const char letter = static_cast<char>('A' + index);
  auto it = drives.find(letter);
  return it == drives.end() ? VolumeAnswer{.drive = {.letter = letter, .mounted = false}} : it->second;
}

void FakeDrives::TakePins(std::span<const LetterPin> given) {
  pins.assign(given.begin(), given.end());
  ++pinHandoffs;
  // Runs after the pins are stored, so the hook already sees the new ones.
  if (onPins) onPins();
}

// Pinned drives that are away stay in the map; only letters marked as having no volume are left
// out.
std::vector<DriveDescription> FakeDrives::DriveMap() {
  std::vector<DriveDescription> map;
  for (const auto& [letter, answer] : drives)
    if (answer.state != VolumeState::NoVolume) map.push_back(answer.drive);
  return map;
}

// ---- files ------------------------------------------------------------------------------

namespace {
// A star tries each possible length, the empty one included, and recurses on the rest: "BR*.EXE"
// meets "BRIM.EXE" once the star has taken "IM". Case counts, and a dot is an ordinary character,
// so "*.*" does not match a name without one.
bool WildcardMatch(const std::string& pattern, const std::string& name, std::size_t p = 0, std::size_t n = 0) {
  while (p < pattern.size()) {
    if (pattern[p] == '*') {
      for (std::size_t k = n; k <= name.size(); ++k)
        if (WildcardMatch(pattern, name, p + 1, k)) return true;
      return false;
    }
    if (n >= name.size() || (pattern[p] != '?' && pattern[p] != name[n])) return false;
    ++p;
    ++n;
  }
  return n == name.size();
}
}  // namespace

// The handle gets its own copy of the bytes, which reads and writes then use. A file that may not
// be written still opens; its fault is kept for MayBeWritten and Close.
Handle FakeFiles::Open(const std::string& name) {
  calls.push_back("open " + name);
  auto it = entries.find(name);
  if (it == entries.end() || it->second.directory || it->second.unreadable) return 0;
  Handle h = next_++;
  Open_ file;
  file.name = name;
  file.bytes = it->second.bytes;
  file.writeFault = it->second.readOnly ? FileFault::ReadOnly : it->second.writeFault;
  open_[h] = std::move(file);
  return h;
}

namespace {

// A call on a handle that is not open; the fake has no system words to give.
FileStatus NotOpen() { return FileStatus{FileFault::Failed, ""}; }
FileStatus Because(FileFault fault) { return FileStatus{fault, ""}; }

}  // namespace

// At the end of the file this succeeds with transferred at 0; a short count is no fault.
FileStatus FakeFiles::Read(Handle handle, std::span<std::uint8_t> data, std::size_t& transferred) {
  calls.push_back("read " + std::to_string(handle) + " " + std::to_string(data.size()));
  transferred = 0;
  auto it = open_.find(handle);
  if (it == open_.end()) return NotOpen();
  Open_& f = it->second;
  while (transferred < data.size() && f.position < f.bytes.size()) data[transferred++] = f.bytes[f.position++];
  return {};
}

FileStatus FakeFiles::Write(Handle handle, std::span<const std::uint8_t> data) {
  calls.push_back("write " + std::to_string(handle) + " " + std::to_string(data.size()));
  auto it = open_.find(handle);
  if (it == open_.end()) return NotOpen();
  Open_& f = it->second;
  // Counts the writes of all handles together, so a failWriteNumber of 2 fails the second write
  // wherever it lands.
  if (++writes_ == failWriteNumber) {
    f.failed = true;  // a failed write spoils the whole save: nothing of it reaches the file at Close
    return Because(FileFault::Failed);
  }
  // Writing beyond the end fills the gap with zeros: 2 bytes at position 10 of a 4-byte file make
  // it 12 long, with bytes 4 to 9 zero.
  if (f.position + data.size() > f.bytes.size()) f.bytes.resize(f.position + data.size());
  std::copy(data.begin(), data.end(), f.bytes.begin() + static_cast<std::ptrdiff_t>(f.position));
  f.position += data.size();
  f.dirty = true;
  return {};
}

// A position past the end is accepted: a read there gives nothing and a write extends the file. A
// negative one is refused and the old position stays.
FileStatus FakeFiles::Seek(Handle handle, std::int32_t position) {
  calls.push_back("seek " + std::to_string(handle) + " " + std::to_string(position));
  auto it = open_.find(handle);
  if (it == open_.end()) return NotOpen();
  if (position < 0) return Because(FileFault::Failed);
  it->second.position = static_cast<std::size_t>(position);
  return {};
}

// Measures the handle's own copy, so writes not yet saved count.
FileStatus FakeFiles::Size(Handle handle, std::uint64_t& size) {
  calls.push_back("size " + std::to_string(handle));
  auto it = open_.find(handle);
  if (it == open_.end()) return NotOpen();
  size = it->second.bytes.size();
  return {};
}

FileStatus FakeFiles::Lock(Handle handle) {
  calls.push_back("lock " + std::to_string(handle));
  auto it = open_.find(handle);
  if (it == open_.end()) return NotOpen();
  if (lockFault.fault != FileFault::None) return lockFault;
  // Runs before the bytes are fetched again, so a test can change or remove the file here as if
  // another save had finished while this one waited. A handle already written to keeps its own
  // bytes, since fetching would drop those writes.
  if (onLock) onLock();
  // The locked handle reads the file as it stands now, as the Linux layer does after taking the lock.
  const auto entry = entries.find(it->second.name);
  if (entry == entries.end()) return Because(FileFault::NotSound);
  if (!it->second.dirty) it->second.bytes = entry->second.bytes;
  return {};
}

// Gives the same fault that Close checks before saving, so the two agree. The call is not entered
// in calls.
FileStatus FakeFiles::MayBeWritten(Handle handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return NotOpen();
  return Because(it->second.writeFault);
}

FileStatus FakeFiles::Close(Handle handle) {
  calls.push_back("close " + std::to_string(handle));
  auto it = open_.find(handle);
  if (it == open_.end()) return NotOpen();
  // The handle is taken out before any condition is checked, so it is gone whatever Close answers.
  Open_ f = std::move(it->second);
  open_.erase(it);
  // An unconfirmed close is a save made all the same; any other fault keeps the file as it was.
  const bool fails = closeFault.fault != FileFault::None && closeFault.fault != FileFault::Unconfirmed;
  // A handle with no stored write has nothing to save, so the conditions below are not looked at.
  if (!f.dirty) return fails ? closeFault : FileStatus{};
  if (fails) return closeFault;
  if (f.failed) return Because(FileFault::Failed);
  if (f.writeFault != FileFault::None) return Because(f.writeFault);
  // The file as it stands now is what the Linux layer would copy; the conditions of the save are checked on it.
  const std::vector<std::uint8_t>& source = entries[f.name].bytes;
  if (f.check && source.size() > f.largest) return Because(FileFault::NotSound);
  for (const Expected& e : f.expected) {
    // The position is checked first so that the subtraction cannot wrap below zero. With 100 bytes
    // in the file, 16 expected at position 90 exceed the 10 left and count as changed.
    if (e.position > source.size() || e.bytes.size() > source.size() - e.position ||
        !std::equal(e.bytes.begin(), e.bytes.end(), source.begin() + static_cast<std::ptrdiff_t>(e.position)))
      return Because(FileFault::Changed);
  }
  if (f.check) {
    const std::vector<std::uint8_t>& copy = f.bytes;
    const CopyReader read = [&copy](std::uint64_t offset, std::span<std::uint8_t> data) -> std::size_t {
      if (offset >= copy.size()) return 0;
      // Cuts the read at the end of the copy: 4 bytes asked at offset 8 of 10 give 2.
      const std::size_t n = std::min<std::size_t>(data.size(), copy.size() - offset);
      std::copy_n(copy.begin() + static_cast<std::ptrdiff_t>(offset), n, data.begin());
      return n;
    };
    if (!f.check(read)) return Because(FileFault::Refused);
  }
  // The only step that alters the file, placed after every condition so that a refusal leaves the
  // old bytes. By now closeFault can only be none or unconfirmed, and both mean saved.
  entries[f.name].bytes = std::move(f.bytes);
  return closeFault;
}

FileStatus FakeFiles::Expect(Handle handle, std::span<const std::uint8_t> data) {
  calls.push_back("expect " + std::to_string(handle) + " " + std::to_string(data.size()));
  auto it = open_.find(handle);
  if (it == open_.end()) return NotOpen();
  // Ties the bytes to the position at this moment, so the caller must seek to where it read them
  // first. Calls add up, and Close requires all of them to hold.
  it->second.expected.push_back(Expected{it->second.position, std::vector<std::uint8_t>(data.begin(), data.end())});
  return {};
}

// A second call replaces the first. The size limit takes effect only together with a check that is
// set.
FileStatus FakeFiles::Require(Handle handle, std::uint64_t largest, CopyCheck check) {
  calls.push_back("require " + std::to_string(handle));
  auto it = open_.find(handle);
  if (it == open_.end()) return NotOpen();
  it->second.largest = largest;
  it->second.check = std::move(check);
  return {};
}

// Plain files match under any mask; the directory and hidden bits let further entries in and do
// not shut plain files out.
bool FakeFiles::FindFirst(const std::string& spec, std::uint16_t attributeMask) {
  calls.push_back("find " + spec);
  for (const auto& [name, entry] : entries) {
    if (entry.directory && !(attributeMask & kAttrDirectory)) continue;
    if (entry.hidden && !(attributeMask & kAttrHidden)) continue;
    if (WildcardMatch(spec, name)) return true;
  }
  return false;
}

std::string FakeFiles::TrueName(const std::string& name) {
  const auto it = entries.find(name);
  return it == entries.end() || it->second.directory ? std::string() : folder + "/" + name;
}

// ---- the warning state ------------------------------------------------------------------

std::optional<std::string> FakeWarningState::Read() {
  ++reads;
  // A state file that is not the user's own reads as none, although its bytes are still held; a
  // successful Write replaces it and makes it the user's.
  if (foreign) return std::nullopt;
  return file;
}

bool FakeWarningState::Write(std::string_view bytes) {
  // Recorded before the refusal, so a test also sees what the program tried to write.
  writes.emplace_back(bytes);
  if (!writable) return false;
  file = std::string(bytes);
  foreign = false;
  return true;
}

// ---- output files -----------------------------------------------------------------------

FileStatus FakeOutputFiles::SaveWhole(const std::string& path, std::string_view text) {
  ++saves;
  // An unconfirmed answer counts as done, so the text is kept then too; after any other fault the
  // earlier text remains.
  if (answer.Done()) saved[path] = std::string(text);
  return answer;
}

// ---- the whole machine ------------------------------------------------------------------

FakeMachine::FakeMachine(FakeAdapter adapter) : console(video, biosPorts) {
  biosPorts.adapter = std::move(adapter);
  drives.AddDrive('C', 100'000'000, 50'000'000);
}

// The view holds references, so this machine must outlive it. The files object is looked up at
// each call: a view taken before files is pointed elsewhere keeps the earlier one. One object
// serves as both BIOS and ports.
Machine FakeMachine::View() {
  return Machine{.files = *files,
                 .drives = drives,
                 .bios = biosPorts,
                 .ports = biosPorts,
                 .video = video,
                 .console = console,
                 .warningState = warningState,
                 .outputs = outputs,
                 .folderScan = folderScan};
}

std::uint16_t FakeMachine::DisplaySegment() const {
  return biosPorts.adapter.ShownSegment();
}

// Rows and columns count from 1. A blank cell 0720h splits into the character 20h, its low byte,
// and the attribute 07h, its high byte.
std::uint16_t FakeMachine::Cell(int row, int column) const { return video.Page0Cell(DisplaySegment(), row, column); }
char FakeMachine::Char(int row, int column) const { return static_cast<char>(Cell(row, column) & 0xFF); }
std::uint8_t FakeMachine::Attr(int row, int column) const { return static_cast<std::uint8_t>(Cell(row, column) >> 8); }

std::array<std::string, kPageRows> FakeMachine::TextLines() const {
  std::array<std::string, kPageRows> lines;
  for (int r = 1; r <= kPageRows; ++r) lines[r - 1] = Text(r, 1, kPageColumns);
  return lines;
}

std::array<std::string, kPageRows> FakeMachine::AttributeLines() const {
  std::array<std::string, kPageRows> lines;
  for (int r = 1; r <= kPageRows; ++r) {
    std::string& line = lines[r - 1];
    for (int c = 1; c <= kPageColumns; ++c) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", Attr(r, c));
      line += hex;
    }
  }
  return lines;
}

// Both columns are included; a toColumn before fromColumn gives an empty text.
std::string FakeMachine::Text(int row, int fromColumn, int toColumn) const {
  std::string text;
  for (int c = fromColumn; c <= toColumn; ++c) text += Char(row, c);
  return text;
}

// All four edges belong to the rectangle, and an empty one counts as matching.
bool FakeMachine::AllAttr(int top, int left, int bottom, int right, std::uint8_t attribute) const {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      if (Attr(r, c) != attribute) return false;
  return true;
}

// Gives neighbouring cells different letters in attribute 4Eh, so that a cell left blank or
// restored one place off shows up. Row 1, column 1 gets 'c', as (1 + 1) % 26 is 2.
void FakeMachine::FillPattern() {
  for (int r = 1; r <= kPageRows; ++r)
    for (int c = 1; c <= kPageColumns; ++c)
      video.WriteCell(DisplaySegment(), PageCellOffset(r, c),
                      static_cast<std::uint16_t>(0x4E00 | ('a' + (r + c) % 26)));
}

}  // namespace brim::fake
