// --again-after on the fake machine, as whole login runs: which warnings are shown again, and what the state file
// keeps afterwards.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/WarningAgain.h"
#include "tests/support/WholeRun.h"

namespace brim {
namespace {

using brim::testing::InstallExe;
using brim::testing::WholeRun;

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kNow = 1'800'000'000;

// A drive of the state file, seen ago seconds before now (a negative ago: ahead of now) at percent.
SeenDrive Seen(char letter, std::int16_t percent, std::int64_t ago, std::string mountPoint = "") {
  return SeenDrive{.letter = letter,
                   .mountPoint = mountPoint.empty() ? "/fake/" + std::string(1, letter) : mountPoint,
                   .percent = percent,
                   .shownAt = kNow - ago};
}

TEST(AgainAfter, AWarningSeenAndAnsweredIsShownAgainOnlyWhenItIsNews) {
  struct Case {
    const char* what;
    std::vector<std::pair<char, int>> used;  // the percentage used of each drive (flag values: D 90, E 90)
    std::optional<std::string> before;       // the state file's text; nothing: none
    std::optional<SeenWarning> after;        // the state as the run leaves it; nothing: as before
    bool shown = true;
    std::string tail = "--again-after=8h";
    bool foreign = false;     // the state file is another user's
    bool typedAhead = false;  // the key was typed before the warning was drawn
    bool person = true;
    bool writable = true;
  };
  const auto text = [](const SeenWarning& seen) { return std::optional(SeenWarningText(seen)); };
  const std::vector<Case> cases = {
      {"the first warning", {{'D', 91}}, std::nullopt, SeenWarning{Seen('D', 91, 0)}},
      {"the same again just within the time", {{'D', 91}}, text({Seen('D', 91, 8 * kHour - 1)}), std::nullopt, false},
      {"the same again once the time is over", {{'D', 91}}, text({Seen('D', 91, 8 * kHour)}),
       SeenWarning{Seen('D', 91, 0)}},
      {"a drive grown by one point", {{'D', 92}}, text({Seen('D', 91, kHour)}), SeenWarning{Seen('D', 92, 0)}},
      {"a drive shrunk by one point", {{'D', 91}}, text({Seen('D', 92, kHour)}), std::nullopt, false},
      {"a new drive over its value", {{'D', 91}, {'E', 95}}, text({Seen('D', 91, kHour)}),
       SeenWarning{Seen('D', 91, 0), Seen('E', 95, 0)}},
      {"the letter now stands for another mount point", {{'D', 91}}, text({Seen('D', 91, kHour, "/mnt/old")}),
       SeenWarning{Seen('D', 91, 0)}},
      {"a malformed state file", {{'D', 91}}, "BRIMWARN warned 1\nD 91 17999", SeenWarning{Seen('D', 91, 0)}},
      {"another user's state file", {{'D', 91}}, text({Seen('D', 91, kHour)}), SeenWarning{Seen('D', 91, 0)}, true,
       "--again-after=8h", true},
      {"a time ahead of now: the clock was set back", {{'D', 91}}, text({Seen('D', 91, -kHour)}),
       SeenWarning{Seen('D', 91, 0)}},
      {"a drive no longer over is forgotten", {{'D', 91}, {'E', 50}},
       text({Seen('D', 91, kHour), Seen('E', 95, kHour)}), SeenWarning{Seen('D', 91, kHour)}, false},
      {"a key typed ahead is no answer", {{'D', 91}}, std::nullopt, std::nullopt, true, "--again-after=8h", false,
       true},
      {"nobody at a terminal", {{'D', 91}}, std::nullopt, std::nullopt, true, "--again-after=8h", false, false, false},
      {"a state file that cannot be written", {{'D', 91}}, text({Seen('D', 91, 9 * kHour)}), std::nullopt, true,
       "--again-after=8h", false, false, true, false},
      {"a day's time", {{'D', 91}}, text({Seen('D', 91, 23 * kHour)}), std::nullopt, false, "--again-after=1d"},
      {"without the option", {{'D', 91}}, text({Seen('D', 91, kHour)}), std::nullopt, true, ""},
      {"nothing over its value", {{'D', 50}}, text({Seen('D', 91, 9 * kHour)}), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WholeRun run(c.tail);
    fake::FakeMachine& machine = run.machine;
    InstallExe(machine, "C95D90E90-00-00-00-00-00-00-00");
    bool anyOver = false;
    for (const auto& [letter, percent] : c.used) {
      machine.drives.AddDrive(letter, 1000, static_cast<std::uint64_t>(1000 - (percent * 10 + 5)));
      anyOver = anyOver || percent > 90;
    }
    fake::FakeWarningState& state = machine.warningState;
    state.now = kNow;
    state.file = c.before;
    state.foreign = c.foreign;
    state.writable = c.writable;
    machine.console.person = c.person;
    machine.console.keysTypedAhead = c.typedAhead ? 1 : 0;
    machine.console.keys = {"x"};

    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(machine.console.bells, c.shown ? 1 : 0);
    EXPECT_EQ(machine.console.keys.empty(), c.shown) << "the key is taken only by a warning shown";
    if (!c.shown) {
      EXPECT_EQ(machine.console.events, std::vector<std::string>{"end"}) << "nothing drawn";
    }
    EXPECT_EQ(state.reads, !c.tail.empty() && anyOver ? 1 : 0) << "read only when a drive is over its value";
    if (c.after) {
      ASSERT_TRUE(state.file.has_value());
      EXPECT_EQ(ParseSeenWarning(*state.file), c.after);
    } else {
      EXPECT_EQ(state.file, c.before) << "the state as it was";
      if (c.writable) {
        EXPECT_EQ(state.writes, std::vector<std::string>{});
      }
    }
    EXPECT_EQ(machine.console.errors, "") << "the state file is never spoken of";
  }
}

}  // namespace
}  // namespace brim
