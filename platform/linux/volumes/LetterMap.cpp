/*
 * Gives drive letters to mounts and answers by letter, reading the mount table as late as it can.
 * Until then the map holds C: alone; a question about D: to Z:, or about the current drive while
 * none is selected, goes through ReadTable, which reads the mounts and then maps them. New pins
 * map the same mounts again, after a fresh read only where the text may lack their points. Each
 * mapping replaces the volumes, so pointers to them taken earlier no longer hold.
 */
#include "platform/linux/volumes/LetterMap.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace brim::linuxpc {
namespace {

std::string CurrentDirectory() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) ? std::string(path) : std::string("/");
}

// C: as "/" alone, without the table.
Volume RootVolume() {
  Volume root;
  root.drive.letter = 'C';
  root.drive.mountPoint.assign(1, '/');
  return root;
}

}  // namespace

LetterMap::LetterMap(MountTableReader readTable, std::string currentDirectory, DeviceFunction deviceOf)
    : readTable_(std::move(readTable)),
      currentDirectory_(std::move(currentDirectory)),
      readCurrentDirectory_(currentDirectory_.empty()),
      deviceOf_(std::move(deviceOf)),
      volumes_{RootVolume()} {}

void LetterMap::ReadTable() {
  if (tableRead_) return;
  tableRead_ = true;
  // Must come before ReadMounts, which hands this folder to the reader as one of its points.
  if (std::exchange(readCurrentDirectory_, false)) currentDirectory_ = CurrentDirectory();
  ReadMounts();
  MapLetters();
}

void LetterMap::ReadMounts() {
  tablePoints_.clear();
  tablePoints_.reserve(pins_.size() + 1);
  for (const LetterPin& pin : pins_) tablePoints_.push_back(pin.mountPoint);
  tablePoints_.push_back(currentDirectory_);
  mountinfo_ = readTable_(tablePoints_);
  mounts_ = ParseMountInfo(mountinfo_);
}

void LetterMap::MapLetters() {
  // C: stays the first volume, so that an answer taken for it before stays its own.
  volumes_ = AssignLetters(mounts_, pins_);
  ++generation_;
  folderDrive_ = static_cast<std::uint8_t>(LetterOfPath(mounts_, volumes_, currentDirectory_) - 'A');
}

void LetterMap::TakePins(std::span<const LetterPin> pins) {
  if (pins.empty() && pins_.empty()) return;  // a file without pins: the map stands as it is
  pins_.assign(pins.begin(), pins.end());
  if (!tableRead_) return;
  // A cut-down text serves the new pins only if each of their points was among those it was read
  // for; dropping or relettering pins needs no new read.
  const bool pointsRead = readTable_.Whole() || std::all_of(pins_.begin(), pins_.end(), [this](const LetterPin& pin) {
    return std::find(tablePoints_.begin(), tablePoints_.end(), pin.mountPoint) != tablePoints_.end();
  });
  if (!pointsRead) ReadMounts();
  MapLetters();
}

const Volume* LetterMap::EntryOfLetter(char letter) const {
  for (const Volume& volume : volumes_) {
    if (volume.drive.letter == letter) return &volume;
  }
  return nullptr;
}

const Volume* LetterMap::EntryOfDrive(std::uint8_t drive) {
  // CurrentDrive counts from 0 = A, drive from 1 = A: with D: current, 3 + 1 gives 4.
  const unsigned number = drive == 0 ? CurrentDrive() + 1u : drive;
  if (number > 26 || number < 3) return nullptr;
  if (number != 3) ReadTable();
  return EntryOfLetter(static_cast<char>('A' + number - 1));
}

int LetterMap::VolumeOfDrive(std::uint8_t drive) {
  const unsigned number = drive == 0 ? CurrentDrive() + 1u : drive;
  if (number > 26 || number < 3) return -1;  // A and B name no volume
  if (number == 3) {
    // "/" is C: whatever the table says; without the table, its device is what the kernel has for "/".
    if (!tableRead_ && deviceOf_) {
      // The function is emptied before it is called, so a failed look is not tried again.
      if (const std::optional<VolumeStat> device = std::exchange(deviceOf_, nullptr)("/")) {
        volumes_[0].drive.device = {.major = device->major, .minor = device->minor};
        volumes_[0].mountId = device->mountId;
        rootLooked_ = true;
      }
    }
    return 0;
  }
  ReadTable();
  const Volume* volume = EntryOfLetter(static_cast<char>('A' + number - 1));
  // A pinned letter with nothing mounted gives -1 here, though EntryOfDrive still returns its
  // entry.
  return volume == nullptr || !volume->drive.mounted ? -1 : static_cast<int>(volume - volumes_.data());
}

std::uint8_t LetterMap::CurrentDrive() {
  if (selected_) return *selected_;
  ReadTable();
  return folderDrive_;
}

void LetterMap::SelectDrive(std::uint8_t drive) {
  if (drive >= 26) return;
  // The added 1 also keeps A: (0) from being taken for the default drive. A letter without a
  // mounted volume leaves the selection as it was.
  if (VolumeOfDrive(static_cast<std::uint8_t>(drive + 1)) >= 0) selected_ = drive;
}

DosDrives::NotedDrive LetterMap::NoteCurrentDrive() const {
  return selected_ ? DosDrives::NotedDrive{.folders = false, .drive = *selected_}
                   : DosDrives::NotedDrive{.folders = true, .drive = 0};
}

void LetterMap::SelectNotedDrive(DosDrives::NotedDrive noted) {
  if (noted.folders) selected_.reset();
  else SelectDrive(noted.drive);
}

std::vector<DriveDescription> LetterMap::DriveMap() {
  ReadTable();
  std::vector<DriveDescription> map;
  map.reserve(volumes_.size());
  for (const Volume& volume : volumes_) map.push_back(volume.drive);
  return map;
}

}  // namespace brim::linuxpc
