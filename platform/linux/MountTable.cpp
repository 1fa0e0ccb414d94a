#include "platform/linux/MountTable.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <set>
#include <utility>

namespace brim::linuxpc {
namespace {

// Mounted by the kernel for its own use, or images of packaged software: none of them is a disk to watch.
// An overlay is one too, except at "/", which is C whatever it is.
constexpr std::string_view kVirtualFileSystems[] = {
    "proc",     "sysfs",  "cgroup",      "cgroup2",  "devpts", "devtmpfs",   "tmpfs",   "ramfs",
    "mqueue",   "debugfs", "tracefs",    "securityfs", "pstore", "bpf",      "configfs", "fusectl",
    "hugetlbfs", "autofs", "binfmt_misc", "efivarfs", "nsfs",   "rpc_pipefs", "overlay", "squashfs",
};

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

bool ParseDevice(std::string_view text, std::uint32_t& major, std::uint32_t& minor) {
  const std::size_t colon = text.find(':');
  return colon != std::string_view::npos && ParseNumber(text.substr(0, colon), major) &&
         ParseNumber(text.substr(colon + 1), minor);
}

bool ParseLine(std::string_view line, Mount& mount) {
  const std::vector<std::string_view> fields = SplitFields(line);
  // id parent major:minor root mount-point options [optional fields...] - type source super-options
  if (fields.size() < 8) return false;
  const auto separator = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
  if (separator == fields.end() || separator + 1 == fields.end()) return false;
  if (!ParseNumber(fields[0], mount.mountId) || !ParseNumber(fields[1], mount.parentId) ||
      !ParseDevice(fields[2], mount.major, mount.minor)) {
    return false;
  }
  mount.root = UnescapeMountField(fields[3]);
  mount.mountPoint = UnescapeMountField(fields[4]);
  mount.fileSystem = UnescapeMountField(*(separator + 1));
  mount.source = separator + 2 != fields.end() ? UnescapeMountField(*(separator + 2)) : std::string();
  return true;
}

using Device = std::pair<std::uint32_t, std::uint32_t>;

Volume VolumeOf(char letter, const Mount& mount) {
  return Volume{letter, mount.mountPoint, mount.fileSystem, mount.source, mount.major, mount.minor, mount.mountId};
}

}  // namespace

std::string UnescapeMountField(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Three octal digits of at most 0377 make one byte; any other backslash stays as it is.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
      text.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      text.push_back(field[i]);
    }
  }
  return text;
}

std::vector<Mount> ParseMountInfo(std::string_view text) {
  std::vector<Mount> mounts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    Mount mount;
    if (ParseLine(text.substr(start, end - start), mount)) mounts.push_back(std::move(mount));
    start = end + 1;
  }
  return mounts;
}

bool IsVirtualFileSystem(std::string_view fileSystem) {
  return std::find(std::begin(kVirtualFileSystems), std::end(kVirtualFileSystems), fileSystem) !=
         std::end(kVirtualFileSystems);
}

bool LeadsPath(std::string_view mountPoint, std::string_view path) {
  if (mountPoint == "/") return path.starts_with('/');
  return path.starts_with(mountPoint) && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The rule, in one place: a letter belongs to a mount point, and mount points take letters in the order in
// which each first appears in the table. Each mount point is judged by what is visible there now, the last
// mount listed at it (a later mount at the same point is mounted over the earlier one): the visible mount
// decides whether the point gets a letter (no virtual file system, no squashfs, no device that already has
// one) and supplies the file system and the figures. So a disk mounted over another takes over the first
// one's letter, a disk mounted over a tmpfs gets the letter at the tmpfs's place, and a tmpfs mounted over a
// disk hides it and the point gets none. "/" is C whatever is mounted there, an overlay included.
std::vector<Volume> AssignLetters(std::span<const Mount> mounts) {
  std::vector<std::string_view> points;              // in order of first appearance
  std::map<std::string_view, const Mount*> visible;  // the last mount listed at each point
  for (const Mount& mount : mounts) {
    if (visible.emplace(mount.mountPoint, &mount).second) {
      points.push_back(mount.mountPoint);
    } else {
      visible[mount.mountPoint] = &mount;
    }
  }

  std::vector<Volume> volumes;
  std::set<Device> lettered;
  if (const auto root = visible.find("/"); root != visible.end()) {
    volumes.push_back(VolumeOf('C', *root->second));
    lettered.insert({root->second->major, root->second->minor});
  } else {
    volumes.push_back(Volume{'C', "/", "", "", 0, 0, -1});
  }

  char next = 'D';
  for (const std::string_view point : points) {
    if (next > 'Z') break;
    const Mount& mount = *visible[point];
    if (point == "/" || IsVirtualFileSystem(mount.fileSystem)) continue;
    if (!lettered.insert({mount.major, mount.minor}).second) continue;
    volumes.push_back(VolumeOf(next++, mount));
  }
  return volumes;
}

char LetterOfPath(std::span<const Mount> mounts, std::span<const Volume> volumes, std::string_view path) {
  const Mount* holder = nullptr;
  for (const Mount& mount : mounts) {
    // ">=": of two mounts at the same point, the later one is visible.
    if (LeadsPath(mount.mountPoint, path) &&
        (holder == nullptr || mount.mountPoint.size() >= holder->mountPoint.size())) {
      holder = &mount;
    }
  }
  if (holder == nullptr) return 'C';
  for (const Volume& volume : volumes) {
    if (volume.mountPoint == holder->mountPoint) return volume.letter;
  }
  for (const Volume& volume : volumes) {
    if (volume.major == holder->major && volume.minor == holder->minor) return volume.letter;
  }
  return 'C';
}

}  // namespace brim::linuxpc
