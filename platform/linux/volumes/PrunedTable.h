#pragma once
// The mount table cut down to the mounts that bear on the letters, made from what statmount says of each mount:
// its numbers for every mount, which cost little, and its strings (the point, the type) only for the few that can
// matter, which cost most. Pure: the strings come through a callback (MountListing.cpp asks the kernel), so that
// the rule is tested on tables made up for it.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace brim::linuxpc {

// What statmount says of a mount without its strings.
struct ListedMount {
  std::uint64_t id = 0;        // unique while the system runs
  std::uint64_t parentId = 0;  // its own id for a namespace's root
  std::uint32_t mountId = 0;   // the ids of mountinfo and statx
  std::uint32_t parentMountId = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint64_t magic = 0;  // the file system's, as statfs gives it
  bool readOnly = false;
};

// A mount's strings as the kernel has them, without escapes.
struct MountStrings {
  std::string root{};        // the directory of the file system that is mounted
  std::string point{};
  std::string fileSystem{};  // the type with its subtype: fuse.sshfs
  std::string source{};
};

// What asking a mount's strings gave: them, nothing because it was unmounted since it was listed, or a failure.
enum class MountFetch : std::uint8_t { Fetched, Gone, Failed };
using FetchStrings = std::function<MountFetch(const ListedMount& mount, MountStrings& strings)>;

// Appends the mount's line as mountinfo writes it: paths, type and source escaped as the kernel escapes them
// there, the options only as rw or ro (the letters read no other).
void AppendMountInfoLine(std::string& text, const ListedMount& mount, const MountStrings& strings);

// The mounts that bear on the letters, in mountinfo's form and in the order of mounts: every mount that may be a
// volume (whose magic is no kernel view's alone, see IsKernelViewMagic), the namespace's root, and every mount
// whose point leads, or is, "/", one of points (the pinned points, the current folder) or a point of such a
// volume. That is all AssignLetters and LetterOfPath read of the table for those points: the mounts at each
// volume's point (which is visible, where the point first appears), at the points on the way to it (what a lookup
// crosses) and at the folder's and the pins' points and on the way there. Such a mount's parent is one of them
// too, so they are found from the root down, asking the strings of the children of the mounts kept alone.
// Nothing when a fetch failed, or when more than mostFetches strings would be asked, past which the whole table
// costs less.
std::optional<std::string> PrunedMountInfo(std::span<const ListedMount> mounts, std::span<const std::string> points,
                                           const FetchStrings& fetch, std::size_t mostFetches);

}  // namespace brim::linuxpc
