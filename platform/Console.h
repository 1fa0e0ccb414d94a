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
};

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
};

}  // namespace brim
