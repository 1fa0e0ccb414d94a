#include "platform/linux/volumes/MountTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>

namespace brim::linuxpc {
namespace {

// Mounted by the kernel for its own use, images of packaged software, or FUSE views that a desktop or a
// container puts over other volumes: none of them is a disk to watch. An overlay is one too, except at "/",
// which is C whatever it is. Decided from the type alone, so that building the map touches no volume; FUSE and
// shared folders that carry data (fuse, fuse.sshfs, virtiofs, vboxsf) are not listed and keep their letters.
// Each with the magic number statfs gives its file system, by which a point is judged without the table.
struct KernelView {
  std::string_view name{};
  std::uint64_t magic = 0;
};
constexpr std::uint64_t kFuseMagic = 0x65735546;
constexpr std::uint64_t kOverlayMagic = 0x794c7630;
constexpr std::uint64_t kTmpfsMagic = 0x01021994;
constexpr KernelView kKernelViews[] = {
    {.name = "proc", .magic = 0x9fa0},
    {.name = "sysfs", .magic = 0x62656572},
    {.name = "cgroup", .magic = 0x27e0eb},
    {.name = "cgroup2", .magic = 0x63677270},
    {.name = "devpts", .magic = 0x1cd1},
    {.name = "devtmpfs", .magic = kTmpfsMagic},
    {.name = "tmpfs", .magic = kTmpfsMagic},
    {.name = "ramfs", .magic = 0x858458f6},
    {.name = "mqueue", .magic = 0x19800202},
    {.name = "debugfs", .magic = 0x64626720},
    {.name = "tracefs", .magic = 0x74726163},
    {.name = "securityfs", .magic = 0x73636673},
    {.name = "pstore", .magic = 0x6165676c},
    {.name = "bpf", .magic = 0xcafe4a11},
    {.name = "configfs", .magic = 0x62656570},
    {.name = "fusectl", .magic = 0x65735543},
    {.name = "hugetlbfs", .magic = 0x958458f6},
    {.name = "autofs", .magic = 0x0187},
    {.name = "binfmt_misc", .magic = 0x42494e4d},
    {.name = "efivarfs", .magic = 0xde5e81e4},
    {.name = "nsfs", .magic = 0x6e736673},
    {.name = "rpc_pipefs", .magic = 0x67596969},
    {.name = "selinuxfs", .magic = 0xf97cff8c},
    {.name = "apparmorfs", .magic = 0x5a3c69f0},
    {.name = "resctrl", .magic = 0x07655821},
    {.name = "binder", .magic = 0x6c6f6f70},
    {.name = "nfsd", .magic = 0x6e667364},
    {.name = "overlay", .magic = kOverlayMagic},
    {.name = "squashfs", .magic = 0x73717368},
    {.name = "erofs", .magic = 0xe0f5e1e2},
    {.name = "fuse.lxcfs", .magic = kFuseMagic},
    {.name = "fuse.portal", .magic = kFuseMagic},
    {.name = "fuse.gvfsd-fuse", .magic = kFuseMagic},
};

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The next blank-separated field from position at on; empty at the end of the line.
std::string_view NextField(std::string_view line, std::size_t& at) {
  std::size_t end = at;  // a local, which the loops keep in a register
  while (end < line.size() && line[end] == ' ') ++end;
  const std::size_t start = end;
  while (end < line.size() && line[end] != ' ') ++end;
  at = end;
  return line.substr(start, end - start);
}

// Plain decimal digits, as the kernel writes them; anything else, or a number too long for the type, fails.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<Number>::digits10)) return false;
  Number number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = static_cast<Number>(number * 10 + (c - '0'));
  }
  value = number;
  return true;
}

bool ParseDevice(std::string_view text, std::uint32_t& major, std::uint32_t& minor) {
  const std::size_t colon = text.find(':');
  return colon != std::string_view::npos && ParseNumber(text.substr(0, colon), major) &&
         ParseNumber(text.substr(colon + 1), minor);
}

bool ParseLine(std::string_view line, Mount& mount) {
  // id parent major:minor root mount-point options [optional fields...] - type source super-options
  std::size_t at = 0;
  std::string_view fields[5];
  for (std::string_view& field : fields) {
    field = NextField(line, at);
    if (field.empty()) return false;
  }
  // The separator is the first "-" standing alone after the options, which are not read: looked for with
  // memchr past the options and the optional fields, in which no "-" stands alone.
  while (at < line.size() && line[at] == ' ') ++at;
  if (at == line.size()) return false;  // no options
  for (++at;; ++at) {
    at = line.find('-', at);
    if (at == std::string_view::npos) return false;
    if (line[at - 1] == ' ' && (at + 1 == line.size() || line[at + 1] == ' ')) break;
  }
  ++at;
  const std::string_view type = NextField(line, at);
  if (type.empty()) return false;
  if (!ParseNumber(fields[0], mount.mountId) || !ParseNumber(fields[1], mount.parentId) ||
      !ParseDevice(fields[2], mount.major, mount.minor)) {
    return false;
  }
  mount.line = line;
  mount.root = fields[3];
  mount.mountPoint = fields[4];
  mount.fileSystem = type;
  // The source stands one blank after the type, and may be empty (a mount made with an empty source).
  std::size_t end = at + 1;
  while (end < line.size() && line[end] != ' ') ++end;
  mount.source = at < line.size() ? line.substr(at + 1, end - at - 1) : std::string_view();
  return true;
}

// Most fields hold no escape and are taken as they are.
std::string FieldText(std::string_view field) {
  return field.find('\\') == std::string_view::npos ? std::string(field) : UnescapeMountField(field);
}

// The field unescaped, in scratch only when it holds an escape.
std::string_view FieldText(std::string_view field, std::string& scratch) {
  if (field.find('\\') == std::string_view::npos) return field;
  scratch = UnescapeMountField(field);
  return scratch;
}

Volume VolumeOf(char letter, const Mount& mount) {
  Volume volume{.drive = {.letter = letter}, .mountId = mount.mountId};
  DescribeMount(mount, volume.drive);
  return volume;
}

// A letter that stands for mountPoint, with nothing of a volume there.
Volume NoVolumeAt(char letter, std::string mountPoint) {
  return Volume{.drive = {.letter = letter, .mountPoint = std::move(mountPoint)}};
}

// A mount point's slot in the table of first mounts: a multiply-and-fold of eight bytes at a time, every byte
// counted (a docker host's mount points differ in the middle: ".../overlay2/<id>/merged").
std::size_t HashOf(std::string_view point) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = point.size();
  for (std::size_t at = 0; at < point.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, point.data() + at, std::min<std::size_t>(8, point.size() - at));
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 32;  // the high bits, where a product keeps its differences, reach the low ones the slot uses
  }
  return static_cast<std::size_t>(hash);
}

}  // namespace

void DescribeMount(const Mount& mount, DriveDescription& drive) {
  drive.mountPoint = FieldText(mount.mountPoint);
  drive.fileSystem = FieldText(mount.fileSystem);
  drive.device = {.major = mount.major, .minor = mount.minor};
  drive.source = FieldText(mount.source);
}

std::uint64_t SourceIdentity(std::string_view fileSystem, std::string_view source) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
  const auto take = [&hash](char c) { hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull; };
  for (const char c : fileSystem) take(c);
  take('\0');
  for (const char c : source) take(c);
  return hash != 0 ? hash : 1;
}

VolumeIdentity IdentityOf(std::uint64_t fileSystemId, std::string_view fileSystem, std::string_view source) {
  VolumeIdentity identity;
  identity.fileSystemId = fileSystemId;
  if (fileSystemId == 0 && !fileSystem.empty()) identity.sourceId = SourceIdentity(fileSystem, source);
  return identity;
}

bool IsPinnedVolume(const VolumeIdentity& pinned, const VolumeIdentity& now) {
  if (pinned.fileSystemId != 0) return now.fileSystemId == pinned.fileSystemId;
  if (pinned.sourceId != 0) return now.fileSystemId == 0 && now.sourceId == pinned.sourceId;
  return true;
}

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
  std::size_t lines = 1;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) ++lines;
  std::vector<Mount> mounts;
  mounts.reserve(lines);
  Mount mount;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (ParseLine(text.substr(start, end - start), mount)) mounts.push_back(mount);
    start = end + 1;
  }
  return mounts;
}

bool IsVirtualFileSystem(std::string_view fileSystem) {
  return std::any_of(std::begin(kKernelViews), std::end(kKernelViews),
                     [fileSystem](const KernelView& view) { return view.name == fileSystem; });
}

// FUSE types differ only by the subtype that the table names, and an overlay is a view or C by where it stands:
// statfs alone cannot tell them. Every other magic a kernel view has is that view's own.
bool IsKernelViewMagic(std::uint64_t magic) {
  return magic != kFuseMagic && magic != kOverlayMagic &&
         std::any_of(std::begin(kKernelViews), std::end(kKernelViews),
                     [magic](const KernelView& view) { return view.magic == magic; });
}

PointHolds WhatPointHolds(const VolumeStat& point, std::uint32_t rootMajor, std::uint32_t rootMinor) {
  if (point.mountRoot == VolumeStat::MountRoot::Unknown) return PointHolds::AskTheTable;
  if (point.mountRoot == VolumeStat::MountRoot::No) return PointHolds::Nothing;
  if (point.fileSystemType == kFuseMagic || point.fileSystemType == kOverlayMagic) return PointHolds::AskTheTable;
  if (IsKernelViewMagic(point.fileSystemType)) return PointHolds::Nothing;
  if (point.major == rootMajor && point.minor == rootMinor) return PointHolds::Nothing;
  return PointHolds::AVolume;
}

std::vector<const LetterPin*> HonouredPins(std::span<const LetterPin> pins) {
  std::vector<const LetterPin*> honoured;
  honoured.reserve(pins.size());
  for (const LetterPin& pin : pins) {
    if (!IsSoundPin(pin)) continue;
    const bool taken = std::any_of(honoured.begin(), honoured.end(), [&pin](const LetterPin* p) {
      return p->letter == pin.letter || p->mountPoint == pin.mountPoint;
    });
    if (!taken) honoured.push_back(&pin);
  }
  return honoured;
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
//
// Pins come before that order: a letter pinned to a mount point names what is visible there whatever its place
// in the table, so that an unmounted volume or another order of mounting never moves it; the other points take
// the letters that no pin holds. A pinned point that shows only a kernel view, or the root's own device, holds
// none of the volumes a letter was saved for: the letter is then not mounted, as when nothing is mounted there.
std::vector<Volume> AssignLetters(std::span<const Mount> mounts, std::span<const LetterPin> pins) {
  // At each mount point's first mount, the index of its visible one, found through an open-addressing table of
  // first mounts keyed by mount point: linear in the size of the table, and two allocations whatever it holds.
  constexpr std::uint32_t kNotFirst = UINT32_MAX;
  std::vector<std::uint32_t> visibleOf(mounts.size(), kNotFirst);
  std::size_t capacity = 16;
  while (capacity < 2 * mounts.size()) capacity *= 2;
  std::vector<std::uint32_t> firstAt(capacity, kNotFirst);
  const Mount* root = nullptr;
  for (std::uint32_t i = 0; i < mounts.size(); ++i) {
    std::size_t slot = HashOf(mounts[i].mountPoint) & (capacity - 1);
    while (firstAt[slot] != kNotFirst && mounts[firstAt[slot]].mountPoint != mounts[i].mountPoint)
      slot = (slot + 1) & (capacity - 1);
    if (firstAt[slot] == kNotFirst) firstAt[slot] = i;
    visibleOf[firstAt[slot]] = i;
    if (mounts[i].mountPoint == "/") root = &mounts[i];
  }

  // The visible mount at a mount point as the table writes it, or nothing.
  const auto visibleAt = [&](std::string_view point) -> const Mount* {
    for (std::size_t slot = HashOf(point) & (capacity - 1); firstAt[slot] != kNotFirst; slot = (slot + 1) & (capacity - 1))
      if (mounts[firstAt[slot]].mountPoint == point) return &mounts[visibleOf[firstAt[slot]]];
    return nullptr;
  };
  // A lookup on the way to a mount point crosses the visible mount at each leading point ("/", "/a" for
  // "/a/b"); the first of them that is not on a block device can leave it hanging.
  const auto withItsPath = [&](Volume volume, const Mount& mount) {
    const std::string_view point = mount.mountPoint;
    for (std::size_t end = 1; end < point.size(); end = point.find('/', end + 1)) {
      const Mount* crossed = visibleAt(point.substr(0, end));
      if (crossed != nullptr && crossed->major == 0) {
        volume.hangsOnTheWay = true;
        volume.wayMajor = crossed->major;
        volume.wayMinor = crossed->minor;
        break;
      }
    }
    return volume;
  };

  std::vector<Volume> volumes;
  volumes.reserve(8);
  volumes.push_back(root != nullptr ? VolumeOf('C', *root) : NoVolumeAt('C', "/"));
  const auto lettered = [&volumes](const Mount& mount) {
    return std::any_of(volumes.begin(), volumes.end(), [&mount](const Volume& volume) {
      return volume.drive.mounted && volume.drive.device == DeviceNumber{.major = mount.major, .minor = mount.minor};
    });
  };

  // The pinned letters first, each sound pin once: the first pin of a letter, and of a mount point, counts.
  std::array<bool, 26> pinnedLetter{};
  if (!pins.empty()) {
    std::string scratch;
    for (const LetterPin* honoured : HonouredPins(pins)) {
      const LetterPin& pin = *honoured;
      pinnedLetter[static_cast<std::size_t>(pin.letter - 'A')] = true;
      const Mount* visible = nullptr;
      for (std::size_t i = 0; i < mounts.size() && visible == nullptr; ++i)
        if (visibleOf[i] != kNotFirst && FieldText(mounts[i].mountPoint, scratch) == pin.mountPoint)
          visible = &mounts[visibleOf[i]];
      const bool holdsAVolume = visible != nullptr && !IsVirtualFileSystem(visible->fileSystem) &&
                                !(root != nullptr && visible->major == root->major && visible->minor == root->minor);
      Volume volume = holdsAVolume ? withItsPath(VolumeOf(pin.letter, *visible), *visible)
                                   : NoVolumeAt(pin.letter, pin.mountPoint);
      volume.drive.pinned = true;
      volume.drive.mounted = holdsAVolume;
      if (pin.volume) volume.pinnedVolume = *pin.volume;
      volumes.push_back(std::move(volume));
    }
  }

  char next = 'D';
  const auto skipPinned = [&next, &pinnedLetter] {
    while (next <= 'Z' && pinnedLetter[static_cast<std::size_t>(next - 'A')]) ++next;
  };
  skipPinned();
  for (std::size_t i = 0; i < mounts.size() && next <= 'Z'; ++i) {
    if (visibleOf[i] == kNotFirst) continue;
    const Mount& mount = mounts[visibleOf[i]];
    if (mount.mountPoint == "/" || IsVirtualFileSystem(mount.fileSystem) || lettered(mount)) continue;
    volumes.push_back(withItsPath(VolumeOf(next++, mount), mount));
    skipPinned();
  }
  std::sort(volumes.begin(), volumes.end(), [](const Volume& a, const Volume& b) { return a.drive.letter < b.drive.letter; });
  return volumes;
}

char LetterOfPath(std::span<const Mount> mounts, std::span<const Volume> volumes, std::string_view path) {
  const Mount* holder = nullptr;
  std::string scratch;
  for (const Mount& mount : mounts) {
    // Of the mount points that lead path, the longer unescaped is the longer as written too. ">=": of two mounts
    // at the same point, the later one is visible.
    if ((holder == nullptr || mount.mountPoint.size() >= holder->mountPoint.size()) &&
        LeadsPath(FieldText(mount.mountPoint, scratch), path)) {
      holder = &mount;
    }
  }
  if (holder == nullptr) return 'C';
  const std::string_view holderPoint = FieldText(holder->mountPoint, scratch);
  for (const Volume& volume : volumes) {
    if (volume.drive.mounted && volume.drive.mountPoint == holderPoint) return volume.drive.letter;
  }
  for (const Volume& volume : volumes) {
    if (volume.drive.mounted && volume.drive.device == DeviceNumber{.major = holder->major, .minor = holder->minor})
      return volume.drive.letter;
  }
  return 'C';
}

}  // namespace brim::linuxpc
