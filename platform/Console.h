#pragma once
// The console services: command tail, cursor, clear screen, keyboard poll, bell, and the idle wait.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brim {

// One keyboard poll: empty when no key waits, one character, or NUL and a scan code for an extended key.
using KeyString = std::string;

// The text after the program name as typed: leading blanks (spaces and tabs, the blanks of a command line)
// dropped, everything else as it stands. Made in place.
void MakeTypedCommandTail(std::string& text);
// The text after the program name as DOS hands it over: the typed tail with a to z raised to A to Z, so that each
// character stands where it stands in the typed tail. Made in place.
void MakeCommandTail(std::string& text);

struct CursorPosition {
  std::uint8_t row = 1;     // 1 to 25
  std::uint8_t column = 1;  // 1 to 80
  bool operator==(const CursorPosition&) const = default;
};

// The rows and columns of the screen that a console shows page 0 on.
struct ScreenSize {
  int rows = 25;
  int columns = 80;
  bool operator==(const ScreenSize&) const = default;
};
// The smallest screen that shows the page in sight: 80 x 24, on which row 25's text is drawn over row 24.
inline constexpr ScreenSize kLeastScreen{24, 80};
constexpr bool HoldsPage(ScreenSize size) {
  return size.rows >= kLeastScreen.rows && size.columns >= kLeastScreen.columns;
}

// The character set of what the console writes: UTF-8, or any other, in which only ASCII goes out as it is.
enum class Charset { Utf8, Ascii };

// Where the cursor stood when the program started, on a console that keeps that place instead of asking the
// terminal for it (an answer could come late and land in the shell): ReadCursor answers it while the program has
// not placed the cursor, and PlaceCursor at it puts the cursor back there.
inline constexpr CursorPosition kStartCursor{0, 0};

class Console {
 public:
  virtual ~Console() = default;
  // The text after the program name, as MakeCommandTail leaves it.
  virtual std::string CommandTail() = 0;
  // The same text as the user typed it, as MakeTypedCommandTail leaves it, for messages that quote the user's words.
  virtual std::string TypedCommandTail() = 0;
  // The arguments after the program name, each one as it was given (one may hold blanks): the words of the tail.
  virtual std::vector<std::string> Arguments() = 0;
  // The name the program was run by, the last part of its path ("brimwarn"), for messages that say how to run it.
  virtual std::string ProgramName() = 0;
  // Places the cursor (row 1-25, column 1-80) and keeps its visibility.
  virtual void PlaceCursor(std::uint8_t row, std::uint8_t column) = 0;
  // Places the cursor and shows or hides it.
  virtual void PlaceCursor(std::uint8_t row, std::uint8_t column, bool visible) = 0;
  // The cursor's row and column, from 1; or kStartCursor.
  virtual CursorPosition ReadCursor() = 0;
  // All 25 rows become blanks in the console's default attribute 07h; the cursor goes to row 1, column 1.
  virtual void ClearScreen() = 0;
  // Returns the waiting key at once, or an empty KeyString; no echo.
  virtual KeyString PollKey() = 0;
  // True when the last key PollKey gave had been typed before the screen last changed on the terminal: typed ahead,
  // it cannot be an answer to what the screen shows.
  virtual bool LastKeyTypedAhead() = 0;
  // One beep; the cursor does not move.
  virtual void Bell() = 0;
  // Idles until a key may be waiting, so that a poll loop does not spin; may return early.
  virtual void WaitForInput() = 0;
  // False when no person sits at a terminal (standard input or output is not one).
  virtual bool HasPerson() = 0;
  // Shows everything drawn so far: on a terminal at once, without one as plain text (when it changed since).
  virtual void ShowScreen() = 0;
  // The character set that the terminal side reads text in (the locale's), whether or not a terminal is attached.
  virtual Charset OutputCharset() = 0;
  // Writes plain text to standard output, apart from the screen (the help text).
  virtual void WriteOutput(const std::string& text) = 0;
  // Why the program's output (WriteOutput, the screen as text or on the terminal) could not all be written, as
  // the system says it ("No space left on device"); nothing while every byte went out.
  virtual std::optional<std::string> OutputFault() = 0;
  // Writes plain text to standard error, apart from the screen.
  virtual void WriteError(const std::string& text) = 0;
  // The program ends: everything drawn is shown, the console is given back.
  virtual void EndProgram() = 0;

  // A terminal is not a PC's screen: it may show colour where the program chose the monochrome palette, and it
  // may be smaller than the page.
  // From now on the page is shown as a monochrome monitor shows it, whatever the display can show (/M).
  virtual void ShowAsMonochrome() = 0;
  // The size of the screen the page is shown on; 25 x 80 where nothing limits it (the page written as text).
  virtual ScreenSize Size() = 0;
  // From now on the page is shown only on a screen that HoldsPage: on a smaller one the console says how large
  // the screen must be and how large it is, takes no keys (a poll finds none) and shows the page again as soon
  // as the screen has grown. The program's end (Ctrl-C) stays as it is.
  virtual void NeedWholePage() = 0;
  // From now on, while the screen is too small to hold the page (not HoldsPage), it shows these lines instead
  // (the report's words), wrapped to its width and with the last line always in sight; keys are taken as usual,
  // and the page is shown again as soon as the screen has grown. No lines: the page alone, as before.
  virtual void WordsWhileSmall(std::vector<std::string> lines) = 0;
  // What is drawn from now on ends the run by itself and is to be read after it (the missing-executable
  // screen): it stays on the screen at the end, and what the shell writes next starts below its last line.
  // Any other drawing that waits for a key is gone at the end, and the screen shows what it showed before.
  virtual void DrawingStays() = 0;
};

}  // namespace brim
