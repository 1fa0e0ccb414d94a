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
// A fixed now makes the times in the state exact, so they can be compared without tolerance.
constexpr std::int64_t kNow = 1'800'000'000;

// A drive of the state file, seen ago seconds before now (a negative ago: ahead of now) at percent.
SeenDrive Seen(char letter, std::int16_t percent, std::int64_t ago, std::string mountPoint = "") {
  // Seen('D', 91, 8 * kHour) gives shownAt 1800000000 - 28800 = 1799971200. With no mount point
  // given it builds /fake/D, which has to equal the one the fake drive reports, or the drive would
  // count as another one.
  return SeenDrive{.letter = letter,
                   .mountPoint = mountPoint.empty() ? "/fake/" + std::string(1, letter) : mountPoint,
                   .percent = percent,
                   .shownAt = kNow - ago};
}

// One drive that is news is enough to show the warning: not in the state, fuller than when last
// seen, on another mount point, seen at least the given time ago, or stamped ahead of now. A
// warning shown and answered stamps all drives over their value with now, so D gets a new time
// even when only E is new. A quiet run keeps the old times and drops drives that are no longer
// over.
TEST(AgainAfter, AWarningSeenAndAnsweredIsShownAgainOnlyWhenItIsNews) {
  struct Case {
    const char* what;
    std::vector<std::pair<char, int>> used;            // the percentage used of each drive (flag values: D 90, E 90)
    std::optional<std::string> before = std::nullopt;  // the state file's text; nothing: none
    std::optional<SeenWarning> after = std::nullopt;   // the state as the run leaves it; nothing: as before
    bool shown = true;
    std::string tail = "--again-after=8h";
    bool foreign = false;     // the state file is another user's
    bool typedAhead = false;  // the key was typed before the warning was drawn
    bool person = true;
    bool writable = true;
    ScreenSize size = {};  // a terminal smaller than the page gets the warning in words
  };
  const auto text = [](const SeenWarning& seen) { return std::optional(SeenWarningText(seen)); };
  // The time limit is inclusive: 28799 seconds after the last showing stays quiet, 28800 shows it
  // again. Where shown is true but after is left out, the warning appears and the state must stay
  // as it was: a key typed ahead, nobody at the terminal, a file that cannot be written, or no
  // option.
  const std::vector<Case> cases = {
      {.what = "the first warning", .used = {{'D', 91}}, .after = SeenWarning{Seen('D', 91, 0)}},
      {.what = "the same again just within the time",
       .used = {{'D', 91}},
       .before = text({Seen('D', 91, 8 * kHour - 1)}),
       .shown = false},
      {.what = "the same again once the time is over",
       .used = {{'D', 91}},
       .before = text({Seen('D', 91, 8 * kHour)}),
       .after = SeenWarning{Seen('D', 91, 0)}},
      {.what = "a drive grown by one point",
       .used = {{'D', 92}},
       .before = text({Seen('D', 91, kHour)}),
       .after = SeenWarning{Seen('D', 92, 0)}},
      {.what = "a drive shrunk by one point",
       .used = {{'D', 91}},
       .before = text({Seen('D', 92, kHour)}),
       .shown = false},
      {.what = "a new drive over its value",
       .used = {{'D', 91}, {'E', 95}},
       .before = text({Seen('D', 91, kHour)}),
       .after = SeenWarning{Seen('D', 91, 0), Seen('E', 95, 0)}},
      {.what = "the letter now stands for another mount point",
       .used = {{'D', 91}},
       .before = text({Seen('D', 91, kHour, "/mnt/old")}),
       .after = SeenWarning{Seen('D', 91, 0)}},
      {.what = "a malformed state file",
       .used = {{'D', 91}},
       .before = "BRIMWARN warned 1\nD 91 17999",
       .after = SeenWarning{Seen('D', 91, 0)}},
      {.what = "another user's state file",
       .used = {{'D', 91}},
       .before = text({Seen('D', 91, kHour)}),
       .after = SeenWarning{Seen('D', 91, 0)},
       .foreign = true},
      {.what = "a time ahead of now: the clock was set back",
       .used = {{'D', 91}},
       .before = text({Seen('D', 91, -kHour)}),
       .after = SeenWarning{Seen('D', 91, 0)}},
      {.what = "a drive no longer over is forgotten",
       .used = {{'D', 91}, {'E', 50}},
       .before = text({Seen('D', 91, kHour), Seen('E', 95, kHour)}),
       .after = SeenWarning{Seen('D', 91, kHour)},
       .shown = false},
      {.what = "a key typed ahead is no answer", .used = {{'D', 91}}, .typedAhead = true},
      {.what = "the warning in words on a small terminal",
       .used = {{'D', 91}},
       .after = SeenWarning{Seen('D', 91, 0)},
       .size = {20, 60}},
      {.what = "the same again in words",
       .used = {{'D', 91}},
       .before = text({Seen('D', 91, kHour)}),
       .shown = false,
       .size = {20, 60}},
      {.what = "nobody at a terminal", .used = {{'D', 91}}, .person = false},
      {.what = "a state file that cannot be written",
       .used = {{'D', 91}},
       .before = text({Seen('D', 91, 9 * kHour)}),
       .writable = false},
      {.what = "a day's time",
       .used = {{'D', 91}},
       .before = text({Seen('D', 91, 23 * kHour)}),
       .shown = false,
       .tail = "--again-after=1d"},
      {.what = "without the option", .used = {{'D', 91}}, .before = text({Seen('D', 91, kHour)}), .tail = ""},
      {.what = "nothing over its value",
       .used = {{'D', 50}},
       .before = text({Seen('D', 91, 9 * kHour)}),
       .shown = false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WholeRun run(c.tail);
    fake::FakeMachine& machine = run.machine;
    InstallExe(machine, "C95D90E90-00-00-00-00-00-00-00");
    bool anyOver = false;
    for (const auto& [letter, percent] : c.used) {
      // For 91 percent, 915 of 1000 bytes are used and 85 are free; the share of 91.5 must still
      // be kept as 91. A percent of 100 would make the free count negative before the cast, so the
      // cases have to stay below it.
      machine.drives.AddDrive(letter, 1000, static_cast<std::uint64_t>(1000 - (percent * 10 + 5)));
      // The 90 repeats the value the installed record gives D and E, so the two must change
      // together; a case using C would need its 95 here.
      anyOver = anyOver || percent > 90;
    }
    fake::FakeWarningState& state = machine.warningState;
    state.now = kNow;
    state.file = c.before;
    state.foreign = c.foreign;
    state.writable = c.writable;
    machine.console.person = c.person;
    machine.console.size = c.size;
    machine.console.keysTypedAhead = c.typedAhead ? 1 : 0;
    // One key waits in each run, so whether it is gone afterwards tells whether a warning took it.
    machine.console.keys = {"x"};

    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(machine.console.bells, c.shown ? 1 : 0);
    EXPECT_EQ(machine.console.keys.empty(), c.shown) << "the key is taken only by a warning shown";
    if (!c.shown) {
      EXPECT_EQ(machine.console.events, std::vector<std::string>{"end"}) << "nothing drawn";
    }
    // The && binds tighter than the ?:, so one read is expected only with the option given and a
    // drive over its value.
    EXPECT_EQ(state.reads, !c.tail.empty() && anyOver ? 1 : 0) << "read only when a drive is over its value";
    if (c.after) {
      ASSERT_TRUE(state.file.has_value());
      EXPECT_EQ(ParseSeenWarning(*state.file), c.after);
    } else {
      EXPECT_EQ(state.file, c.before) << "the state as it was";
      // An unchanged text could also come from writing the same text again, so the record of
      // writes must be empty too. The case whose file cannot be written is exempt from this check.
      if (c.writable) {
        EXPECT_EQ(state.writes, std::vector<std::string>{});
      }
    }
    EXPECT_EQ(machine.console.errors, "") << "the state file is never spoken of";
  }
}

}  // namespace
}  // namespace brim
