#include "platform/linux/volumes/VolumeProber.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace brim::linuxpc {
namespace {

std::optional<VolumeStat> AskSafely(const StatFunction& stat, const std::string& mountPoint) {
  try {
    return stat(mountPoint);
  } catch (...) {
    return std::nullopt;
  }
}

// A block device cannot leave a call hanging; anything else (network, FUSE, anonymous devices) can, and so can a
// lookup on the way to a volume that crosses such a mount.
bool CanHang(const Volume& volume) { return volume.drive.device.major == 0 || volume.hangsOnTheWay; }

// The device that names a volume's measurement lock: the mount on the way that can hang, else its own. Every run
// that walks the same way finds the same name, with the table or without.
std::pair<std::uint32_t, std::uint32_t> LockDevice(const Volume& volume) {
  return volume.hangsOnTheWay ? std::pair{volume.wayMajor, volume.wayMinor} : std::pair{volume.drive.device.major, volume.drive.device.minor};
}

// How often a lock that another run holds is looked at again while this run waits for it.
constexpr std::chrono::milliseconds kLockRetry{10};

}  // namespace

std::optional<VolumeStat> IfStillMounted(const Volume& volume, const std::optional<VolumeStat>& stat) {
  if (!stat || volume.mountId < 0) return stat;  // a root the table lacks: nothing to compare with
  if (DeviceNumber{.major = stat->major, .minor = stat->minor} == volume.drive.device) return stat;
  if (stat->mountId >= 0 && stat->mountId == volume.mountId) return stat;
  return std::nullopt;
}

VolumeProber::VolumeProber(StatFunction stat, std::chrono::milliseconds answerTime, MeasurementLocks locks)
    : stat_(std::move(stat)), answerTime_(answerTime), locks_(std::move(locks)) {}

std::optional<VolumeStat> VolumeProber::AskHere(const Volume& volume, bool rootKnown) const {
  // "/" looked at a moment ago, with no table since: its device is known, only its figures are wanted.
  if (rootKnown && rootSpace_) {
    std::optional<VolumeStat> figures = AskSafely(rootSpace_, volume.drive.mountPoint);
    if (figures) {
      figures->major = volume.drive.device.major;
      figures->minor = volume.drive.device.minor;
      figures->mountId = volume.mountId;
    }
    return figures;
  }
  return IfStillMounted(volume, AskSafely(stat_, volume.drive.mountPoint));
}

bool VolumeProber::StillHung(const std::string& mountPoint) const {
  return std::any_of(children_.begin(), children_.end(),
                     [&mountPoint](const Child& child) { return child.hung && child.mountPoint == mountPoint; });
}

void VolumeProber::StartChild(const Volume& volume, int index, LockLook look, Measurement& measurement) {
  measurement.noLockFolder = look.state == LockLook::State::NoFolder;
  // No child to be had (a process limit): not measured, rather than a call here that may never come back.
  if (std::optional<MeasuringChild> child = MeasuringChild::Start(stat_, volume.drive.mountPoint, look.lock.fd.Get())) {
    children_.push_back(Child{.volume = index,
                              .mountPoint = volume.drive.mountPoint,
                              .hung = false,
                              .process = std::move(*child),
                              .lock = std::move(look.lock)});
  } else {
    measurement.reply = VolumeState::NotMeasured;
    locks_.Remove(std::move(look.lock));
  }
}

// The children are all started first, so that the deadline runs from the first question and k hung volumes cost
// one answer time, not k. A hung child is killed and left to end in its own time; the program never waits for it.
// A volume whose lock another run holds is looked at again until the lock is free (then asked here) or its
// question is older than the answer time it was put under (then it is not answering). A question older than
// twice that time is not answering at first sight; one just past it is looked at once more, a moment later, so
// that a holder's answer that is on its way is not missed.
void VolumeProber::Measure(std::span<const Volume> volumes, std::span<const int> wanted,
                           std::span<Measurement> measured, bool rootKnown) {
  std::erase_if(children_, [](Child& child) { return child.process.Reap(); });
  // Set at the first question: a run that asks none (block devices alone) never reads the clock.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  const std::size_t firstAsking = children_.size();
  struct LockWait {
    int volume = 0;
    bool seenOld = false;
  };
  std::vector<LockWait> lockWaits;
  enum class Age { Young, NearDeadline, Old };
  const auto at = [](auto& list, int index) -> auto& { return list[static_cast<std::size_t>(index)]; };
  // Takes the volume's lock and asks it; the look says whether another run holds the lock, since when and under
  // which answer time.
  struct Held {
    bool held = false;
    std::int64_t since = -1;
    std::int64_t answerTime = -1;
  };
  const auto ask = [&](int volume) {
    if (!deadline) deadline = std::chrono::steady_clock::now() + answerTime_;
    const Volume& asked = at(volumes, volume);
    const auto [lockMajor, lockMinor] = LockDevice(asked);
    LockLook look = locks_.Look(lockMajor, lockMinor, asked.drive.mountPoint, answerTime_.count());
    const Held held{look.state == LockLook::State::Held, look.heldSince, look.answerTime};
    if (!held.held) StartChild(asked, volume, std::move(look), at(measured, volume));
    return held;
  };
  // An old lock is judged by the answer time it was taken under; one that does not say, by this run's.
  const auto ageOf = [this](const Held& held) {
    if (held.since < 0) return Age::Young;
    const std::int64_t answerTime = held.answerTime > 0 ? held.answerTime : answerTime_.count();
    const std::int64_t age = MeasurementLocks::Now() - held.since;
    if (age >= 2 * answerTime) return Age::Old;
    return age >= answerTime ? Age::NearDeadline : Age::Young;
  };
  for (const int volume : wanted) {
    at(measured, volume) = Measurement{.taken = true};
    const Volume& asked = at(volumes, volume);
    if (!CanHang(asked) || StillHung(asked.drive.mountPoint)) continue;
    const Held held = ask(volume);
    const Age age = ageOf(held);
    if (held.held && age != Age::Old) lockWaits.push_back(LockWait{volume, age == Age::NearDeadline});
  }
  for (const int volume : wanted) {
    const Volume& asked = at(volumes, volume);
    if (!CanHang(asked)) at(measured, volume).stat = AskHere(asked, rootKnown && volume == 0);
  }

  std::vector<pollfd> waiting;
  std::vector<std::size_t> waitingChild;
  for (;;) {
    waiting.clear();
    waitingChild.clear();
    for (std::size_t i = firstAsking; i < children_.size(); ++i) {
      if (children_[i].process.AnswerFd() < 0) continue;
      waiting.push_back(pollfd{children_[i].process.AnswerFd(), POLLIN, 0});
      waitingChild.push_back(i);
    }
    if (waiting.empty() && lockWaits.empty()) break;
    const auto left = *deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (!lockWaits.empty()) milliseconds = std::min<std::int64_t>(milliseconds, kLockRetry.count());
    if (::poll(waiting.data(), waiting.size(), static_cast<int>(milliseconds)) < 0 && errno != EINTR) break;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      Child& child = children_[waitingChild[k]];
      if (waiting[k].revents != 0 && child.process.ReadAnswer()) {
        at(measured, child.volume).stat = IfStillMounted(at(volumes, child.volume), child.process.Answer());
        // The question is closed: its lock file goes, so that the folder holds only open questions.
        locks_.Remove(std::move(child.lock));
      }
    }
    std::erase_if(lockWaits, [&](LockWait& wait) {
      const Held held = ask(wait.volume);
      if (!held.held) return true;
      const Age age = ageOf(held);
      if (age == Age::Young) return false;
      if (age == Age::Old || wait.seenOld) return true;  // not answering: no answer, at once
      wait.seenOld = true;
      return false;
    });
  }
  for (std::size_t i = firstAsking; i < children_.size(); ++i) {
    if (children_[i].process.AnswerFd() < 0) continue;
    children_[i].process.Abandon();
    children_[i].hung = true;
    // The hung child keeps the lock alone: it lasts exactly as long as the question does.
    children_[i].lock.fd.Close();
  }
  std::erase_if(children_, [](Child& child) { return child.process.Reap(); });
}

}  // namespace brim::linuxpc
