/*
 * Checks what the program prints when asked for help or its version, and that asking leaves the
 * rest of the machine alone. The first tests call the word matching and the byte formatting
 * directly; the others run the whole program on a fake machine and read its console output, in
 * part together with the recorded file calls, screen contents and port reads. BRIMWARN.EXE is not
 * installed in those runs, so the answers must not depend on it.
 */
#include "mainline/HelpText.h"

#include <gtest/gtest.h>

#include "core/Program.h"
#include "mainline/MainLine.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/WholeRun.h"

namespace brim {
namespace {

using brim::testing::WholeRun;

TEST(Help, IsAskedForOnlyByTheLiteralTwoCharacters) {
  EXPECT_TRUE(AskedForHelp("/?"));
  EXPECT_TRUE(AskedForHelp("/S /?"));
  EXPECT_FALSE(AskedForHelp("/S"));
  EXPECT_FALSE(AskedForHelp("?/"));
  EXPECT_FALSE(AskedForHelp(""));
}

// Blanks separate words, tabs included: --HELP after a tab counts, while -H joined to X or to /S/
// does not.
TEST(Help, HelpAndVersionWordsCountOnlyAsWholeWords) {
  struct Case {
    const char* tail;  // as the console gives it: upper-cased, leading blanks dropped
    bool help;
    bool version;
  };
  for (const Case c : {Case{"--HELP", true, false}, Case{"-H", true, false}, Case{"/S -H", true, false},
                       Case{"X\t--HELP ", true, false}, Case{"--VERSION", false, true},
                       Case{"/S --VERSION /M", false, true}, Case{"--HELPME", false, false}, Case{"X-H", false, false},
                       Case{"-HELP", false, false}, Case{"--VERSION2", false, false}, Case{"-V", false, false},
                       Case{"/S/-H", false, false}}) {
    EXPECT_EQ(AskedForHelp(c.tail), c.help) << c.tail;
    EXPECT_EQ(AskedForVersion(c.tail), c.version) << c.tail;
  }
}

TEST(Help, ReadableBytes) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // 1023 is the last count shown in plain bytes; 1536 / 1024 gives 1.5 KiB, and a negative count
  // is scaled by its size with the sign kept.
  for (const Case c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1536, "1.5 KiB"},
                       Case{std::int64_t{1} << 40, "1.0 TiB"}, Case{-2048, "-2.0 KiB"}})
    EXPECT_EQ(ReadableBytes(c.bytes), c.text);
}

TEST(Help, ListsTheSwitchesAndTheDriveMapWithoutTouchingScreenOrRecord) {
  WholeRun run("/?");  // no BRIMWARN.EXE is needed
  fake::FakeMachine& machine = run.machine;
  machine.drives.drives.clear();
  machine.drives.AddDrive('C', 1000, 250);
  machine.drives.AddDrive('D', 4096, 4096);
  // 25 of 200 inodes in use is 12.5 percent, which the map prints as 12.
  machine.drives.drives['C'].totalInodes = 200;  // 12 % used; D counts no inodes
  machine.drives.drives['C'].freeInodes = 175;
  machine.drives.descriptions['C'] = {'C', "/", "ext4"};
  machine.drives.descriptions['D'] = {'D', "/mnt/backup disk", "xfs"};
  // Fills in known content before the snapshot, so that anything the help draws shows up as a
  // difference.
  machine.FillPattern();
  const auto before = machine.TextLines();

  EXPECT_EQ(run.Run(), 0);

  const std::string& out = machine.console.output;
  for (const char* expected : {"BRIMWARN  Version 3.1", "/S", "/U", "/C", "/M", "/N", "--help", "-h", "--version",
                               "  C: * /                        ext4       total     1000 B  free      250 B  used  75 %  inodes  12 %\n",
                               "  D:   /mnt/backup disk         xfs        total    4.0 KiB  free    4.0 KiB  used   0 %  inodes   -\n"})
    EXPECT_NE(out.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << out;
  EXPECT_EQ(machine.TextLines(), before);
  // Only a look for BRIMWARN.EXE, whose pins the map would mark.
  EXPECT_EQ(machine.memoryFiles.calls, std::vector<std::string>{"open BRIMWARN.EXE"});
  EXPECT_EQ(machine.console.polls, 0);
  EXPECT_EQ(machine.biosPorts.PortReads() + machine.biosPorts.biosCalls, 0u);
}

TEST(Help, LongAndShortHelpAndTheVersionNeedNoExecutableAndTouchNothing) {
  // Runs one tail on a new machine and hands back the output, so the spellings can be compared
  // with the text of /?. Because it returns a value, only EXPECT checks fit in it; ASSERT needs a
  // void function.
  const auto run = [](const char* tail) {
    WholeRun wholeRun(tail);  // no BRIMWARN.EXE
    fake::FakeMachine& machine = wholeRun.machine;
    EXPECT_EQ(wholeRun.Run(), 0) << tail;
    // The help looks for BRIMWARN.EXE only for the pins its drive map marks; the version touches no file.
    const bool help = std::string_view(tail) != "--version";
    EXPECT_EQ(machine.memoryFiles.calls, help ? std::vector<std::string>{"open BRIMWARN.EXE"} : std::vector<std::string>{}) << tail;
    EXPECT_EQ(machine.console.events, std::vector<std::string>{"end"}) << tail;
    EXPECT_EQ(machine.biosPorts.PortReads() + machine.biosPorts.biosCalls, 0u) << tail;
    return machine.console.output;
  };
  const std::string help = run("/?");
  EXPECT_EQ(run("--help"), help);
  EXPECT_EQ(run("-h"), help);
  EXPECT_EQ(run("/s --HELP"), help);
  EXPECT_EQ(run("--version"), "BRIMWARN " + std::string(kVersion) + "\n");
  // Help wins when both words are given.
  EXPECT_EQ(run("--version --help"), help);
}

TEST(Help, WritesControlCharactersOfOutsideTextAsOctalEscapes) {
  struct Case {
    std::string mountPoint;
    std::string fileSystem;
    const char* shownMountPoint;
    const char* shownFileSystem;
    Charset charset = Charset::Utf8;
  };
  // Each escaped byte becomes three octal digits: 0x1b is 27, so \033. The accented letter, c3 a9,
  // stays whole on a UTF-8 console but turns into \303\251 on an ASCII one. The last case holds a
  // valid UTF-8 character that reverses the text direction and a lone continuation byte; both are
  // escaped even for UTF-8. Its literal is split because abc would otherwise be read as more hex
  // digits.
  const std::vector<Case> cases = {
      {"/mnt/\x1b]0;owned\x07", "ext2", "/mnt/\\033]0;owned\\007", "ext2"},
      {"/mnt/two\nlines", "vfat", "/mnt/two\\012lines", "vfat"},
      {"/mnt/del\x7f", "fuse.\x01x", "/mnt/del\\177", "fuse.\\001x"},
      {"/mnt/caf\xc3\xa9 ok", "ext4", "/mnt/caf\xc3\xa9 ok", "ext4"},
      {"/mnt/caf\xc3\xa9 ok", "ext4", "/mnt/caf\\303\\251 ok", "ext4", Charset::Ascii},
      {"/mnt/\xe2\x80\xae" "abc\x9b", "ext4", "/mnt/\\342\\200\\256abc\\233", "ext4"},
  };
  for (const Case& c : cases) {
    WholeRun run("/?");
    fake::FakeMachine& machine = run.machine;
    machine.console.charset = c.charset;
    machine.drives.AddDrive('D', 4096, 4096);
    machine.drives.descriptions['C'] = {'C', "/", "ext4"};
    machine.drives.descriptions['D'] = {'D', c.mountPoint, c.fileSystem};
    run.Run();
    const std::string& out = machine.console.output;
    const std::size_t row = out.find("  D:   ");
    ASSERT_NE(row, std::string::npos) << out;
    const std::string line = out.substr(row, out.find('\n', row) - row);
    // The blank after the expected text makes sure that no further character of the mount point
    // follows it.
    EXPECT_EQ(line.find(std::string("  D:   ") + c.shownMountPoint + " "), 0u) << line;
    EXPECT_NE(line.find(std::string(" ") + c.shownFileSystem + " "), std::string::npos) << line;
    // A raw line break in the mount point would end the line early and lose this later column.
    EXPECT_NE(line.find("used   0 %"), std::string::npos) << line;
    for (const char byte : out) {
      // A plain char may be signed, which would make bytes from 0x80 up negative and fail the
      // range check; the cast keeps them at 128 to 255.
      const auto u = static_cast<unsigned char>(byte);
      EXPECT_TRUE(byte == '\n' || (u >= 32 && u != 127)) << "control byte " << int(u) << " in:\n" << out;
      if (c.charset == Charset::Ascii) {
        EXPECT_LT(u, 0x80) << out;
      }
    }
  }
}

}  // namespace
}  // namespace brim
