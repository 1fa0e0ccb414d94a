#include "platform/linux/volumes/LinuxVolumes.h"

#include <algorithm>
#include <utility>

#include "platform/linux/volumes/MountListing.h"

namespace brim::linuxpc {
namespace {

// Used is what the superuser cannot use either; Total is Used plus what this user can still fill, as df counts.
VolumeFigures FiguresOf(const VolumeStat& stat) {
  const std::uint64_t used = stat.blocks > stat.freeBlocks ? stat.blocks - stat.freeBlocks : 0;
  return VolumeFigures{.blockSize = stat.fragmentSize,
                       .totalBlocks = used + stat.availableBlocks,
                       .freeBlocks = stat.availableBlocks,
                       .totalInodes = stat.files,
                       .freeInodes = std::min(stat.freeFiles, stat.files),
                       .sizeBlocks = stat.blocks};
}

// A measured answer: the figures and what else the kernel said of the volume (now: its identity); none where the
// volume is not the one the letter's pin keeps, which would be another disk's figures.
void TakeFigures(const VolumeStat& stat, const VolumeIdentity& pinned, const VolumeIdentity& now,
                 VolumeAnswer& answer) {
  if (!IsPinnedVolume(pinned, now)) {
    answer.state = VolumeState::OtherVolume;
    return;
  }
  answer.state = VolumeState::Measured;
  answer.figures = FiguresOf(stat);
  answer.readOnly = stat.readOnly;
  answer.identity = now;
}

// The points looked at one by one.
PointsLook EachAlone(WalkFunction walk) {
  if (!walk) return {};
  return [walk = std::move(walk)](std::span<const std::string> points) {
    std::vector<PathWalk> walks;
    walks.reserve(points.size());
    for (const std::string& point : points) walks.push_back(walk(point));
    return walks;
  };
}

}  // namespace

LinuxVolumes::LinuxVolumes()
    : LinuxVolumes(ReadLetterTable, std::string(), DeviceOfPath, StatVolume, kAnswerTime,
                   MeasurementLocks::ForThisUser()) {
  prober_.SetRootSpace(SpaceOfVolume);
}

LinuxVolumes::LinuxVolumes(MountTableReader readTable, std::string currentDirectory, DeviceFunction deviceOf,
                           StatFunction stat, std::chrono::milliseconds answerTime, MeasurementLocks locks,
                           WalkFunction walk)
    : LinuxVolumes(std::move(readTable), std::move(currentDirectory), std::move(deviceOf), std::move(stat),
                   answerTime, std::move(locks), EachAlone(std::move(walk))) {}

LinuxVolumes::LinuxVolumes(MountTableReader readTable, std::string currentDirectory, DeviceFunction deviceOf,
                           StatFunction stat, std::chrono::milliseconds answerTime, MeasurementLocks locks,
                           PointsLook look)
    : map_(std::move(readTable), std::move(currentDirectory), std::move(deviceOf)),
      prober_(std::move(stat), answerTime, std::move(locks)),
      look_(look ? std::move(look) : PointsLook([](std::span<const std::string> points) {
        return LookAtPinnedPoints(points);
      })) {}

LinuxVolumes::LinuxVolumes(std::string mountinfoText, std::string currentDirectory, StatFunction stat,
                           std::chrono::milliseconds answerTime)
    : LinuxVolumes([text = std::move(mountinfoText)] { return text; }, std::move(currentDirectory),
                   DeviceFunction(), std::move(stat), answerTime, MeasurementLocks()) {
  // The text is at hand: C:'s device is the table's from the start, and deviceOf is never asked.
  map_.ReadTable();
}

std::vector<Measurement>& LinuxVolumes::Measurements() {
  if (measuredGeneration_ != map_.Generation()) {
    measuredGeneration_ = map_.Generation();
    measured_.resize(1);  // C: stays the first volume: its answer stays its own
  }
  measured_.resize(map_.Volumes().size());
  return measured_;
}

void LinuxVolumes::Measure(std::span<const int> wanted) {
  prober_.Measure(map_.Volumes(), wanted, Measurements(), map_.RootLookedWithoutTable());
}

void LinuxVolumes::MeasureDrives(std::span<const std::uint8_t> drives) {
  untabled_.clear();
  if (!map_.TableRead() && MeasureWithoutTable(drives)) return;
  std::vector<int> wanted;
  wanted.reserve(drives.size());
  for (const std::uint8_t drive : drives) {
    const int volume = map_.VolumeOfDrive(drive);
    if (volume >= 0 && std::find(wanted.begin(), wanted.end(), volume) == wanted.end()) wanted.push_back(volume);
  }
  std::vector<Measurement>& measured = Measurements();
  std::fill(measured.begin(), measured.end(), Measurement{});
  Measure(wanted);
}

VolumeAnswer LinuxVolumes::Answer(std::uint8_t drive) {
  if (!map_.TableRead() && drive > 3 && drive <= 26) {
    const char letter = static_cast<char>('A' + drive - 1);
    for (const VolumeAnswer& pinned : untabled_)
      if (pinned.drive.letter == letter) return pinned;
  }
  VolumeAnswer answer;
  const unsigned number = drive == 0 ? map_.CurrentDrive() + 1u : drive;
  answer.drive.letter = number >= 1 && number <= 26 ? static_cast<char>('A' + number - 1) : '?';
  answer.drive.mounted = false;
  const int volume = map_.VolumeOfDrive(drive);
  if (volume < 0) {
    if (const Volume* pinned = map_.EntryOfDrive(drive); pinned != nullptr && !pinned->drive.mounted) {
      answer.drive = pinned->drive;
      answer.state = VolumeState::NotMounted;
    }
    return answer;
  }
  const Volume& asked = map_.Volumes()[static_cast<std::size_t>(volume)];
  answer.drive = asked.drive;
  if (!Measurements()[static_cast<std::size_t>(volume)].taken) Measure(std::span<const int>(&volume, 1));
  const Measurement& measurement = Measurements()[static_cast<std::size_t>(volume)];
  answer.state = measurement.reply;
  answer.noLockFolder = measurement.noLockFolder;
  if (!measurement.stat) return answer;
  TakeFigures(*measurement.stat, asked.pinnedVolume,
              IdentityOf(measurement.stat->fileSystemId, asked.drive.fileSystem, asked.drive.source), answer);
  return answer;
}

// A pinned point is asked itself, the way the table would judge it (see WhatPointHolds): resolved from the
// kernel's cache, or walked where only block devices are looked up; a point that may hang is asked in a child,
// beside C:, under the one deadline and its lock. The letters are then not in the map, which stays C: alone. A
// pin that knows its volume by type and source needs the table, which alone names them.
bool LinuxVolumes::MeasureWithoutTable(std::span<const std::uint8_t> drives) {
  const std::vector<const LetterPin*> honoured = HonouredPins(map_.Pins());
  std::vector<const LetterPin*> pins;
  pins.reserve(drives.size());
  bool withC = false;
  for (const std::uint8_t drive : drives) {
    if (drive == 3) withC = true;
    if (drive <= 3 || drive > 26) {
      if (drive == 0) return false;  // the current folder's drive: only the table knows it
      continue;                      // A, B and what lies past Z name no volume, table or not
    }
    const char letter = static_cast<char>('A' + drive - 1);
    const auto found = std::find_if(honoured.begin(), honoured.end(), [letter](const LetterPin* p) { return p->letter == letter; });
    if (found == honoured.end()) return false;
    const LetterPin* pin = *found;
    if (pin->volume && pin->volume->fileSystemId == 0 && pin->volume->sourceId != 0) return false;
    if (std::find(pins.begin(), pins.end(), pin) == pins.end()) pins.push_back(pin);
  }
  if (pins.empty()) return false;  // C: alone is asked without the table the usual way
  map_.VolumeOfDrive(3);           // "/"'s device, which a pinned point must not show
  const Volume& root = map_.Volumes()[0];

  std::vector<std::string> points;
  points.reserve(pins.size());
  for (const LetterPin* pin : pins) points.push_back(pin->mountPoint);
  const std::vector<PathWalk> looks = look_(points);

  std::vector<VolumeAnswer> answers(pins.size());
  std::vector<std::optional<VolumeStat>> stats(pins.size());
  std::vector<Volume> asked{root};           // C: first, then the points asked in a child
  std::vector<int> asking(pins.size(), -1);  // the index in asked of a point asked in a child
  std::vector<int> wanted;
  if (withC) wanted.push_back(0);
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const LetterPin& pin = *pins[i];
    answers[i].drive = DriveDescription{.letter = pin.letter, .mountPoint = pin.mountPoint, .pinned = true,
                                        .mounted = false};
    answers[i].state = VolumeState::NotMounted;
    const PathWalk& look = looks[i];
    switch (look.end) {
      case PathWalk::End::Missing:
        break;
      case PathWalk::End::Unanswered:
        return false;
      case PathWalk::End::Reached:
        stats[i] = look.stat;
        break;
      case PathWalk::End::MayHang:
        // On the device the look reached, which can hang and so names the lock, as the table's way would.
        asking[i] = static_cast<int>(asked.size());
        wanted.push_back(asking[i]);
        asked.push_back(Volume{.drive = {.letter = pin.letter,
                                         .mountPoint = pin.mountPoint,
                                         .pinned = true,
                                         .device = {.major = look.hangMajor, .minor = look.hangMinor}}});
        break;
    }
  }
  std::vector<Measurement> measured(asked.size());
  prober_.Measure(asked, wanted, measured, map_.RootLookedWithoutTable());
  bool askTheTable = false;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    VolumeAnswer& answer = answers[i];
    if (asking[i] >= 0) {
      const Measurement& measurement = measured[static_cast<std::size_t>(asking[i])];
      answer.noLockFolder = measurement.noLockFolder;
      stats[i] = measurement.stat;
      if (!stats[i]) {
        // Whatever is there did not answer: the table could ask it no better.
        answer.drive.mounted = true;
        answer.state = measurement.reply;
        continue;
      }
    }
    if (!stats[i]) continue;
    switch (WhatPointHolds(*stats[i], root.drive.device.major, root.drive.device.minor)) {
      case PointHolds::Nothing:
        break;
      case PointHolds::AskTheTable:
        askTheTable = true;
        break;
      case PointHolds::AVolume:
        answer.drive.mounted = true;
        // The point's own device, as statx gave it: the table is not read.
        answer.drive.device = DeviceNumber{.major = stats[i]->major, .minor = stats[i]->minor};
        TakeFigures(*stats[i], pins[i]->volume.value_or(VolumeIdentity{}),
                    IdentityOf(stats[i]->fileSystemId, "", ""), answer);
        break;
    }
  }
  // C:'s answer stays its own.
  std::vector<Measurement>& kept = Measurements();
  std::fill(kept.begin(), kept.end(), Measurement{});
  kept[0] = measured[0];
  if (askTheTable) return false;
  untabled_ = std::move(answers);
  return true;
}

}  // namespace brim::linuxpc
