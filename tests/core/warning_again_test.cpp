// The warning state's text: what SeenWarningText writes reads back as the same drives, whatever bytes a mount point
// holds, and a text it does not write reads as no state at all.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/WarningAgain.h"

namespace brim {
namespace {

TEST(WarningStateText, EveryMountPointReadsBackAsItWasKept) {
  const SeenWarning seen = {
      SeenDrive{.letter = 'D', .mountPoint = "/srv/data", .percent = 91, .shownAt = 1'800'000'000},
      SeenDrive{.letter = 'E', .mountPoint = "/media/my disk\tnew\nline", .percent = 100, .shownAt = 0},
      SeenDrive{.letter = 'Z',
                .mountPoint = "/back\\slash/\x7f\x01\xff\xe9t\xc3\xa9",
                .percent = 9,
                .shownAt = 9'223'372'036'854'775'807},
  };
  const std::string text = SeenWarningText(seen);
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1), "BRIMWARN warned 1\nD 91 1800000000 /srv/data\n");
  EXPECT_EQ(text.find('\t'), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << "one line per drive: " << text;
  EXPECT_EQ(ParseSeenWarning(text), seen);
  EXPECT_EQ(ParseSeenWarning(SeenWarningText({})), SeenWarning{});
}

TEST(WarningStateText, ATextItDoesNotWriteIsNoState) {
  const std::vector<const char*> malformed = {
      "",
      "BRIMWARN warned 2\n",
      "brimwarn warned 1\n",
      "BRIMWARN warned 1\nD 91 1800000000 /srv",    // cut short
      "BRIMWARN warned 1\nd 91 1800000000 /srv\n",  // not a drive letter
      "BRIMWARN warned 1\nD -1 1800000000 /srv\n",
      "BRIMWARN warned 1\nD 32768 1800000000 /srv\n",
      "BRIMWARN warned 1\nD 91 9223372036854775808 /srv\n",
      "BRIMWARN warned 1\nD  91 1800000000 /srv\n",
      "BRIMWARN warned 1\nD 91 1800000000\n",
      "BRIMWARN warned 1\nD 91 1800000000 /my disk\n",  // a blank that was not escaped
      "BRIMWARN warned 1\nD 91 1800000000 /a\\0\n",     // an escape cut short
      "BRIMWARN warned 1\nD 91 1800000000 /a\\400\n",   // beyond a byte
      "BRIMWARN warned 1\nD 91 1800000000 /a\\x41\n",
      "BRIMWARN warned 1\nD 91 1800000000 /srv\n\n",
  };
  for (const char* text : malformed) EXPECT_EQ(ParseSeenWarning(text), std::nullopt) << text;
}

}  // namespace
}  // namespace brim
