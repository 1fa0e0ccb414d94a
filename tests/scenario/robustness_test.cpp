// Random command tails and random records through the whole program on the fake machine. The rounds can be
// raised for a longer run: BRIM_ROBUSTNESS_ROUNDS=100000 tests/tests_scenario --gtest_filter='Robustness*'
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ProgramFile.h"

#include "platform/fake/FakeMachine.h"
#include "tests/support/WholeRun.h"

namespace brim {
namespace {

using testing::InstallExe;
using testing::OutsideRecordUnchanged;
using testing::QueueKeys;
using testing::StoredRecord;
using testing::WholeRun;

int Rounds(int fallback) {
  const char* text = std::getenv("BRIM_ROBUSTNESS_ROUNDS");
  return text ? std::max(1, std::atoi(text)) : fallback;
}

// Keys that can reach every screen: Enter, Esc, the cursor keys, letters, digits, Y and N.
std::string RandomKey(std::mt19937& rng) {
  static const std::vector<std::string> keys = {
      "\r", "\x1B", testing::kUp, testing::kDown, testing::kLeft, testing::kRight,
      testing::kHome, testing::kEnd, "c", "D", "e", "y", "Y", "n", "1", "5", "9", "0", " "};
  return keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(rng)];
}

bool ShowsMissingExeScreen(const fake::FakeMachine& machine) {
  return machine.Text(10, 20, 58) == "BRIMWARN  has  detected a  major error.";
}

TEST(Robustness, RandomCommandTails) {
  std::mt19937 rng(20261222);
  const std::string alphabet = "/SUCMsucm? ?/xX1-";
  for (int round = 0; round < Rounds(3000); ++round) {
    std::string tail;
    const int length = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < length; ++i)
      tail += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    SCOPED_TRACE("tail '" + tail + "'");
    WholeRun run(tail);
    fake::FakeMachine& machine = run.machine;
    InstallExe(machine, "C00D99-00-00-00-00-00-00-00-00");  // C always flagged, D never
    machine.drives.AddDrive('D', 1000, 999);
    QueueKeys(machine, 40, [&] { return RandomKey(rng); });
    const std::optional<int> status = run.Run();  // nothing when the keys ran out first
    // A word that starts with '-' is an option, and none this alphabet can make is known: refused, nothing runs.
    // "--" ends the options, and what follows it is neither an option nor a switch.
    bool refused = false;
    std::string beforeEnd;
    for (const std::string& word : fake::WordsOf(tail)) {
      if (word == "--") break;
      refused = refused || word.front() == '-';
      beforeEnd += word + " ";
    }
    if (refused) {
      EXPECT_EQ(status, 2);
      EXPECT_EQ(machine.console.output, "");
      EXPECT_EQ(machine.console.errors.rfind("BRIMWARN: unknown option '-", 0), 0u) << machine.console.errors;
      EXPECT_EQ(machine.console.events, std::vector<std::string>{"end"});
    } else if (status) {
      EXPECT_EQ(*status, 0);
    }
    if (!refused && beforeEnd.find("/?") != std::string::npos) {
      EXPECT_TRUE(status.has_value());
      EXPECT_NE(machine.console.output.find("BRIMWARN"), std::string::npos);
      EXPECT_EQ(machine.console.bells, 0);
    }
    const std::string record = StoredRecord(machine);
    for (std::size_t slot = 0; slot < 30; slot += 3) {
      const bool empty = record.compare(slot, 3, "-00") == 0;
      const bool filled = record[slot] >= 'A' && record[slot] <= 'Z' && std::isdigit(record[slot + 1]) &&
                          std::isdigit(record[slot + 2]);
      EXPECT_TRUE(empty || filled) << record;
    }
    EXPECT_TRUE(OutsideRecordUnchanged(machine));
  }
}

TEST(Robustness, RandomRecordsLoadOrAreRefusedAndAreNeverWrittenWhenRefused) {
  std::mt19937 rng(44486);
  // Mostly characters a record may hold, so that many records are sound and reach the check or setup.
  const std::string alphabet = "-0123456789ACDEZ-0059c\x01\xFF ";
  int refused = 0, setup = 0, checked = 0;
  for (int round = 0; round < Rounds(3000); ++round) {
    std::string record;
    for (int i = 0; i < 30; ++i) record += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    if (round % 3 == 0) record[0] = 'C', record[1] = '1', record[2] = '5';
    if (round % 5 == 0) record.replace(3, 3, "-00");
    SCOPED_TRACE("record '" + record + "'");
    WholeRun run(round % 2 ? "/S" : "");
    fake::FakeMachine& machine = run.machine;
    InstallExe(machine, record);
    Machine probe = machine.View();
    DosFiles& files = probe.files;
    const bool sound = OpenSettings(files, kExeName).has_value();
    machine.memoryFiles.calls.clear();

    QueueKeys(machine, 30, [&] { return RandomKey(rng); });
    run.Run();
    if (!sound) {
      ++refused;
      EXPECT_TRUE(ShowsMissingExeScreen(machine));
      EXPECT_EQ(StoredRecord(machine), record);
      for (const auto& call : machine.memoryFiles.calls) EXPECT_NE(call.rfind("write", 0), 0u) << call;
    } else if (run.ReachedSetup()) {
      ++setup;
    } else {
      ++checked;
    }
    EXPECT_TRUE(OutsideRecordUnchanged(machine));
  }
  // The alphabet reaches all three outcomes.
  EXPECT_GT(refused, 0);
  EXPECT_GT(setup, 0);
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace brim
