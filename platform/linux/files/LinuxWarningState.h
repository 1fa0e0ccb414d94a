#pragma once
// The warning state on Linux: the file "warned" in the user's state folder, $XDG_STATE_HOME/brimwarn or else
// ~/.local/state/brimwarn, under the rules of the user's own folders (OwnFolders.h). Read only when asked, never
// made by a read; replaced whole by the small-file save.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/WarningState.h"
#include "platform/linux/OwnFolders.h"
#include "platform/linux/UniqueFd.h"

namespace brim::linuxpc {

// The state folder of the user euid, opened only when it passes the own-folder rules, made (with the folders on the
// way under the home) where missing and make says so; an invalid descriptor otherwise. $XDG_STATE_HOME/brimwarn when
// that variable is an absolute path, else brimwarn in ~/.local/state; every folder from the state home on must be
// the user's and closed to others, and so must the home. A folder that fails is never used and no other is tried.
UniqueFd StateFolderOf(uid_t euid, const EnvironmentLookup& environment, bool make);

class LinuxWarningState : public WarningState {
 public:
  // The state file in the folder that folder opens (make: it may be made); tests give a folder of their own.
  explicit LinuxWarningState(std::function<UniqueFd(bool make)> folder);
  // This user's state file, in StateFolderOf the running user and environment.
  static LinuxWarningState ForThisUser();

  static constexpr const char* kFileName = "warned";
  // The largest state file that is read: ten drives take a few hundred bytes.
  static constexpr std::size_t kLargestFile = 64 * 1024;

  // A regular file of this user's, found without following a link, no larger than kLargestFile.
  std::optional<std::string> Read() override;
  // The small-file save, mode 0600.
  bool Write(std::string_view bytes) override;
  std::int64_t Now() override;

 private:
  std::function<UniqueFd(bool make)> folder_;
};

}  // namespace brim::linuxpc
