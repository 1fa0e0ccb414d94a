#pragma once
// The measurement locks of one user's runs: a small file per volume in a folder that is the user's alone, locked
// by the process that is asking the volume for as long as it asks, and holding the time the question was put. A
// run that finds the lock held puts no second question, so that across all runs of a user at most one process per
// hung volume sits in the kernel. The lock is an open file description lock: it goes with the last process that
// holds the descriptor, however that process ends.
//
// A lock file is made whole before anyone can see it: written and locked while it has no name, then linked under
// its name, which fails while the name stands. So a lock file found held always shows its holder's own time, and
// no other process ever takes the lock of a file that stands under the name. A file found free is a leftover (its
// holder is gone): it is removed, under a second lock that only removers take, and a fresh one made. The run that
// measured removes its own file once the answer is in, so the folder holds only the locks of questions still open.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/linux/OwnFolders.h"
#include "platform/linux/UniqueFd.h"

namespace brim::linuxpc {

// A lock file this process made and holds, with its name in the folder.
struct VolumeLock {
  UniqueFd fd{};
  std::string name{};
};

// What a look at a volume's lock found.
struct [[nodiscard]] LockLook {
  enum class State : std::uint8_t {
    Taken,        // this process holds it now, with the time written; hand lock to the measurement
    Held,         // another measurement holds it, since heldSince
    Unavailable,  // no lock to be had (no file could be made): measure without one
    NoFolder,     // no lock folder that is the user's own and closed to others: measure without one
  };
  State state = State::Unavailable;
  // The volume's lock, while Taken. The lock lasts as long as any process holds a copy of its descriptor.
  VolumeLock lock{};
  std::int64_t heldSince = -1;  // milliseconds on the boot clock; -1 when unknown (the file is being replaced)
  // Held: the answer time in milliseconds that the holder put its question under; -1 when its file does not say
  // (a run of an older program).
  std::int64_t answerTime = -1;
};

class MeasurementLocks {
 public:
  // No locks: every measurement goes ahead without one.
  MeasurementLocks() = default;
  // This user's locks (see LockFolderOf). Nothing is touched before the first look.
  static MeasurementLocks ForThisUser();
  // The locks in folder, made if missing (tests give a folder of their own).
  static MeasurementLocks In(std::string folder);

  // Takes the lock of the volume on device major:minor mounted at mountPoint if nobody holds it, with the time
  // and the answer time (milliseconds) in it; else says since when it is held, and under which answer time.
  LockLook Look(std::uint32_t major, std::uint32_t minor, std::string_view mountPoint, std::int64_t answerTime = -1);
  // Removes a lock this process holds (its volume has answered): the file goes from the folder while still locked,
  // if its name still holds it, and the lock goes with the descriptor.
  void Remove(VolumeLock lock);

  // The file name of a volume's lock: the device and a hash of the mount point (any bytes, any length).
  static std::string FileName(std::uint32_t major, std::uint32_t minor, std::string_view mountPoint);
  // Milliseconds on the boot clock, the clock of the times in the files: it never jumps, and a lock that is held
  // was taken since the boot.
  static std::int64_t Now();
  // The text a lock file holds for a measurement started at milliseconds under answerTime (milliseconds): the
  // start on the first line, which is all that older programs read, and the answer time on the second (none
  // for -1).
  static std::string TimeText(std::int64_t milliseconds, std::int64_t answerTime = -1);

  // The lock folder of the user euid, opened (made where missing) only when it is that user's own, mode 0700, no
  // link, in a folder nobody else may write to; an invalid descriptor otherwise. Root: /run/brimwarn (rootFolder).
  // Any other user: $XDG_RUNTIME_DIR/brimwarn when the runtime folder is the user's own and closed to others, as a
  // session manager makes it; else $XDG_CACHE_HOME/brimwarn, or ~/.cache/brimwarn without that variable. A folder
  // that fails the test is never used, and no other is tried in its place.
  static UniqueFd LockFolderOf(uid_t euid, const EnvironmentLookup& environment,
                               const std::string& rootFolder = "/run/brimwarn");

 private:
  // Opens the folder on first use; false when no safe one can be had.
  bool OpenFolder();
  // Makes the volume's lock file whole and links it under name; Taken, or Held when another run was first.
  LockLook Publish(const std::string& name, std::int64_t answerTime);

  std::string folder_;  // the test's folder; "" for this user's
  bool forThisUser_ = false;
  bool looked_ = false;
  UniqueFd folderFd_;
};

}  // namespace brim::linuxpc
