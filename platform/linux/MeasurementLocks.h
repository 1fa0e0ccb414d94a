#pragma once
// The measurement locks of one user's runs: a small file per volume in the user's own runtime folder, locked by
// the process that is asking the volume for as long as it asks, and holding the time the question was put. A run
// that finds the lock held puts no second question, so that across all runs of a user at most one process per
// hung volume sits in the kernel. The lock is an open file description lock: it goes with the last process that
// holds the descriptor, however that process ends, and leaves no state behind to clean.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/UniqueFd.h"

namespace brim::linuxpc {

// What a look at a volume's lock found.
struct [[nodiscard]] LockLook {
  enum class State : std::uint8_t {
    Taken,        // this process holds it now, with the time written; hand lock to the measurement
    Held,         // another measurement holds it, since heldSince
    Unavailable,  // no lock to be had (no safe folder, no file): measure without one
  };
  State state = State::Unavailable;
  // The volume's lock file, open while Taken. The lock lasts as long as any process holds a copy of it.
  UniqueFd lock;
  std::int64_t heldSince = -1;  // milliseconds on the boot clock; -1 when the holder has not written it yet
};

class MeasurementLocks {
 public:
  // No locks: every measurement goes ahead without one.
  MeasurementLocks() = default;
  // This user's locks: in $XDG_RUNTIME_DIR/brimwarn, else in /tmp/brimwarn-UID. Nothing is touched before the
  // first look.
  static MeasurementLocks ForThisUser();
  // The locks in folder, made if missing (tests give a folder of their own).
  static MeasurementLocks In(std::string folder);

  // Takes the lock of the volume on device major:minor mounted at mountPoint if nobody holds it, and writes the
  // time into it; else says since when it is held.
  LockLook Look(std::uint32_t major, std::uint32_t minor, std::string_view mountPoint);

  // The file name of a volume's lock: the device and a hash of the mount point (any bytes, any length).
  static std::string FileName(std::uint32_t major, std::uint32_t minor, std::string_view mountPoint);
  // Milliseconds on the boot clock, the clock of the times in the files: it never jumps, and a lock that is held
  // was taken since the boot.
  static std::int64_t Now();
  // The text a lock file holds for a measurement started at milliseconds.
  static std::string TimeText(std::int64_t milliseconds);

 private:
  // Opens the folder on first use; false when no safe one can be had.
  bool OpenFolder();

  std::string folder_;  // "" with the runtime folder: $XDG_RUNTIME_DIR or /tmp
  bool forThisUser_ = false;
  bool looked_ = false;
  UniqueFd folderFd_;
};

}  // namespace brim::linuxpc
