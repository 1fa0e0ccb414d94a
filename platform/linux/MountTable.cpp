#include "platform/linux/MountTable.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <numeric>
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

// The next blank-separated field from position at on; empty at the end of the line.
std::string_view NextField(std::string_view line, std::size_t& at) {
  while (at < line.size() && line[at] == ' ') ++at;
  const std::size_t start = at;
  while (at < line.size() && line[at] != ' ') ++at;
  return line.substr(start, at - start);
}

// Most fields hold no escape and are taken as they are.
std::string FieldText(std::string_view field) {
  return field.find('\\') == std::string_view::npos ? std::string(field) : UnescapeMountField(field);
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
  // id parent major:minor root mount-point options [optional fields...] - type source super-options
  std::size_t at = 0;
  std::string_view fields[6];
  for (std::string_view& field : fields) {
    field = NextField(line, at);
    if (field.empty()) return false;
  }
  std::string_view separator;
  do {
    separator = NextField(line, at);
  } while (!separator.empty() && separator != "-");
  const std::string_view type = NextField(line, at);
  if (type.empty()) return false;
  if (!ParseNumber(fields[0], mount.mountId) || !ParseNumber(fields[1], mount.parentId) ||
      !ParseDevice(fields[2], mount.major, mount.minor)) {
    return false;
  }
  mount.root = FieldText(fields[3]);
  mount.mountPoint = FieldText(fields[4]);
  mount.fileSystem = FieldText(type);
  mount.source = FieldText(NextField(line, at));
  return true;
}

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
  mounts.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t start = 0;
  Mount mount;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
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
  // The mounts in order of mount point, ties in table order: each run of one point starts with its first
  // appearance and ends with its visible mount.
  std::vector<std::uint32_t> byPoint(mounts.size());
  std::iota(byPoint.begin(), byPoint.end(), 0u);
  std::stable_sort(byPoint.begin(), byPoint.end(), [&mounts](std::uint32_t a, std::uint32_t b) {
    return mounts[a].mountPoint < mounts[b].mountPoint;
  });
  constexpr std::uint32_t kNotFirst = UINT32_MAX;
  std::vector<std::uint32_t> visibleOf(mounts.size(), kNotFirst);  // at each point's first mount: the visible one
  const Mount* root = nullptr;
  for (std::size_t i = 0; i < byPoint.size();) {
    std::size_t last = i;
    while (last + 1 < byPoint.size() && mounts[byPoint[last + 1]].mountPoint == mounts[byPoint[i]].mountPoint) ++last;
    visibleOf[byPoint[i]] = byPoint[last];
    if (mounts[byPoint[i]].mountPoint == "/") root = &mounts[byPoint[last]];
    i = last + 1;
  }

  std::vector<Volume> volumes;
  volumes.reserve(8);
  volumes.push_back(root != nullptr ? VolumeOf('C', *root) : Volume{'C', "/", "", "", 0, 0, -1});
  const auto lettered = [&volumes](const Mount& mount) {
    return std::any_of(volumes.begin(), volumes.end(), [&mount](const Volume& volume) {
      return volume.major == mount.major && volume.minor == mount.minor;
    });
  };

  char next = 'D';
  for (std::size_t i = 0; i < mounts.size() && next <= 'Z'; ++i) {
    if (visibleOf[i] == kNotFirst) continue;
    const Mount& mount = mounts[visibleOf[i]];
    if (mount.mountPoint == "/" || IsVirtualFileSystem(mount.fileSystem) || lettered(mount)) continue;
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
