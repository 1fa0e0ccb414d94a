#pragma once
// The folder scan on Linux. The path is walked to first one component at a time (WalkToVolume): where every step
// is on a block device, the folder is scanned here by a pool of threads; where a step reaches a volume that is not
// (FUSE, network), the whole scan runs in a child process forked before any thread starts, since a thread cannot
// be taken out of a wait in such a file system: the parent gives the volume the answer time to open the folder,
// answers Ctrl-C and --within, and leaves the child behind if it hangs. Such a scan holds the volume's measurement
// lock, so that across a user's runs at most one process sits in a hung volume.
#include <functional>
#include <optional>
#include <string>

#include "platform/FolderScan.h"
#include "platform/linux/volumes/MeasurementLocks.h"
#include "platform/linux/volumes/VolumeMeasurement.h"

namespace brim::linuxpc {

class LinuxFolderScan : public FolderScan {
 public:
  // The system's own: nothing is asked or made before the first scan, so that a run without one pays nothing.
  LinuxFolderScan() = default;
  // As a test gives it: the mount table's text from readTable, the walk to a path from walk, locks of its own.
  LinuxFolderScan(std::function<std::string()> readTable, WalkFunction walk, MeasurementLocks locks);

  ScanOutcome Scan(const ScanRequest& request) override;

 private:
  // A test's; where empty, /proc/self/mountinfo, WalkToVolume and this user's locks.
  std::function<std::string()> readTable_;
  WalkFunction walk_;
  std::optional<MeasurementLocks> locks_;
};

}  // namespace brim::linuxpc
