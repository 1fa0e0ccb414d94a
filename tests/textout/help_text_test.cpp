#include "textout/HelpText.h"

#include <gtest/gtest.h>

#include "core/CommandLine.h"
#include "core/ProgramTexts.h"
#include "mainline/MainLine.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/MapLine.h"
#include "tests/support/WholeRun.h"

namespace brim {
namespace {

using brim::testing::HasColumns;
using brim::testing::MapLine;
using brim::testing::WholeRun;

TEST(Help, ReadableBytes) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  for (const Case c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1536, "1.5 KiB"},
                       Case{std::int64_t{1} << 40, "1.0 TiB"}, Case{-2048, "-2.0 KiB"}})
    EXPECT_EQ(ReadableBytes(c.bytes), c.text);
}

// The map's lines are compared column by column (tests/support/MapLine.h): a column more between them leaves a
// test about the others standing, and nothing else does.
TEST(Help, MapLinesAreComparedByTheirColumnsInOrderFromStartToEnd) {
  struct Case {
    const char* what;
    const char* line;
    bool holds;
  };
  const Case cases[] = {
      {"the very line", "  D:   /d  xfs   total 1 B  pinned", true},
      {"a column more between two", "  D:   /d  xfs   rw,noatime  total 1 B  pinned", true},
      {"more at the end", "  D:   /d  xfs   total 1 B  pinned  more", false},
      {"more at the start", " *D:   /d  xfs   total 1 B  pinned", false},
      {"two columns swapped", "  D:   /d  total 1 B  xfs   pinned", false},
      {"a column padded narrower", "  D:   /d  xfs  total 1 B  pinned", false},
      {"a column padded wider", "  D:   /d  xfs    total 1 B  pinned", false},
      {"a column joined to the one before", "  D:   /d  xfs   total 1 Bx  pinned", false},
      {"the last column's text, but not at the end", "  D:   /d  xfs   total 1 B  pinned lately", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<bool>(HasColumns(c.line, {"  D:   /d", "  xfs  ", " total 1 B", "  pinned"})), c.holds)
        << c.what;
}

TEST(Help, ListsTheSwitchesAndTheDriveMapWithoutTouchingScreenOrRecord) {
  WholeRun run("/?");  // no BRIMWARN.EXE is needed
  fake::FakeMachine& machine = run.machine;
  machine.drives.drives.clear();
  machine.drives.AddDrive('C', 1000, 250);
  machine.drives.AddDrive('D', 4096, 4096);
  machine.drives.drives['C'].figures.totalInodes = 200;  // 12 % used; D counts no inodes
  machine.drives.drives['C'].figures.freeInodes = 175;
  machine.drives.drives['C'].drive = {.letter = 'C', .mountPoint = "/", .fileSystem = "ext4"};
  machine.drives.drives['D'].drive = {.letter = 'D', .mountPoint = "/mnt/backup disk", .fileSystem = "xfs"};
  machine.FillPattern();
  const auto before = machine.TextLines();

  EXPECT_EQ(run.Run(), 0);

  const std::string& out = machine.console.output;
  for (const char* expected : {"BRIMWARN  Version 3.1", "/S", "/U", "/C", "/M", "/N", "--help", "-h", "--version"})
    EXPECT_NE(out.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << out;
  EXPECT_TRUE(HasColumns(MapLine(out, "  C:"), {"  C: * /                       ", " ext4      ", " total     1000 B",
                                                "  free      250 B", "  used  75 %", "  inodes  12 %"}));
  EXPECT_TRUE(HasColumns(MapLine(out, "  D:"), {"  D:   /mnt/backup disk        ", " xfs       ", " total    4.0 KiB",
                                                "  free    4.0 KiB", "  used   0 %", "  inodes   -"}));
  // The option lines follow the switches' lines, the help's own first.
  EXPECT_NE(out.find("  BRIMWARN.EXE /N   one plugin line for a monitoring system (exit status 0 to 3)\n"
                     "  BRIMWARN.EXE /?   this help (also --help or -h)\n"
                     "  BRIMWARN.EXE --version   the version\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(machine.TextLines(), before);
  // Only a look for BRIMWARN.EXE, whose pins the map would mark.
  EXPECT_EQ(machine.memoryFiles.calls, std::vector<std::string>{"open BRIMWARN.EXE"});
  EXPECT_EQ(machine.console.polls, 0);
  EXPECT_EQ(machine.biosPorts.PortReads() + machine.biosPorts.biosCalls, 0u);
}

TEST(Help, SaysWhichFileHoldsThisRunsList) {
  struct Case {
    const char* folder;  // where the files of the run are
    bool present;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"/var/lib/brimwarn", true, "The drive list lives inside BRIMWARN.EXE; this run uses /var/lib/brimwarn/BRIMWARN.EXE\n"},
      {"/home/a b", true, "The drive list lives inside BRIMWARN.EXE; this run uses /home/a b/BRIMWARN.EXE\n"},
      {"/tmp/\x1b[2Jx", true, "The drive list lives inside BRIMWARN.EXE; this run uses /tmp/\\033[2Jx/BRIMWARN.EXE\n"},
      {"/usr/bin", false, "The drive list lives inside BRIMWARN.EXE; this run uses none (not found)\n"},
  };
  for (const Case& c : cases) {
    WholeRun run("/?");
    fake::FakeMachine& machine = run.machine;
    machine.memoryFiles.folder = c.folder;
    if (c.present) machine.memoryFiles.entries["BRIMWARN.EXE"] = {};
    EXPECT_EQ(run.Run(), 0);
    EXPECT_NE(machine.console.output.find(c.line), std::string::npos) << machine.console.output;
  }
}

// A volume without figures says why, in place of the figures: the map's line reads the drive's answer.
TEST(Help, SaysWhichVolumesDidNotAnswerOrCouldNotBeMeasured) {
  WholeRun run("/?");
  fake::FakeMachine& machine = run.machine;
  machine.drives.AddUnansweredDrive('D');
  machine.drives.AddUnansweredDrive('E', VolumeState::NotMeasured);
  machine.drives.drives['E'].drive.pinned = true;
  machine.drives.AddAwayDrive('F', "/mnt/away");
  EXPECT_EQ(run.Run(), 0);
  const std::string& out = machine.console.output;
  EXPECT_TRUE(HasColumns(MapLine(out, "  D:"), {"  D:   /fake/D                 ", " fakefs    ", " did not answer"}));
  EXPECT_TRUE(HasColumns(MapLine(out, "  E:"),
                         {"  E:   /fake/E                 ", " fakefs    ", " could not be measured", "  pinned"}));
  EXPECT_TRUE(HasColumns(MapLine(out, "  F:"), {"  F:   /mnt/away               ", " not mounted", "  pinned"}));
  EXPECT_EQ(out.find("total        0 B"), std::string::npos) << out;
  EXPECT_EQ(machine.drives.measuredBatches, (std::vector<std::vector<std::uint8_t>>{{3, 4, 5}}))
      << "the mounted letters, at once";
}

// Every option of the command line is named on one of the help's option lines, with its value's form.
TEST(Help, NamesEveryOptionOfTheTable) {
  const std::string help = HelpText({}, Charset::Utf8, "", "");
  const std::string options = help.substr(0, help.find("\n\n", help.find("BRIMWARN.EXE ")));
  for (const OptionRow& row : kOptions) {
    const std::string name(row.name);
    // The name as a whole word ("--list" is not found in "--listing"), on its own or in brackets.
    const auto whole = [&](std::size_t at) {
      return std::string_view(" [").find(options[at - 1]) != std::string_view::npos &&
             std::string_view(" =])\n").find(options[at + name.size()]) != std::string_view::npos;
    };
    std::size_t at = options.find(name);
    while (at != std::string::npos && !whole(at)) at = options.find(name, at + 1);
    ASSERT_NE(at, std::string::npos) << name << " is not in\n" << options;
    const char after = options[at + name.size()];
    // A value is shown with the option ("--top=N"); a flag and an optional value stand alone.
    const bool needsValue = row.value != OptionValue::None && row.value != OptionValue::OptionalPath &&
                            row.value != OptionValue::Words;
    EXPECT_EQ(after == '=', needsValue) << name;
  }
}

// Each row's help line is written whole, once, under the program's name, above the blank line that ends the option
// lines: the groups in their order, each group's lines in the table's order.
TEST(Help, WritesEachRowsLineInItsGroupsPlace) {
  const std::string help = HelpText({}, Charset::Utf8, "", "");
  const std::size_t end = help.find("\n\n", help.find("BRIMWARN.EXE "));
  std::vector<std::pair<const OptionRow*, std::size_t>> lines;  // each row with a line, where its line is
  for (const OptionRow& row : kOptions) {
    if (row.usage.empty()) continue;
    const std::string line = "\n  BRIMWARN.EXE " + std::string(row.usage) + "   " + std::string(row.words) + "\n";
    const std::size_t at = help.find(line);
    ASSERT_NE(at, std::string::npos) << row.name << ": no line" << line << "in\n" << help;
    EXPECT_EQ(help.find(line, at + 1), std::string::npos) << row.name << ": twice";
    EXPECT_LT(at, end) << row.name << ": below the option lines";
    lines.emplace_back(&row, at);
  }
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      const auto& [above, aboveAt] = lines[i];  // above in the table
      const auto& [below, belowAt] = lines[j];
      EXPECT_EQ(aboveAt < belowAt, above->helpGroup <= below->helpGroup) << above->name << " and " << below->name;
    }
}

TEST(Help, LongAndShortHelpAndTheVersionNeedNoExecutableAndTouchNothing) {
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
  const std::vector<Case> cases = {
      {"/mnt/\x1b]0;owned\x07", "ext2", "/mnt/\\033]0;owned\\007", "ext2"},
      {"/mnt/two\nlines", "vfat", "/mnt/two\\012lines", "vfat"},
      {"/mnt/del\x7f", "fuse.\x01x", "/mnt/del\\177", "fuse.\\001x"},
      {"/mnt/caf\xc3\xa9 ok", "ext4", "/mnt/caf\xc3\xa9 ok", "ext4"},
      {"/mnt/caf\xc3\xa9 ok", "ext4", "/mnt/caf\\303\\251 ok", "ext4", Charset::Ascii},
      {"/mnt/\xe2\x80\xae" "abc\x9b", "ext4", "/mnt/\\342\\200\\256abc\\233", "ext4"},
      // The invisible format characters: a zero-width space, a line separator, a byte order mark.
      {"/mnt/zw\xe2\x80\x8bsp\xe2\x80\xa8\xef\xbb\xbf", "ext4", "/mnt/zw\\342\\200\\213sp\\342\\200\\250\\357\\273\\277", "ext4"},
  };
  for (const Case& c : cases) {
    WholeRun run("/?");
    fake::FakeMachine& machine = run.machine;
    machine.console.charset = c.charset;
    machine.drives.AddDrive('D', 4096, 4096);
    machine.drives.drives['C'].drive = {.letter = 'C', .mountPoint = "/", .fileSystem = "ext4"};
    machine.drives.drives['D'].drive = {.letter = 'D', .mountPoint = c.mountPoint, .fileSystem = c.fileSystem};
    run.Run();
    const std::string& out = machine.console.output;
    const std::size_t row = out.find("  D:   ");
    ASSERT_NE(row, std::string::npos) << out;
    const std::string line = out.substr(row, out.find('\n', row) - row);
    EXPECT_EQ(line.find(std::string("  D:   ") + c.shownMountPoint + " "), 0u) << line;
    EXPECT_NE(line.find(std::string(" ") + c.shownFileSystem + " "), std::string::npos) << line;
    EXPECT_NE(line.find("used   0 %"), std::string::npos) << line;
    for (const char byte : out) {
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
