#pragma once
// The mount table as drive letters: a parser of /proc/self/mountinfo text and the rule that gives volumes
// their letters. Pure functions of text: nothing here touches the system.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DosDrives.h"
#include "platform/linux/volumes/VolumeMeasurement.h"

namespace brim::linuxpc {

// One line of mountinfo. The text fields are views into the mountinfo text as the kernel wrote it, octal
// escapes kept (UnescapeMountField undoes them): only the few volumes that get a letter are copied out, and what
// a letter's description says beyond these fields is read from the whole line then (DescribeMount). The kernel
// escapes every blank and backslash, so two fields are equal as written exactly when they are equal unescaped.
struct Mount {
  std::int64_t mountId = 0;
  std::int64_t parentId = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::string_view root{};        // the directory of the file system that is mounted
  std::string_view mountPoint{};
  std::string_view fileSystem{};  // such as ext4, nfs4, fuse.sshfs
  std::string_view source{};      // such as /dev/sda1 or server:/export
  std::string_view line{};        // the whole line, without its newline
};

// A mount point that has a drive letter: what the letter stands for (drive, as the drive map gives it, escapes
// undone), with what measuring it needs beside that.
struct Volume {
  DriveDescription drive{};
  std::int64_t mountId = -1;  // of the visible mount; -1 for a root the table lacks
  VolumeIdentity pinnedVolume = {};  // the volume that its pin keeps; none known where both ids are 0
  // True when a mount on the way to it (at a leading point) is not on a block device: a lookup there can hang.
  // That mount's device (wayMajor:wayMinor) then names its measurement's lock.
  bool hangsOnTheWay = false;
  std::uint32_t wayMajor = 0;
  std::uint32_t wayMinor = 0;
};

// What a letter's description takes from the mount visible at its point: every field of drive that the mount
// table gives, filled in this one place; letter, pinned and mounted are left as they are.
void DescribeMount(const Mount& mount, DriveDescription& drive);

// Undoes the octal escapes (\040 blank, \011 tab, \012 newline, \134 backslash) the kernel writes in paths.
std::string UnescapeMountField(std::string_view field);

// The identity of a volume whose file system gives no id (FUSE, NFS): a 64-bit FNV-1a hash of its type, subtype
// included ("fuse.sshfs"), a NUL and its source, as the table gives them with escapes undone; never 0. Stored in
// the pins, so it must never change.
std::uint64_t SourceIdentity(std::string_view fileSystem, std::string_view source);

// What the kernel said of a volume, as a pin keeps it: its file system's id, or where that is 0, the hash of what
// the table gives (fileSystem and source; none where the table was not read).
VolumeIdentity IdentityOf(std::uint64_t fileSystemId, std::string_view fileSystem, std::string_view source);

// Whether a volume that is now now is the one a pin keeps (pinned): the same file system id, or for a pin of a
// volume without one, no id and the same type and source. A pin that knows nothing takes any volume.
bool IsPinnedVolume(const VolumeIdentity& pinned, const VolumeIdentity& now);

// Every well-formed line of mountinfo text, in order; malformed lines are left out. The mounts point into
// text, which must outlive them.
std::vector<Mount> ParseMountInfo(std::string_view text);

// True for the kernel's virtual file systems, squashfs images and the FUSE views a desktop or a container puts
// over other volumes, which get no letter away from "/".
bool IsVirtualFileSystem(std::string_view fileSystem);

// True when a file system with this magic number (as statfs gives it) is a kernel view whatever its type: not for
// FUSE or an overlay, whose types only the table tells apart (fuse.lxcfs from fuse.sshfs, an overlay at "/").
bool IsKernelViewMagic(std::uint64_t magic);

// What a pinned point shows, judged from what the kernel says of the point itself the way the table would judge
// its visible mount: a volume; nothing of one (not a mount's root, a kernel view, or the root's own device); or a
// type that only the table can tell (FUSE, overlay), or a kernel too old to say whether it is a mount's root.
enum class PointHolds : std::uint8_t { AVolume, Nothing, AskTheTable };
PointHolds WhatPointHolds(const VolumeStat& point, std::uint32_t rootMajor, std::uint32_t rootMinor);

// The pins the map honours, in their order: the sound ones, the first of each letter and of each mount point; they
// point into pins.
std::vector<const LetterPin*> HonouredPins(std::span<const LetterPin> pins);

// True when mountPoint leads path component by component: "/home" leads "/home" and "/home/a", not "/homework".
bool LeadsPath(std::string_view mountPoint, std::string_view path);

// The volumes that have letters, in letter order: C is "/" (always, even when the table lacks it), then D to Z.
// Sound pins (see IsSoundPin) are honoured first: a pinned letter names the volume visible at its mount point
// when that gets a letter at all, and otherwise stays with its mount point, not mounted; every other volume takes
// the next letter that no pin holds. Without pins the letters follow the table's order alone.
std::vector<Volume> AssignLetters(std::span<const Mount> mounts, std::span<const LetterPin> pins = {});

// The letter of the volume that holds path: that of the mount it lies on, or of a lettered mount of the same
// device (a bind mount), else 'C'.
char LetterOfPath(std::span<const Mount> mounts, std::span<const Volume> volumes, std::string_view path);

}  // namespace brim::linuxpc
