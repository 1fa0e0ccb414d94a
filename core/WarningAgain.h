#pragma once
// --again-after: a warning this user has seen and answered is not shown again within that time, unless a drive is
// newly over its value or has grown by a point since. What was shown is kept per letter and mount point, in the
// text of a small state file that this file reads and writes.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/UsageCheck.h"

namespace brim {

// A drive of a warning that the user has seen: the letter and the mount point it stood for, its used share then
// and when it was shown.
struct SeenDrive {
  char letter = 'C';
  std::string mountPoint;
  std::int16_t percent = 0;
  std::int64_t shownAt = 0;  // seconds since 1970
  bool operator==(const SeenDrive&) const = default;
};
using SeenWarning = std::vector<SeenDrive>;

// The state file's text: a first line that names it, then a line per drive, "D 91 1800000000 /srv/data", the mount
// point last with every byte up to the blank, DEL and the backslash as a backslash and three octal digits.
std::string SeenWarningText(const SeenWarning& seen);
// The drives of a state file's text; nothing when the text is not one that SeenWarningText makes.
std::optional<SeenWarning> ParseSeenWarning(std::string_view text);

// What a check run does with a warning that is due.
struct [[nodiscard]] WarningAgain {
  bool show = true;
  // What the state keeps once the warning shown has been answered with a key: every drive over its value, now.
  SeenWarning onceSeen;
  // What the state keeps from now on when the warning is not shown, where that is not what it holds: a drive that
  // is no longer over its value is forgotten, so that its next time over is news.
  std::optional<SeenWarning> kept;
};

// Whether the warning of usage (a drive is over its value) is shown at now, given what the state holds (nothing:
// none, another user's or malformed, which counts as never shown): it is, unless every drive over its value was
// seen within againAfter (a time ahead of now counts as long ago: a clock set back) at no less than one point below
// its share now.
WarningAgain DecideWarningAgain(const DriveUsage& usage, const std::optional<SeenWarning>& seen, std::int64_t now,
                                std::chrono::seconds againAfter);

}  // namespace brim
