#pragma once
// What this user has been shown of the warning: a small state file of the user's own that outlives a logout, read
// and replaced whole, and the clock that its times are kept in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brim {

class WarningState {
 public:
  virtual ~WarningState() = default;
  // The state file's bytes; nothing when there is none, when it or its folder is not this user's own and closed to
  // others, or when it is larger than any state the program writes.
  virtual std::optional<std::string> Read() = 0;
  // Replaces the state file with bytes in one atomic save, its folder made where missing; false when it could not.
  virtual bool Write(std::string_view bytes) = 0;
  // The time now in whole seconds since 1970, a clock that goes on across logouts and reboots, as the file does.
  virtual std::int64_t Now() = 0;
};

}  // namespace brim
