// --largest on the fake machine: the test tree of tests/largest/tree.txt (hard links, a sparse file, a mount
// inside, a symbolic link that loops, an unreadable folder, a file gone between listing and asking) scanned and
// shown as text and JSON; the targets a run picks; what it says of a volume it cannot scan.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/LargestTree.h"
#include "core/Program.h"
#include "mainline/LargestRun.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/WholeRun.h"
#include "textout/LargestText.h"

namespace brim {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// The test tree on the fake scan, as tree.txt gives it: hard links share an inode, a sparse file counts the bytes
// written.
void BuildTestTree(fake::FakeFolderScan& scan) {
  std::ifstream table(std::string(BRIM_SOURCE_DIR) + "/tests/largest/tree.txt");
  ASSERT_TRUE(table) << "tests/largest/tree.txt";
  std::map<std::string, std::uint64_t> inodes;
  std::map<std::string, std::uint64_t> sizes;
  std::uint64_t nextInode = 100;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind, path;
    words >> kind >> path;
    if (kind == "folder") {
      scan.AddFolder(path);
    } else if (kind == "file") {
      std::uint64_t bytes = 0;
      words >> bytes;
      inodes[path] = ++nextInode;
      sizes[path] = bytes;
      scan.AddFile(path, bytes, inodes[path]);
    } else if (kind == "hardlink") {
      std::string target;
      words >> target;
      scan.AddFile(path, sizes.at(target), inodes.at(target));
    } else if (kind == "sparse") {
      std::uint64_t length = 0, bytes = 0;
      words >> length >> bytes;
      scan.AddFile(path, bytes);
    } else if (kind == "symlink") {
      scan.AddSymlink(path);
    } else if (kind == "mount") {
      scan.AddMount(path);
    } else if (kind == "unreadable") {
      scan.AddFolder(path, 4096, true);
    } else if (kind == "vanishing") {
      scan.AddVanishing(path);
    } else {
      FAIL() << "unknown kind in tree.txt: " << kind;
    }
  }
}

struct LargestRig {
  LargestRig() {
    machine.drives.drives.clear();
    machine.drives.AddDrive('C', 1000 * kMiB, 900 * kMiB);
    machine.drives.AddDrive('D', 1024 * kMiB, 1008 * kMiB);
    machine.folderScan.usedBytes = 16 * kMiB;
    machine.folderScan.volumeBytes = 1024 * kMiB;
    BuildTestTree(machine.folderScan);
  }
  TextOutput Run(LargestAsk ask, const std::optional<SettingsRecord>& settings = std::nullopt) {
    Machine view = machine.View();
    Program program(view);
    return LargestAnswer(program, ask, settings);
  }
  fake::FakeMachine machine;
};

TEST(LargestRun, TheTestTreeAsTextCountsWhatDuCountsAndShowsTheBiggestBranches) {
  LargestRig rig;
  const TextOutput answer = rig.Run({.target = "D:", .within = std::nullopt});
  EXPECT_EQ(answer.status, ExitStatus::Ok);
  EXPECT_EQ(answer.error, "");
  // The film once for its two names (under the name met first), the sparse file by its written block, nothing of the mount, the link's own
  // bytes without following it, the unreadable folder as it stands, the vanished file left out.
  EXPECT_EQ(answer.output,
            "D: /fake/D  used 16.0 MB of 1.0 GB, counted 12.3 MB, 3.7 MB in no file it could count\n"
            "  12.3 MB   77.1%  /fake/D  (1 unreadable)\n"
            "  12.0 MB   75.1%    /fake/D/media\n"
            "   8.0 MB   50.0%      /fake/D/media/film-again.mkv\n"
            "   4.0 MB   25.0%      /fake/D/media/song.ogg\n"
            "   4.0 KB    0.0%      /fake/D/media/old\n"
            " 308.0 KB    1.9%    /fake/D/docs\n"
            " 300.0 KB    1.8%      /fake/D/docs/report.pdf\n"
            "   4.0 KB    0.0%      /fake/D/docs/notes.txt\n"
            "   4.0 KB    0.0%    /fake/D/empty\n"
            "   4.0 KB    0.0%    /fake/D/loop\n"
            "      0 B    0.0%      /fake/D/loop/again\n"
            "   4.0 KB    0.0%    /fake/D/private  (1 unreadable)\n"
            "6 files and 7 folders counted, 1 could not be read (permission), 1 on other volumes passed over, in "
            "1.23 s\n");
  ASSERT_EQ(rig.machine.folderScan.requests.size(), 1U);
  EXPECT_EQ(rig.machine.folderScan.requests[0].path, "/fake/D");
}

TEST(LargestRun, BranchSizesOfTheTestTree) {
  LargestRig rig;
  const ScanOutcome outcome = rig.machine.folderScan.Scan({});
  ASSERT_TRUE(outcome.answer);
  const CountedTree tree(outcome.answer->folders);
  std::map<std::string, std::uint64_t> bytes;
  for (std::uint32_t i = 0; i < tree.Size(); ++i) bytes[tree.PathOf(i)] = tree.BranchBytes(i);
  const std::map<std::string, std::uint64_t> expected = {
      {"/fake/D", 4096 + 315392 + 12595200 + 4096 + 4096 + 4096},
      {"/fake/D/docs", 4096 + 307200 + 4096},
      {"/fake/D/media", 4096 + 8388608 + 4194304 + 4096 + 4096},
      {"/fake/D/media/old", 4096},
      {"/fake/D/loop", 4096},
      {"/fake/D/private", 4096},
      {"/fake/D/empty", 4096},
  };
  EXPECT_EQ(bytes, expected);
}

TEST(LargestRun, JsonHoldsTheWholeTreeToTheDepthShownWithRealPaths) {
  LargestRig rig;
  const TextOutput answer = rig.Run({.target = "D:", .top = 5, .within = std::nullopt, .json = true});
  EXPECT_EQ(answer.status, ExitStatus::Ok);
  const std::string& json = answer.output;
  EXPECT_EQ(json.rfind("{\"scans\":[{\"letter\":\"D\",\"mountPoint\":\"/fake/D\",\"path\":\"/fake/D\",", 0), 0U)
      << json;
  EXPECT_NE(json.find("\"countedBytes\":12926976,\"notInFilesBytes\":3850240,\"partial\":false,\"stoppedBy\":null"),
            std::string::npos)
      << json;
  // Five lines show the root, media and docs with their largest files: folders one level down are the deepest
  // shown, so the tree holds every folder of that level (empty, which the text leaves out, too) and none below.
  EXPECT_NE(
      json.find("{\"path\":\"/fake/D/media\",\"bytes\":12595200,\"ownBytes\":12591104,\"files\":3,"
                "\"folders\":2,\"unreadable\":0,\"largestFiles\":[{\"name\":\"film-again.mkv\",\"bytes\":8388608},"
                "{\"name\":\"song.ogg\",\"bytes\":4194304}]}"),
      std::string::npos)
      << json;
  EXPECT_EQ(json.find("media/old"), std::string::npos);
  EXPECT_NE(json.find("{\"path\":\"/fake/D/empty\",\"bytes\":4096,"), std::string::npos);
  EXPECT_EQ(json.substr(json.size() - 4), "}]}\n");
}

// Names from the disk reach the terminal escaped, and JSON as the real bytes (with the escaped form beside them),
// as every outside text does.
TEST(LargestRun, NamesAreEscapedInTheTextAndRealInJson) {
  LargestRig rig;
  rig.machine.folderScan.AddFolder("bad\x1b[2Jname");
  rig.machine.folderScan.AddFile("bad\x1b[2Jname/caf\xe9", 64 * kMiB);
  const TextOutput text = rig.Run({.target = "D:", .within = std::nullopt});
  EXPECT_NE(text.output.find("    /fake/D/bad\\033[2Jname\n"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("      /fake/D/bad\\033[2Jname/caf\\351\n"), std::string::npos) << text.output;
  EXPECT_EQ(text.output.find('\x1b'), std::string::npos);
  const TextOutput json = rig.Run({.target = "D:", .within = std::nullopt, .json = true});
  EXPECT_NE(json.output.find("{\"path\":\"/fake/D/bad\\u001b[2Jname\",\"pathShown\":\"/fake/D/bad\\\\033[2Jname\","),
            std::string::npos)
      << json.output;
  EXPECT_NE(json.output.find("{\"name\":\"\\u0063\\u0061\\u0066\\u00e9\",\"nameShown\":\"caf\\\\351\",\"nameIsBytes\":true,"
                             "\"bytes\":67108864}"),
            std::string::npos)
      << json.output;
}

TEST(LargestRun, AStoppedScanIsMarkedPartialAndSaysNothingOfTheRest) {
  struct Case {
    bool byUser;
    const char* words;
  };
  for (const Case& c : {Case{true, "PARTIAL: stopped by Ctrl-C"}, Case{false, "PARTIAL: stopped at the time limit"}}) {
    LargestRig rig;
    rig.machine.folderScan.stopAfterFolders = 2;
    rig.machine.folderScan.stopByUser = c.byUser;
    const TextOutput answer = rig.Run({.target = "D:", .within = std::chrono::seconds(60)});
    EXPECT_EQ(answer.status, ExitStatus::Ok);
    const std::string first = answer.output.substr(0, answer.output.find('\n'));
    EXPECT_EQ(first, "D: /fake/D  used 16.0 MB of 1.0 GB, counted 8.0 KB; " + std::string(c.words));
    EXPECT_NE(answer.output.find("in 1.23 s; " + std::string(c.words) + "\n"), std::string::npos) << answer.output;
    EXPECT_EQ(rig.machine.folderScan.requests.at(0).within, std::chrono::milliseconds(60000));
  }
}

TEST(LargestRun, WhatItSaysOfATargetItCannotScan) {
  struct Case {
    const char* target;
    std::optional<ScanFault> fault;
    std::string error;
    ExitStatus status;
  };
  const std::vector<Case> cases = {
      {"Q:", std::nullopt, "BRIMWARN: --largest: Q: names no volume\n", ExitStatus::Refused},
      {"d:", ScanFault::NoAnswer, "BRIMWARN: --largest: /fake/D: the volume did not answer in time; not scanned\n",
       ExitStatus::Failed},
      {"/srv/x", ScanFault::NoSuchFolder,
       "BRIMWARN: --largest: /srv/x: no such folder (symbolic links are not followed)\n", ExitStatus::Failed},
      {"/srv/\x1b[2Jx", ScanFault::NotPermitted, "BRIMWARN: --largest: /srv/\\033[2Jx: Permission denied\n",
       ExitStatus::Failed},
  };
  for (const Case& c : cases) {
    LargestRig rig;
    if (c.fault) rig.machine.folderScan.answer = ScanOutcome::Fault(*c.fault);
    const TextOutput answer = rig.Run({.target = c.target, .within = std::nullopt});
    EXPECT_EQ(answer.output, "") << c.target;
    EXPECT_EQ(answer.error, c.error) << c.target;
    EXPECT_EQ(answer.status, c.status) << c.target;
  }
}

TEST(LargestRun, WithoutATargetTheWatchedDrivesOverTheirValueElseTheCurrentDrive) {
  struct Case {
    const char* record;
    std::vector<std::string> scanned;
  };
  // C: is 10 % used, D: 1.5 %, E: 60 %.
  const std::vector<Case> cases = {
      {"C05D01E50", {"/fake/C", "/fake/E"}}, {"C95D90E90", {"/fake/D"}},  // none over: the current drive
  };
  for (const Case& c : cases) {
    LargestRig rig;
    rig.machine.drives.AddDrive('E', 100 * kMiB, 40 * kMiB);
    rig.machine.drives.current = 3;  // D:
    const std::optional<SettingsRecord> settings = SettingsRecord::Parse(testing::PaddedRecord(c.record), "");
    ASSERT_TRUE(settings);
    (void)rig.Run({}, settings);
    std::vector<std::string> scanned;
    for (const ScanRequest& request : rig.machine.folderScan.requests) scanned.push_back(request.path);
    EXPECT_EQ(scanned, c.scanned) << c.record;
  }
}

// The report written as text (cron's mail) ends with the command for each flagged drive; on a terminal, and when
// nothing is flagged, nothing is added.
TEST(LargestRun, TheReportAsTextNamesTheCommandForEachFlaggedDrive) {
  struct Case {
    bool person;
    const char* record;
    std::string added;
  };
  const std::vector<Case> cases = {
      {false, "C05D01E50", "\nWhat fills C:  brimwarn --largest C:\nWhat fills E:  brimwarn --largest E:\n"},
      {false, "C95D90E90", ""},
      {true, "C05D01E50", ""},
  };
  for (const Case& c : cases) {
    testing::WholeRun run;
    fake::FakeMachine& machine = run.machine;
    machine.drives.drives.clear();
    machine.drives.AddDrive('C', 1000 * kMiB, 900 * kMiB);
    machine.drives.AddDrive('D', 1024 * kMiB, 1008 * kMiB);
    machine.drives.AddDrive('E', 100 * kMiB, 40 * kMiB);
    machine.console.person = c.person;
    machine.console.programName = "brimwarn";
    testing::InstallExe(machine, testing::PaddedRecord(c.record));
    testing::QueueKeys(machine, {"\r"});
    EXPECT_EQ(run.Run(), 0) << c.record;
    EXPECT_EQ(machine.console.output, c.added) << c.record << (c.person ? " on a terminal" : "");
  }
}

}  // namespace
}  // namespace brim
