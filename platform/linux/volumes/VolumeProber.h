#pragma once
// The prober: asks volumes for their figures, all at once under one deadline. A volume that cannot hang is asked
// here; any other in a child process of its own, under its measurement lock, so that across a user's runs at most
// one process per hung volume sits in the kernel.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/DosDrives.h"
#include "platform/linux/volumes/MeasurementLocks.h"
#include "platform/linux/volumes/MountTable.h"
#include "platform/linux/volumes/VolumeMeasurement.h"

namespace brim::linuxpc {

// The answer of one volume's last measurement; nothing inside means zeros, for the reason in reply.
struct Measurement {
  bool taken = false;
  std::optional<VolumeStat> stat = std::nullopt;
  VolumeState reply = VolumeState::NoAnswer;
  bool noLockFolder = false;  // asked without a lock: the user has no lock folder that is safe to use
};

class VolumeProber {
 public:
  VolumeProber(StatFunction stat, std::chrono::milliseconds answerTime, MeasurementLocks locks);

  VolumeProber(const VolumeProber&) = delete;
  VolumeProber& operator=(const VolumeProber&) = delete;

  void SetAnswerTime(std::chrono::milliseconds answerTime) { answerTime_ = answerTime; }
  std::chrono::milliseconds AnswerTime() const { return answerTime_; }
  // How "/" is asked when its device is known already: its figures alone (statfs).
  void SetRootSpace(StatFunction rootSpace) { rootSpace_ = std::move(rootSpace); }

  // Asks the volumes that wanted names (indices in volumes) at once and gives each its measurement in measured
  // (as long as volumes). rootKnown: volumes[0] is "/", whose device was looked at a moment ago, so that only its
  // figures are wanted.
  void Measure(std::span<const Volume> volumes, std::span<const int> wanted, std::span<Measurement> measured,
               bool rootKnown = false);

 private:
  // Asks a volume that cannot hang, here, for its figures as long as its mount point still holds it.
  std::optional<VolumeStat> AskHere(const Volume& volume, bool rootKnown) const;
  // Whether a child asking this mount point was abandoned and has not ended yet.
  bool StillHung(const std::string& mountPoint) const;
  // Starts a child for the volume, handing it the look's lock; a refused one leaves the volume not measured.
  void StartChild(const Volume& volume, int index, LockLook look, Measurement& measurement);

  StatFunction stat_;
  StatFunction rootSpace_;
  std::chrono::milliseconds answerTime_;
  MeasurementLocks locks_;
  // Children not reaped yet: a hung one keeps its volume from being asked again (one stuck child per volume,
  // not one per check); each is reaped at the next measurement after it ends.
  struct Child {
    int volume = 0;          // the index in the volumes of the measurement that started it
    std::string mountPoint;  // what it asks
    bool hung = false;
    MeasuringChild process;
    VolumeLock lock = {};  // this process's copy of the child's lock, until the answer is in (then the file goes)
  };
  std::vector<Child> children_;
};

// The figures, if the mount point still holds the volume of the map: the same device, or the same mount (btrfs
// shows a subvolume's own device there, not the table's). A volume unmounted since would give the figures of
// the file system beneath it.
std::optional<VolumeStat> IfStillMounted(const Volume& volume, const std::optional<VolumeStat>& stat);

}  // namespace brim::linuxpc
