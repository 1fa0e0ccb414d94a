#pragma once
// The in-memory machine that the tests drive: every answer is set by the test, every effect can be read back.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Machine.h"
#include "platform/fake/FakeFolderScan.h"

namespace brim::fake {

// Thrown when the program polls for a key and the test gave no more: a clear failure instead of a hang.
struct KeysExhausted : std::runtime_error {
  KeysExhausted() : std::runtime_error("the program waited for a key, but the test's key queue is empty") {}
};

// The adapter's answers: BIOS data, BIOS calls and the two status ports.
struct FakeAdapter {
  std::uint8_t crtPortLow = kColourCrtPortLow;     // 0040:0063; kMonoCrtPortLow names the monochrome controller
  DisplayCombination combination{kDisplayCombinationSupported, kVgaColourCode};  // INT 10h AX=1A00h
  EgaInformation ega{0x00, 0, 0x09};               // INT 10h AH=12h BL=10h
  VideoModeInfo mode{80, 0};                       // INT 10h 0Fh
  std::uint16_t pageSize = 4096;                   // 0040:004C
  // Port 3BAh and 3DAh answers by read number (from 0) of that port.
  std::function<std::uint8_t(std::uint64_t)> monoStatus = [](std::uint64_t) -> std::uint8_t { return 0x00; };
  std::function<std::uint8_t(std::uint64_t)> cgaStatus = [](std::uint64_t n) -> std::uint8_t { return n % 2 ? 0x01 : 0x00; };

  static FakeAdapter ColourVga();    // type 7
  static FakeAdapter MonoVga();      // type 6 on the monochrome port
  static FakeAdapter VgaMonoOnColourPort();  // display code 7, colour CRT port
  static FakeAdapter ColourEga();    // type 5
  static FakeAdapter MonoEga();      // type 4
  static FakeAdapter Cga();          // type 3
  static FakeAdapter Hercules();     // type 2
  static FakeAdapter Mda();          // type 1

  // The segment whose page 0 the display shows.
  std::uint16_t ShownSegment() const { return SegmentOfCrtPort(crtPortLow); }
};

class FakeBiosAndPorts : public Bios, public Ports {
 public:
  FakeAdapter adapter;
  BiosCursor* cursor = nullptr;  // the console's cursor, shared with INT 10h 03h

  std::uint64_t biosCalls = 0;
  std::uint64_t monoReads = 0;
  std::uint64_t cgaReads = 0;
  std::uint64_t masks = 0;
  std::uint64_t unmasks = 0;
  bool masked = false;

  VideoModeInfo GetVideoMode() override;
  BiosCursor GetCursorPosition(std::uint8_t page) override;
  DisplayCombination ReadDisplayCombination() override;
  EgaInformation GetEgaInformation() override;
  std::uint8_t CrtPortLowByte() override;
  std::uint16_t PageSizeWord() override;
  std::uint8_t In(std::uint16_t port) override;
  void MaskInterrupts() override;
  void UnmaskInterrupts() override;
  std::uint64_t PortReads() const { return monoReads + cgaReads; }
};

// The words of a command tail, split at blanks and tabs, as a shell would hand them to the program.
std::vector<std::string> WordsOf(std::string_view tail);

class FakeConsole : public Console {
 public:
  explicit FakeConsole(VideoMemory& video, FakeBiosAndPorts& bios);

  std::string commandTail;
  std::deque<KeyString> keys;  // an empty entry is a poll that finds no key
  int keysTypedAhead = 0;      // the first keys of the queue that were typed before the screen showed its drawing
  BiosCursor cursor;           // from 0, shared with the BIOS
  bool cursorVisible = true;
  bool person = true;
  int bells = 0;
  int clears = 0;
  int waits = 0;
  int polls = 0;
  int cursorReads = 0;
  int shows = 0;
  bool ended = false;
  // Events in order ("bell", "clear", "key", "wait", "show", "end"), for tests of sequence.
  std::vector<std::string> events;

  // commandTail as DOS hands it over, through MakeCommandTail as on Linux.
  std::string CommandTail() override;
  // commandTail through MakeTypedCommandTail, as on Linux.
  std::string TypedCommandTail() override;
  // arguments when the test sets them, else the words of commandTail (split at blanks and tabs).
  std::optional<std::vector<std::string>> arguments;
  std::vector<std::string> Arguments() override;
  std::string programName = "BRIMWARN.EXE";
  std::string ProgramName() override { return programName; }
  void PlaceCursor(std::uint8_t row, std::uint8_t column) override;
  void PlaceCursor(std::uint8_t row, std::uint8_t column, bool visible) override;
  CursorPosition ReadCursor() override;
  void ClearScreen() override;
  KeyString PollKey() override;
  bool LastKeyTypedAhead() override { return lastKeyTypedAhead_; }
  void Bell() override;
  void WaitForInput() override;
  bool HasPerson() override { return person; }
  void ShowScreen() override;
  Charset charset = Charset::Utf8;
  Charset OutputCharset() override { return charset; }
  void WriteOutput(const std::string& text) override { output += text; }
  std::optional<std::string> OutputFault() override { return outputFault; }
  std::optional<std::string> outputFault;  // set by the test: the output could not be written
  void WriteError(const std::string& text) override { errors += text; }
  void EndProgram() override;
  std::string output;  // what WriteOutput sent
  std::string errors;  // what WriteError sent
  // The terminal side: /M's monochrome drawing asked for, the screen's size (set by the test), and the whole
  // page asked for (setup).
  bool monochrome = false;
  ScreenSize size;
  bool wholePageNeeded = false;
  void ShowAsMonochrome() override;
  ScreenSize Size() override { return size; }
  void NeedWholePage() override;
  // The report's words for a screen too small for the page, each time they were given (an empty list withdraws
  // them), and whether the drawing was said to stay at the end.
  std::vector<std::vector<std::string>> wordsWhileSmall;
  bool drawingStays = false;
  void WordsWhileSmall(std::vector<std::string> lines) override { wordsWhileSmall.push_back(std::move(lines)); }
  void DrawingStays() override { drawingStays = true; }

 private:
  VideoMemory& video_;
  FakeBiosAndPorts& bios_;
  bool lastKeyTypedAhead_ = false;
};

class FakeDrives : public DosDrives {
 public:
  // The answer of each drive, by upper-case letter; a letter not here names no volume.
  std::map<char, VolumeAnswer> drives;
  std::uint8_t current = 2;  // C
  int selects = 0;

  std::vector<std::vector<std::uint8_t>> measuredBatches;  // the drive numbers of each MeasureDrives call

  // A measured drive of total and free bytes (blocks of one byte, the size as the total), mounted at /fake/<letter>
  // as fakefs from fake:<letter>, device 8:<the letter's index from A = 0>.
  void AddDrive(char letter, std::uint64_t totalBytes, std::uint64_t freeBytes);
  // A known drive at /fake/<letter> whose volume answered so (NoAnswer, NotMeasured): zeros.
  void AddUnansweredDrive(char letter, VolumeState state = VolumeState::NoAnswer);
  // A pinned letter whose mount point is not mounted now: not valid (NotMounted, zeros), its pinned mount point
  // named by its answer and listed in the map as pinned and not mounted.
  void AddAwayDrive(char letter, const std::string& mountPoint);

  std::vector<LetterPin> pins;  // as the last TakePins handed them down
  int pinHandoffs = 0;           // TakePins calls
  // Runs after each TakePins, so that a test's letters can follow the pins as the Linux map does.
  std::function<void()> onPins;

  // The answer time as the last SetAnswerTime gave it; none until then.
  std::optional<std::chrono::seconds> answerTime;
  void SetAnswerTime(std::chrono::seconds given) override { answerTime = given; }

  void TakePins(std::span<const LetterPin> given) override;
  std::uint8_t CurrentDrive() override { return current; }
  void SelectDrive(std::uint8_t drive) override;
  void MeasureDrives(std::span<const std::uint8_t> drives) override;
  VolumeAnswer Answer(std::uint8_t drive) override;
  std::vector<DriveDescription> DriveMap() override;
};

// Files in memory. Writes on a handle become part of the file at Close, all at once, as on Linux.
class FakeFiles : public DosFiles {
 public:
  struct Entry {
    std::vector<std::uint8_t> bytes;
    bool directory = false;
    bool hidden = false;
    bool readOnly = false;  // opens for reading; a save through it fails at Close
    // Where a save through it may not replace it, why: ReadOnly, ReadOnlyVolume or RootOnly, as MayBeWritten and
    // Close answer (readOnly stands for ReadOnly).
    FileFault writeFault = FileFault::None;
    bool unreadable = false;  // Open refuses it (its mode), though find-first and TrueName see it
  };
  std::map<std::string, Entry> entries;
  int failWriteNumber = 0;  // the Nth Write call (from 1) fails; 0 = none
  // What every Close answers (a fault other than None or Unconfirmed keeps the file as it was), and what Lock does.
  FileStatus closeFault;
  FileStatus lockFault;
  // Runs as a handle takes the save lock, before it reads the file again: another session's save made meanwhile.
  std::function<void()> onLock;
  // "open NAME", "read H N", "write H N", "seek H P", "lock H", "expect H N", "require H", "close H", "find SPEC";
  // MayBeWritten, which only asks, leaves no call
  std::vector<std::string> calls;

  Handle Open(const std::string& name) override;
  FileStatus Read(Handle handle, std::span<std::uint8_t> data, std::size_t& transferred) override;
  FileStatus Write(Handle handle, std::span<const std::uint8_t> data) override;
  FileStatus Seek(Handle handle, std::int32_t position) override;
  FileStatus Size(Handle handle, std::uint64_t& size) override;
  FileStatus Lock(Handle handle) override;
  FileStatus Expect(Handle handle, std::span<const std::uint8_t> data) override;
  FileStatus Require(Handle handle, std::uint64_t largest, CopyCheck check) override;
  FileStatus MayBeWritten(Handle handle) override;
  FileStatus Close(Handle handle) override;
  bool FindFirst(const std::string& spec, std::uint16_t attributeMask) override;
  // folder + "/" + name for an entry that is a file; leaves no call.
  std::string TrueName(const std::string& name) override;
  std::string folder = "/home/user";
  // Set by the test: the files are the settings folder's copy (InSettingsFolder).
  bool settingsCopy = false;
  bool InSettingsFolder() const override { return settingsCopy; }

 private:
  struct Expected {
    std::size_t position = 0;
    std::vector<std::uint8_t> bytes;
  };
  struct Open_ {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    bool dirty = false;
    FileFault writeFault = FileFault::None;
    bool failed = false;
    std::vector<Expected> expected;
    std::uint64_t largest = 0;
    CopyCheck check;
  };
  std::map<Handle, Open_> open_;
  Handle next_ = 5;
  int writes_ = 0;
};

// The warning state in memory: the file's bytes as the test puts them, and every write read back.
class FakeWarningState : public WarningState {
 public:
  std::optional<std::string> file;  // the state file; nothing: there is none
  bool foreign = false;             // the file is another user's (or in a folder not this user's): it reads as none
  bool writable = true;             // false: every write fails, the file stays as it is
  std::int64_t now = 1'800'000'000;
  int reads = 0;
  std::vector<std::string> writes;  // every write asked, in order, also those that failed

  std::optional<std::string> Read() override;
  bool Write(std::string_view bytes) override;
  std::int64_t Now() override { return now; }
};

// The whole fake machine, wired together.
// Output files in memory: each save recorded whole, or refused with the status a test sets.
class FakeOutputFiles : public OutputFiles {
 public:
  std::map<std::string, std::string> saved;  // by path, as the last save left each
  FileStatus answer;                         // what every save answers; a save that is not Done changes nothing
  int saves = 0;

  FileStatus SaveWhole(const std::string& path, std::string_view text) override;
};

class FakeMachine {
 public:
  explicit FakeMachine(FakeAdapter adapter = FakeAdapter::ColourVga());

  VideoMemory video;
  FakeBiosAndPorts biosPorts;
  FakeConsole console;
  FakeDrives drives;
  FakeOutputFiles outputs;
  FakeFolderScan folderScan;
  FakeFiles memoryFiles;
  FakeWarningState warningState;
  // Files go to memoryFiles unless a test points this at another implementation (a real directory).
  DosFiles* files = &memoryFiles;

  Machine View();

  // The segment that the display shows (B000h on the monochrome port).
  std::uint16_t DisplaySegment() const;
  std::uint16_t Cell(int row, int column) const;     // from 1, page 0 of the display segment
  char Char(int row, int column) const;
  std::uint8_t Attr(int row, int column) const;
  // Page 0 as 25 lines of 80 characters (code page 437 bytes as they stand).
  std::array<std::string, kPageRows> TextLines() const;
  // Page 0's attributes as 25 lines of 80 cells, each cell two hex digits.
  std::array<std::string, kPageRows> AttributeLines() const;
  // One row's text, columns from..to inclusive.
  std::string Text(int row, int fromColumn, int toColumn) const;
  // True when every cell of the rectangle has this attribute.
  bool AllAttr(int top, int left, int bottom, int right, std::uint8_t attribute) const;
  // Fills page 0 with a recognisable pattern, so that tests see what a routine left untouched.
  void FillPattern();
};

}  // namespace brim::fake
