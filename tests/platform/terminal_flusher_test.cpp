// The flusher on its own: it sends only what it is told changed (a page stored behind its back sends nothing),
// saves the start position once ahead of the first drawing, brings the cursor, clears when told, and without a
// terminal gives the page as text once per change.
#include <gtest/gtest.h>

#include <string>

#include "platform/VideoMemory.h"
#include "platform/linux/terminal/TerminalFlusher.h"

namespace brim::linuxpc {
namespace {

// Drives a TerminalFlusher and a VideoMemory by hand: cells are stored in the memory, the flusher
// is told through PageChanged, PlaceCursor or Cleared, and Flush or TakeText returns what would go
// out as a string to compare. The two objects are not linked, so storing cells and telling the
// flusher are separate steps, and a test that expects new cells in the output must do both. The
// flusher remembers what it has sent, so table cases each get a fresh one. The last test covers
// the memory's own stored flag, which is reset by reading it.
void Put(VideoMemory& video, int row, int column, std::string_view text, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The attribute is the high byte and the character the low one, so 'H' in 0x1F is 0x1F48. The
    // inner cast keeps a character above 0x7F from sign-extending over the attribute.
    video.WriteCell(kColourSegment, PageCellOffset(row, column + static_cast<int>(i)),
                    static_cast<std::uint16_t>((attribute << 8) | static_cast<std::uint8_t>(text[i])));
  }
}

std::string FlushOf(TerminalFlusher& flusher, const VideoMemory& video) {
  std::string out;
  flusher.Flush(out, video, kColourSegment);
  return out;
}

// Split in two because a hex escape takes every hex digit after it: written together, the 7 would
// become part of the escape.
constexpr std::string_view kSaveCursor = "\x1b" "7";

TEST(TerminalFlusher, WritesNothingWhenToldNothingChanged) {
  const struct {
    const char* name;
    void (*act)(TerminalFlusher&, VideoMemory&);
  } cases[] = {
      {"nothing at all", [](TerminalFlusher&, VideoMemory&) {}},
      {"cells stored, the flusher not told", [](TerminalFlusher&, VideoMemory& v) { Put(v, 3, 5, "HI", 0x1F); }},
      {"the cursor put back at the start, visible",
       [](TerminalFlusher& f, VideoMemory&) { f.PlaceCursor(kStartCursor.row, kStartCursor.column, true); }},
      {"the cursor placed and put back at the start",
       [](TerminalFlusher& f, VideoMemory&) {
         // Pending must judge where the cursor ends up, not whether PlaceCursor was called: away
         // and back before a flush is no change.
         f.PlaceCursor(25, 27, true);
         f.PlaceCursor(kStartCursor.row, kStartCursor.column, true);
       }},
  };
  for (const auto& c : cases) {
    VideoMemory video;
    TerminalFlusher flusher;
    c.act(flusher, video);
    EXPECT_FALSE(flusher.Pending()) << c.name;
    EXPECT_FALSE(flusher.Drawn()) << c.name;
    EXPECT_EQ(FlushOf(flusher, video), "") << c.name;
    EXPECT_FALSE(flusher.TakeText(video, kColourSegment, true)) << c.name;
  }
}

TEST(TerminalFlusher, AChangedPageIsSentOnceWithTheStartSavedAheadOfIt) {
  VideoMemory video;
  TerminalFlusher flusher;
  Put(video, 3, 5, "HI", 0x1F);
  flusher.PageChanged();
  flusher.PlaceCursor(25, 27, false);
  const std::string first = FlushOf(flusher, video);
  ASSERT_GE(first.size(), kSaveCursor.size());
  // The save has to come first, since any move or text ahead of it would make the terminal
  // remember the wrong place.
  EXPECT_EQ(first.substr(0, 2), kSaveCursor);
  EXPECT_NE(first.find("HI"), std::string::npos);
  EXPECT_NE(first.find("\x1b[?25l"), std::string::npos);
  EXPECT_EQ(FlushOf(flusher, video), "") << "nothing changed since";
  Put(video, 4, 5, "HO", 0x1F);
  flusher.PageChanged();
  const std::string second = FlushOf(flusher, video);
  EXPECT_NE(second.find("HO"), std::string::npos);
  EXPECT_EQ(second.find(kSaveCursor), std::string::npos) << "a second save would overwrite the start";
  // PageChanged does not say which cells changed, so the flusher has to find that out against what
  // it sent before.
  EXPECT_EQ(second.find("HI"), std::string::npos) << "only what changed";
}

TEST(TerminalFlusher, ACursorMovedAloneBringsTheCursorAndNoCells) {
  VideoMemory video;
  Put(video, 1, 1, "X", 0x1F);  // not told: not drawn
  TerminalFlusher flusher;
  flusher.PlaceCursor(25, 27, false);
  EXPECT_TRUE(flusher.Pending());
  const std::string out = FlushOf(flusher, video);
  EXPECT_EQ(out.substr(0, 2), kSaveCursor);
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
  // The sequence that erases characters also ends in X, so this rules out an erase as well as the
  // stored cell.
  EXPECT_EQ(out.find('X'), std::string::npos);
}

TEST(TerminalFlusher, ClearedClearsTheTerminalAndHomesTheCursor) {
  VideoMemory video;
  TerminalFlusher flusher;
  // Moved off the start first, so that the 1,1 read below can only come from Cleared.
  flusher.PlaceCursor(9, 9, true);
  flusher.Cleared();
  EXPECT_TRUE(flusher.Drawn());
  EXPECT_EQ(flusher.Cursor().row, 1);
  EXPECT_EQ(flusher.Cursor().column, 1);
  EXPECT_NE(FlushOf(flusher, video).find("\x1b[2J"), std::string::npos);
}

TEST(TerminalFlusher, TheCursorIsClampedToThePageOrAtTheStart) {
  const struct {
    std::uint8_t row, column;
    CursorPosition read;
  } cases[] = {
      {kStartCursor.row, kStartCursor.column, kStartCursor},
      {25, 27, {.row = 25, .column = 27}},
      {1, 1, {.row = 1, .column = 1}},
      {40, 99, {.row = 25, .column = 80}},
      {0, 5, {.row = 1, .column = 5}},  // only both zero is the start
  };
  for (const auto& c : cases) {
    TerminalFlusher flusher;
    flusher.PlaceCursor(c.row, c.column, true);
    // The casts print numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(flusher.Cursor().row, c.read.row) << int(c.row) << "," << int(c.column);
    EXPECT_EQ(flusher.Cursor().column, c.read.column) << int(c.row) << "," << int(c.column);
  }
}

TEST(TerminalFlusher, WithoutATerminalThePageIsTextOncePerChange) {
  VideoMemory video;
  TerminalFlusher flusher;
  Put(video, 2, 3, "Drive C:", 0x0F);
  flusher.PageChanged();
  // Blank row 1 gives the first newline and columns 1 and 2 the two spaces; the blanks after the
  // text and the rows below are dropped.
  EXPECT_EQ(flusher.TakeText(video, kColourSegment, true).value_or("(none)"), "\n  Drive C:\n");
  EXPECT_FALSE(flusher.TakeText(video, kColourSegment, true)) << "nothing changed since";
  flusher.Cleared();
  EXPECT_EQ(flusher.TakeText(video, kColourSegment, true).value_or("(none)"), "\n  Drive C:\n")
      << "the flusher clears no memory: the console blanks it";
}

TEST(VideoMemory, TakeStoredTellsWhetherAnythingWasStoredSinceTheLastCall) {
  VideoMemory video;
  EXPECT_FALSE(video.TakeStored());
  video.ReadCell(kColourSegment, 0);
  EXPECT_FALSE(video.TakeStored()) << "a read is no store";
  video.WriteByte(0x1000, 0, 1);
  EXPECT_FALSE(video.TakeStored()) << "outside the two areas nothing is stored";
  video.WriteCell(kMonoSegment, 0, kBlankCell);
  EXPECT_TRUE(video.TakeStored());
  EXPECT_FALSE(video.TakeStored());
  // Offset 1 is the attribute half of the first cell, so a store of a single byte counts too.
  video.WriteByte(kColourSegment, 1, 0x1F);
  EXPECT_TRUE(video.TakeStored());
}

}  // namespace
}  // namespace brim::linuxpc
