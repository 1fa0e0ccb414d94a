// --list and --set on the fake machine: the list as text and as JSON, a new list saved in one save under every
// rule setup keeps, and /? --json.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/LetterPins.h"
#include "core/ProgramFile.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/WholeRun.h"

namespace brim {
namespace {

using testing::InstallExe;
using testing::PaddedRecord;
using testing::PinsText;
using testing::PutPinArea;
using testing::StoredRecord;
using testing::WholeRun;

// The filled slots, then empty ones up to ten.

// C at /, D at /srv, E at /mnt/e; F pinned to /mnt/f, which is away. The file lists C95 and F50 and pins F.
void ListMachine(WholeRun& run) {
  fake::FakeMachine& machine = run.machine;
  machine.drives.drives.clear();
  machine.drives.AddDrive('C', 1000, 500);
  machine.drives.AddDrive('D', 1000, 500);
  machine.drives.AddDrive('E', 1000, 500);
  machine.drives.drives['C'].drive = {.letter = 'C', .mountPoint = "/", .fileSystem = "ext4"};
  machine.drives.drives['D'].drive = {.letter = 'D', .mountPoint = "/srv", .fileSystem = "xfs"};
  machine.drives.drives['E'].drive = {.letter = 'E', .mountPoint = "/mnt/e", .fileSystem = "ext4"};
  machine.drives.AddAwayDrive('F', "/mnt/f");
  InstallExe(machine, PaddedRecord("C95F50"));
  PutPinArea(machine, EncodePins(std::vector<LetterPin>{{.letter = 'F', .mountPoint = "/mnt/f"}}));
}

std::string PinsOnFile(fake::FakeMachine& machine) {
  Machine view = machine.View();
  const LoadedSettings settings = OpenSettings(view.files);
  return settings ? PinsText(settings->Pins()) : "(no sound file)";
}

// Each --set, its status, and the record and pins on file after it; a bad word changes nothing and says why.
TEST(SetList, GoodAndBadWordsByTheTable) {
  const std::string kBefore = PaddedRecord("C95F50");
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string record;
    std::string pins;
    std::string error;  // standard error
  };
  const std::vector<Case> cases = {
      {{"D:80", "E:90"}, 0, PaddedRecord("D80E90"), "D=/srv E=/mnt/e", ""},
      {{"e:90", "/srv:80", "C:70"}, 0, PaddedRecord("C70D80E90"), "D=/srv E=/mnt/e", ""},
      {{"/srv/:80"}, 0, PaddedRecord("D80"), "D=/srv", ""},
      {{"/:85"}, 0, PaddedRecord("C85"), "", ""},
      // A letter whose pinned volume is away keeps its pin, as setup keeps it.
      {{"F:60", "D:10"}, 0, PaddedRecord("D10F60"), "D=/srv F=/mnt/f", ""},
      {{"C:11", "D:12", "E:13", "F:14", "G:15", "H:16", "I:17", "J:18", "K:19", "L:20", "M:21"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: the list holds at most ten drives, not 11; nothing saved\n"},
      {{"D:80", "d:90"}, 2, kBefore, "F=/mnt/f", "BRIMWARN: --set: 'd:90': D: is in the list already; nothing saved\n"},
      {{"/srv:80", "D:90"}, 2, kBefore, "F=/mnt/f", "BRIMWARN: --set: 'D:90': D: is in the list already; nothing saved\n"},
      {{"D:9"}, 2, kBefore, "F=/mnt/f", "BRIMWARN: --set: 'D:9': the flag value must be from 10 to 99; nothing saved\n"},
      {{"D:05"}, 2, kBefore, "F=/mnt/f", "BRIMWARN: --set: 'D:05': the flag value must be from 10 to 99; nothing saved\n"},
      {{"D:100"}, 2, kBefore, "F=/mnt/f", "BRIMWARN: --set: 'D:100': the flag value must be from 10 to 99; nothing saved\n"},
      {{"C:80", "D80"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: 'D80': give a drive and its flag value, as D:80, /srv:80 or E=/srv:80; nothing saved\n"},
      {{"Q:80"}, 2, kBefore, "F=/mnt/f", "BRIMWARN: --set: 'Q:80': Q: is not a valid drive; nothing saved\n"},
      {{"A:80"}, 2, kBefore, "F=/mnt/f", "BRIMWARN: --set: 'A:80': A: is not a valid drive; nothing saved\n"},
      {{"1:80"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: '1:80': not a drive letter A to Z or a mount point; nothing saved\n"},
      {{"/mnt/f:80"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: '/mnt/f:80': no volume with a letter is mounted there; nothing saved\n"},
      {{"/srv\x1b[2J:80"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: '/srv\\033[2J:80': no volume with a letter is mounted there; nothing saved\n"},
  };
  for (const Case& c : cases) {
    WholeRun run;
    ListMachine(run);
    std::vector<std::string> arguments = {"--set"};
    arguments.insert(arguments.end(), c.words.begin(), c.words.end());
    run.machine.console.arguments = arguments;
    const std::string shown = c.words.empty() ? "" : c.words.front();
    EXPECT_EQ(run.Run(), c.status) << shown;
    EXPECT_EQ(StoredRecord(run.machine), c.record) << shown;
    EXPECT_EQ(PinsOnFile(run.machine), c.pins) << shown;
    EXPECT_EQ(run.machine.console.errors, c.error) << shown;
    EXPECT_EQ(run.machine.console.output, "") << shown;
    EXPECT_EQ(run.machine.console.events, std::vector<std::string>{"end"}) << shown;
    EXPECT_TRUE(testing::OutsideRecordUnchanged(run.machine)) << shown;
  }
}

// The map as the Linux one builds it from the pins it is handed: a pinned letter names the volume mounted at its
// point (which then leaves the letter it had), or no volume while nothing is mounted there.
void MapFollowsPins(fake::FakeMachine& machine) {
  machine.drives.onPins = [&machine] {
    auto& drives = machine.drives.drives;
    for (const LetterPin& pin : machine.drives.pins) {
      const auto there = std::find_if(drives.begin(), drives.end(), [&pin](const auto& d) {
        return d.second.drive.mountPoint == pin.mountPoint && d.second.state != VolumeState::NotMounted;
      });
      if (there == drives.end()) {
        machine.drives.AddAwayDrive(pin.letter, pin.mountPoint);
      } else if (there->first != pin.letter) {
        VolumeAnswer moved = there->second;
        moved.drive.letter = pin.letter;
        moved.drive.pinned = true;
        drives.erase(there);
        drives[pin.letter] = moved;
      }
    }
  };
}

// E=/point:80 pins a letter to a point whatever is mounted there now, so that a list can be made before its
// volumes are mounted; the letter must be free of another pin, and every other rule of --set stands.
TEST(SetList, PinsALetterToAPointWhateverIsMountedThere) {
  const std::string kBefore = PaddedRecord("C95F50");
  const std::string kLong = "/" + std::string(1100, 'x');
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string record;
    std::string pins;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"G=/data:80"}, 0, PaddedRecord("G80"), "G=/data", ""},
      {{"e=/data/:70", "C:90"}, 0, PaddedRecord("C90E70"), "E=/data", ""},
      // Mounted now: pinned there, as a save from setup would pin it.
      {{"G=/srv:80"}, 0, PaddedRecord("G80"), "G=/srv", ""},
      {{"F=/mnt/f:60", "G=/data:70"}, 0, PaddedRecord("F60G70"), "F=/mnt/f G=/data", ""},
      {{"F=/elsewhere:60"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: 'F=/elsewhere:60': F: is pinned to /mnt/f already; nothing saved\n"},
      {{"G=/mnt/f:80", "F:60"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: 'G=/mnt/f': /mnt/f is pinned to F already; nothing saved\n"},
      {{"G=/data:80", "H=/data:70"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: 'H=/data:70': /data is pinned to G already; nothing saved\n"},
      {{"G=/data:80", "/data:70"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: '/data:70': G: is in the list already; nothing saved\n"},
      {{"G=/data:80", "g:70"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: 'g:70': G: is in the list already; nothing saved\n"},
      {{"C=/data:80"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: 'C=/data:80': C: only D to Z can be pinned to a point; nothing saved\n"},
      {{"G=data:80"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: 'G=data:80': give the mount point as an absolute path; nothing saved\n"},
      {{"G=/:80"}, 2, kBefore, "F=/mnt/f", "BRIMWARN: --set: 'G=/:80': / is always C:; nothing saved\n"},
      {{"G=" + kLong + ":80"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: 'G=" + kLong + ":80': the mount point is longer than a pin can keep; nothing saved\n"},
      {{"G=/data:9"}, 2, kBefore, "F=/mnt/f",
       "BRIMWARN: --set: 'G=/data:9': the flag value must be from 10 to 99; nothing saved\n"},
  };
  for (const Case& c : cases) {
    WholeRun run;
    ListMachine(run);
    MapFollowsPins(run.machine);
    std::vector<std::string> arguments = {"--set"};
    arguments.insert(arguments.end(), c.words.begin(), c.words.end());
    run.machine.console.arguments = arguments;
    const std::string shown = c.words.front().substr(0, 20);
    EXPECT_EQ(run.Run(), c.status) << shown;
    EXPECT_EQ(StoredRecord(run.machine), c.record) << shown;
    EXPECT_EQ(PinsOnFile(run.machine), c.pins) << shown;
    EXPECT_EQ(run.machine.console.errors, c.error) << shown;
    EXPECT_TRUE(testing::OutsideRecordUnchanged(run.machine)) << shown;
  }
}

// A list of C: alone whose pins' room still holds pins (of letters since removed): a check leaves that room unread,
// but a save compares it, so --set reads it and saves.
TEST(SetList, SavesOverAListOfCAloneWhoseRoomHoldsPins) {
  WholeRun run("--set D:80");
  ListMachine(run);
  InstallExe(run.machine, PaddedRecord("C95"));
  PutPinArea(run.machine, EncodePins(std::vector<LetterPin>{{.letter = 'F', .mountPoint = "/mnt/f"}}));
  EXPECT_EQ(run.Run(), 0) << run.machine.console.errors;
  EXPECT_EQ(StoredRecord(run.machine), PaddedRecord("D80"));
  EXPECT_EQ(PinsOnFile(run.machine), "D=/srv");
}

// What --set says when the save cannot be made: the file's path and why, status 1, the file as it was.
TEST(SetList, ASaveThatCannotBeMadeSaysWhyAndNamesTheFile) {
  {
    WholeRun run("--set D:80");
    ListMachine(run);
    run.machine.memoryFiles.entries[kExeName].readOnly = true;
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.machine.console.errors, "BRIMWARN: BRIMWARN.EXE: Permission denied\n");
    EXPECT_EQ(StoredRecord(run.machine), PaddedRecord("C95F50"));
  }
  {
    // Another save between this run's read and its own: not overwritten unseen.
    WholeRun run("--set D:80");
    ListMachine(run);
    run.machine.memoryFiles.onLock = [&run] {
      auto& bytes = run.machine.memoryFiles.entries[kExeName].bytes;
      bytes[static_cast<std::size_t>(SettingsOffset) + 1] = '7';  // C75 now
    };
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.machine.console.errors, "BRIMWARN: BRIMWARN.EXE: changed by another save meanwhile; nothing saved\n");
    EXPECT_EQ(StoredRecord(run.machine), PaddedRecord("C75F50"));
  }
  for (const char* tail : {"--set D:80", "--list"}) {
    for (const bool present : {false, true}) {
      WholeRun run(tail);
      // A file of that name that is no BRIMWARN program, or none at all.
      if (present) run.machine.memoryFiles.entries[kExeName].bytes = {'t', 'e', 'x', 't'};
      EXPECT_EQ(run.Run(), 1) << tail;
      EXPECT_EQ(run.machine.console.errors, present ? "BRIMWARN: BRIMWARN.EXE: not a sound BRIMWARN program\n"
                                                    : "BRIMWARN: BRIMWARN.EXE: No such file or directory\n")
          << tail;
      EXPECT_EQ(run.machine.console.output, "") << tail;
    }
  }
}

// Each cause of a failed save, said by --set with the file it is about and what to do; the record stays.
TEST(SetList, EachCauseOfAFailedSaveIsSaid) {
  struct Case {
    FileFault fault;
    std::string error;
  };
  const std::vector<Case> cases = {
      {FileFault::ReadOnly, "BRIMWARN: BRIMWARN.EXE: Permission denied\n"},
      {FileFault::ReadOnlyVolume, "BRIMWARN: BRIMWARN.EXE: Read-only file system; remount it read-write to save\n"},
      {FileFault::RootOnly,
       "BRIMWARN: BRIMWARN.EXE: only root can change this list: sudo brimwarn --set ...; nothing saved\n"},
  };
  for (const Case& c : cases) {
    WholeRun run("--set D:80");
    ListMachine(run);
    run.machine.memoryFiles.entries[kExeName].writeFault = c.fault;
    EXPECT_EQ(run.Run(), 1) << c.error;
    EXPECT_EQ(run.machine.console.errors, c.error);
    EXPECT_EQ(StoredRecord(run.machine), PaddedRecord("C95F50"));
  }
}

// A file that is there but will not open is said as such, by --list, --set and /N, naming it.
TEST(SetList, AFileThatWillNotOpenIsSaidAsSuch) {
  for (const char* tail : {"--set D:80", "--list", "/N"}) {
    WholeRun run(tail);
    ListMachine(run);
    run.machine.memoryFiles.entries[kExeName].unreadable = true;
    const bool plugin = std::string(tail) == "/N";
    EXPECT_EQ(run.Run(), plugin ? 3 : 1) << tail;
    EXPECT_EQ(plugin ? run.machine.console.output : run.machine.console.errors,
              plugin ? "BRIMWARN UNKNOWN - BRIMWARN.EXE cannot be opened for reading\n"
                     : "BRIMWARN: BRIMWARN.EXE: cannot be opened for reading\n")
        << tail;
  }
}

// What --set saved, --list reads back: as tab-separated lines and as JSON, outside text written safely.
TEST(ListAndSet, RoundTrip) {
  WholeRun run;
  ListMachine(run);
  run.machine.drives.drives['E'].drive.mountPoint = "/mnt/\"e\"\\\x1b";
  run.machine.console.arguments = std::vector<std::string>{"--set", "E:90", "/srv:80", "C:70", "F:20"};
  ASSERT_EQ(run.Run(), 0);

  run.machine.console.arguments = std::vector<std::string>{"--list"};
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.machine.console.output, "C\t70\t/\nD\t80\t/srv\nE\t90\t/mnt/\"e\"\\134\\033\nF\t20\t/mnt/f\n");

  run.machine.console.output.clear();
  run.machine.console.arguments = std::vector<std::string>{"--list", "--json"};
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.machine.console.output,
            "{\"drives\":[{\"letter\":\"C\",\"flagValue\":70,\"mountPoint\":\"/\"},"
            "{\"letter\":\"D\",\"flagValue\":80,\"mountPoint\":\"/srv\"},"
            "{\"letter\":\"E\",\"flagValue\":90,\"mountPoint\":\"/mnt/\\\"e\\\"\\\\\\u001b\","
            "\"mountPointShown\":\"/mnt/\\\"e\\\"\\\\134\\\\033\"},"
            "{\"letter\":\"F\",\"flagValue\":20,\"mountPoint\":\"/mnt/f\"}]}\n");
  EXPECT_EQ(run.machine.console.errors, "");

  // A letter without a pin (a file saved before pins) has an empty field, and null in JSON.
  WholeRun old;
  InstallExe(old.machine, PaddedRecord("C95D80"));
  old.machine.console.arguments = std::vector<std::string>{"--list"};
  EXPECT_EQ(old.Run(), 0);
  EXPECT_EQ(old.machine.console.output, "C\t95\t/\nD\t80\t\n");
}

// Each letter of the map: the program's own figures (total = used + available) beside df's (size with root's
// reserve, used, available), whether the list watches it and at which value, inodes, device and mount source.
TEST(DriveMapJson, EveryLetterWithItsStateAndFigures) {
  WholeRun run("/? --json");
  ListMachine(run);
  VolumeAnswer& c = run.machine.drives.drives['C'];
  c.figures = VolumeFigures{.blockSize = 4096, .totalBlocks = 250, .freeBlocks = 125, .totalInodes = 200,
                            .freeInodes = 150, .sizeBlocks = 262};
  c.drive.device = {.major = 259, .minor = 2};
  c.drive.source = "/dev/nvme0n1p2";
  run.machine.drives.AddUnansweredDrive('G');
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.machine.console.output,
            "{\"drives\":["
            "{\"letter\":\"C\",\"current\":true,\"mountPoint\":\"/\",\"fileSystem\":\"ext4\",\"pinned\":false,"
            "\"state\":\"measured\",\"total\":1024000,\"free\":512000,\"usedPercent\":50,\"inodesUsedPercent\":25,"
            "\"watched\":true,\"flagValue\":95,\"size\":1073152,\"used\":512000,\"available\":512000,"
            "\"inodes\":{\"total\":200,\"free\":150},\"device\":\"259:2\",\"source\":\"/dev/nvme0n1p2\"},"
            "{\"letter\":\"D\",\"current\":false,\"mountPoint\":\"/srv\",\"fileSystem\":\"xfs\",\"pinned\":false,"
            "\"state\":\"measured\",\"total\":1000,\"free\":500,\"usedPercent\":50,\"inodesUsedPercent\":null,"
            "\"watched\":false,\"flagValue\":null,\"size\":1000,\"used\":500,\"available\":500,"
            "\"inodes\":{\"total\":0,\"free\":0},\"device\":\"0:0\",\"source\":\"\"},"
            "{\"letter\":\"E\",\"current\":false,\"mountPoint\":\"/mnt/e\",\"fileSystem\":\"ext4\",\"pinned\":false,"
            "\"state\":\"measured\",\"total\":1000,\"free\":500,\"usedPercent\":50,\"inodesUsedPercent\":null,"
            "\"watched\":false,\"flagValue\":null,\"size\":1000,\"used\":500,\"available\":500,"
            "\"inodes\":{\"total\":0,\"free\":0},\"device\":\"0:0\",\"source\":\"\"},"
            "{\"letter\":\"F\",\"current\":false,\"mountPoint\":\"/mnt/f\",\"fileSystem\":null,\"pinned\":true,"
            "\"state\":\"not-mounted\",\"total\":null,\"free\":null,\"usedPercent\":null,\"inodesUsedPercent\":null,"
            "\"watched\":true,\"flagValue\":50,\"size\":null,\"used\":null,\"available\":null,"
            "\"inodes\":null,\"device\":null,\"source\":null},"
            "{\"letter\":\"G\",\"current\":false,\"mountPoint\":\"/fake/G\",\"fileSystem\":\"fakefs\",\"pinned\":false,"
            "\"state\":\"no-answer\",\"total\":null,\"free\":null,\"usedPercent\":null,\"inodesUsedPercent\":null,"
            "\"watched\":false,\"flagValue\":null,\"size\":null,\"used\":null,\"available\":null,"
            "\"inodes\":null,\"device\":\"8:6\",\"source\":\"fake:G\"}"
            "]}\n");
  EXPECT_EQ(run.machine.console.events, std::vector<std::string>{"end"});
}

// Outside text in JSON is the real text once parsed, and safe on a terminal as it stands: every steering character
// a \u escape, the screen's form beside it where that differs, and a name that is not UTF-8 byte for byte.
TEST(DriveMapJson, OutsideTextIsTheRealTextAndSafeOnATerminal) {
  struct Case {
    std::string mountPoint;
    const char* members;  // as /? --json writes them
    Charset charset = Charset::Utf8;
  };
  const std::vector<Case> cases = {
      {"/mnt/a b", R"("mountPoint":"/mnt/a b")"},
      {"/mnt/q\"b\\s", R"("mountPoint":"/mnt/q\"b\\s","mountPointShown":"/mnt/q\"b\\134s")"},
      {"/mnt/two\nlines\x1b[2J\x7f", R"("mountPoint":"/mnt/two\u000alines\u001b[2J\u007f",)"
                                     R"("mountPointShown":"/mnt/two\\012lines\\033[2J\\177")"},
      // C1 (U+0085), a right-to-left override, a zero-width space and a byte order mark.
      {"/mnt/\xc2\x85\xe2\x80\xae" "x\xe2\x80\x8b\xef\xbb\xbf",
       R"("mountPoint":"/mnt/\u0085\u202ex\u200b\ufeff",)"
       R"("mountPointShown":"/mnt/\\302\\205\\342\\200\\256x\\342\\200\\213\\357\\273\\277")"},
      {"/mnt/caf\xc3\xa9 \xf0\x9f\x98\x80", "\"mountPoint\":\"/mnt/caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      // Beyond ASCII for a console that is not UTF-8: escapes, a surrogate pair beyond the basic plane.
      {"/mnt/caf\xc3\xa9 \xf0\x9f\x98\x80", R"("mountPoint":"/mnt/caf\u00e9 \ud83d\ude00",)"
                                            R"("mountPointShown":"/mnt/caf\\303\\251 \\360\\237\\230\\200")",
       Charset::Ascii},
      // Not UTF-8: every byte one \u00XX escape, flagged so.
      {"/mnt/l\xe9",
       R"("mountPoint":"\u002f\u006d\u006e\u0074\u002f\u006c\u00e9","mountPointShown":"/mnt/l\\351",)"
       R"("mountPointIsBytes":true)"},
  };
  for (const Case& c : cases) {
    WholeRun run("/? --json");
    run.machine.console.charset = c.charset;
    run.machine.drives.AddDrive('D', 1000, 500);
    run.machine.drives.drives['D'].drive.mountPoint = c.mountPoint;
    EXPECT_EQ(run.Run(), 0);
    const std::string& out = run.machine.console.output;
    EXPECT_NE(out.find(std::string("{\"letter\":\"D\",\"current\":false,") + c.members + ",\"fileSystem\":"),
              std::string::npos)
        << c.members << "\nin " << out;
    for (const char byte : out) {
      const auto u = static_cast<unsigned char>(byte);
      EXPECT_TRUE(byte == '\n' || (u >= 32 && u != 127)) << "control byte " << int(u) << " in:\n" << out;
      if (c.charset == Charset::Ascii) {
        EXPECT_LT(u, 0x80) << out;
      }
    }
  }
}

// --list --json gives the pinned points by the same rule.
TEST(ListAndSet, ListJsonGivesThePinnedPointAsItIs) {
  WholeRun run("--list --json");
  InstallExe(run.machine, PaddedRecord("C95D80E70"));
  PutPinArea(run.machine, EncodePins(std::vector<LetterPin>{{.letter = 'D', .mountPoint = "/srv/a\nb"},
                                                            {.letter = 'E', .mountPoint = "/srv/\xff"}}));
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.machine.console.output,
            R"({"drives":[{"letter":"C","flagValue":95,"mountPoint":"/"},)"
            R"({"letter":"D","flagValue":80,"mountPoint":"/srv/a\u000ab","mountPointShown":"/srv/a\\012b"},)"
            R"({"letter":"E","flagValue":70,"mountPoint":"\u002f\u0073\u0072\u0076\u002f\u00ff",)"
            R"("mountPointShown":"/srv/\\377","mountPointIsBytes":true}]})"
            "\n");
}

}  // namespace
}  // namespace brim
