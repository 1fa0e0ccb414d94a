#include "platform/linux/volumes/MountListing.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/volumes/PrunedTable.h"

namespace brim::linuxpc {
namespace {

// The kernel's interface (Linux 6.8 on; Debian 12's headers predate it): the request, the fixed part of the
// answer as far as the letters read it, and the bits that ask for its parts.
constexpr long kListMount = 458;
constexpr long kStatMount = 457;
constexpr std::uint64_t kListFromRoot = ~std::uint64_t{0};  // LSMT_ROOT
struct MountIdRequest {
  std::uint32_t size = sizeof(MountIdRequest);
  std::uint32_t spare = 0;
  std::uint64_t mountId = 0;
  std::uint64_t param = 0;
};
static_assert(sizeof(MountIdRequest) == 24);  // MNT_ID_REQ_SIZE_VER0
struct StatMountHead {
  std::uint32_t size = 0;
  std::uint32_t mountOptions = 0;
  std::uint64_t mask = 0;
  std::uint32_t deviceMajor = 0;
  std::uint32_t deviceMinor = 0;
  std::uint64_t magic = 0;
  std::uint32_t superFlags = 0;
  std::uint32_t fileSystemType = 0;  // offsets of strings into the text after the fixed part
  std::uint64_t mountId = 0;
  std::uint64_t parentId = 0;
  std::uint32_t oldMountId = 0;  // the ids of mountinfo and statx
  std::uint32_t oldParentId = 0;
  std::uint64_t attributes = 0;
  std::uint64_t propagation = 0;
  std::uint64_t peerGroup = 0;
  std::uint64_t master = 0;
  std::uint64_t propagateFrom = 0;
  std::uint32_t mountRoot = 0;
  std::uint32_t mountPoint = 0;
  std::uint64_t namespaceId = 0;
  std::uint32_t fileSystemSubtype = 0;
  std::uint32_t source = 0;
  std::uint32_t optionCount = 0;
  std::uint32_t optionArray = 0;
  std::uint32_t securityOptionCount = 0;
  std::uint32_t securityOptionArray = 0;
  std::uint64_t supportedMask = 0;
};
static_assert(offsetof(StatMountHead, source) == 124 && offsetof(StatMountHead, supportedMask) == 144);
constexpr std::size_t kStringsAt = 512;  // the fixed part's size: the strings follow it
constexpr std::uint64_t kSuperBasic = 0x1, kMountBasic = 0x2, kMountRoot = 0x8, kMountPoint = 0x10,
                        kFileSystemType = 0x20, kFileSystemSubtype = 0x100, kSource = 0x200, kSupportedMask = 0x1000;
constexpr std::uint64_t kReadOnly = 0x1;  // MOUNT_ATTR_RDONLY
// Measured on Linux 7.3 (bench/mount_table_bench.cpp, quiet machine): a mount's numbers cost about a third of
// its line in mountinfo read and made into letters, its strings about twice that line. The cut-down listing
// against mountinfo, at 22 / 132 / 2,122 / 20,022 mounts: 0.86 / 0.80 / 0.58 / 0.47 where a few strings are
// asked; where a third of the mounts need theirs (disks that are children of "/" beside as many other mounts),
// 1.06 to 1.26 at every size, even 1.09 at 42 mounts with a quarter of them asked. So the listing asks at most
// one mount in four for its strings (PrunedMountInfo refuses beforehand what would ask more), and below 100
// mounts, where it saves some 10 µs at best and a refusal costs its numbers in vain, mountinfo is read at once.
constexpr std::size_t kFewestForListing = 100;
constexpr std::size_t kMountsPerFetch = 4;
constexpr std::uint64_t kWanted =
    kSuperBasic | kMountBasic | kMountRoot | kMountPoint | kFileSystemType | kFileSystemSubtype | kSource;
// The parts every answer has when asked: the numbers, the point and the type (a subtype or a source may lack).
constexpr std::uint64_t kNeverEmpty = kSuperBasic | kMountBasic | kMountPoint | kFileSystemType;

constexpr bool Holds(std::uint64_t mask, std::uint64_t bits) { return (mask & bits) == bits; }

// Every mount's unique id below the caller's root, in the kernel's order; nothing where listmount fails.
std::optional<std::vector<std::uint64_t>> ListMountIds() {
  // Batches that start small and double: a table of a few dozen mounts (read through mountinfo then) costs one
  // small answer, not a large buffer written for nothing.
  std::vector<std::uint64_t> ids;
  std::size_t batch = 128;
  MountIdRequest request;
  request.mountId = kListFromRoot;
  for (;;) {
    const std::size_t listed = ids.size();
    ids.resize(listed + batch);
    const long got = syscall(kListMount, &request, ids.data() + listed, batch, 0);
    if (got < 0) return std::nullopt;
    ids.resize(listed + static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < batch) return ids;
    request.param = ids.back();  // the next batch starts after the last one listed
    batch = std::min<std::size_t>(batch * 2, 4096);
  }
}

// Asks statmount about one mount, with a buffer that grows to what its strings need.
class MountStat {
 public:
  enum class Answer : std::uint8_t { Given, Gone, Failed };

  // The answer of the mount with id to the parts of mask, which must all be given (those that hold text may be
  // empty). The first question also asks what the kernel can say: one that cannot say all that the letters need
  // (the subtype and the source, about 6.14 on) fails it, which leaves the table to mountinfo.
  Answer Ask(std::uint64_t id, std::uint64_t mask) {
    MountIdRequest request;
    request.mountId = id;
    request.param = mask | (askedSupport_ ? 0 : kSupportedMask);
    long got = 0;
    while ((got = syscall(kStatMount, &request, answer_.data(), answer_.size(), 0)) < 0 && errno == EOVERFLOW)
      answer_.resize(answer_.size() * 2);
    if (got < 0) return errno == ENOENT ? Answer::Gone : Answer::Failed;  // ENOENT: unmounted since it was listed
    std::memcpy(&head_, answer_.data(), sizeof head_);
    if (!std::exchange(askedSupport_, true) &&
        (!Holds(head_.mask, kSupportedMask) || !Holds(head_.supportedMask, kWanted)))
      return Answer::Failed;
    return Holds(head_.mask, mask & kNeverEmpty) ? Answer::Given : Answer::Failed;
  }

  // The numbers of the last answer, which must hold kSuperBasic and kMountBasic.
  ListedMount Numbers() const {
    return ListedMount{.id = head_.mountId,
                       .parentId = head_.parentId,
                       .mountId = head_.oldMountId,
                       .parentMountId = head_.oldParentId,
                       .major = head_.deviceMajor,
                       .minor = head_.deviceMinor,
                       .magic = head_.magic,
                       .readOnly = (head_.attributes & kReadOnly) != 0};
  }

  // The strings of the last answer, which must hold kWanted.
  MountStrings Strings() const {
    MountStrings strings{.root = std::string(StringOf(kMountRoot, head_.mountRoot)),
                         .point = std::string(StringOf(kMountPoint, head_.mountPoint)),
                         .fileSystem = std::string(StringOf(kFileSystemType, head_.fileSystemType)),
                         .source = std::string(StringOf(kSource, head_.source))};
    const std::string_view subtype = StringOf(kFileSystemSubtype, head_.fileSystemSubtype);
    if (!subtype.empty()) {
      strings.fileSystem += '.';
      strings.fileSystem += subtype;
    }
    return strings;
  }

 private:
  // The string at an offset of the answer, if the mask says it was written and it lies inside.
  std::string_view StringOf(std::uint64_t bit, std::uint32_t offset) const {
    if ((head_.mask & bit) == 0 || kStringsAt + offset >= answer_.size()) return {};
    const char* text = answer_.data() + kStringsAt + offset;
    return std::string_view(text, strnlen(text, answer_.size() - kStringsAt - offset));
  }

  std::vector<char> answer_ = std::vector<char>(8192);
  StatMountHead head_{};
  bool askedSupport_ = false;
};

// The numbers of every listed mount still mounted, in the listing's order; nothing where a question fails.
std::optional<std::vector<ListedMount>> NumbersOf(std::span<const std::uint64_t> ids, MountStat& stat) {
  std::vector<ListedMount> mounts;
  mounts.reserve(ids.size());
  for (const std::uint64_t id : ids) {
    const MountStat::Answer answer = stat.Ask(id, kSuperBasic | kMountBasic);
    if (answer == MountStat::Answer::Failed) return std::nullopt;
    if (answer == MountStat::Answer::Given) mounts.push_back(stat.Numbers());
  }
  return mounts;
}

// Asks a mount's strings for PrunedMountInfo.
FetchStrings StringsThrough(MountStat& stat) {
  return [&stat](const ListedMount& mount, MountStrings& strings) {
    switch (stat.Ask(mount.id, kWanted)) {
      case MountStat::Answer::Given:
        strings = stat.Strings();
        return MountFetch::Fetched;
      case MountStat::Answer::Gone:
        return MountFetch::Gone;
      case MountStat::Answer::Failed:
        break;
    }
    return MountFetch::Failed;
  };
}

// The listed mounts that bear on the letters at points (PrunedMountInfo).
std::optional<std::string> PrunedListing(std::span<const std::uint64_t> ids, std::span<const std::string> points,
                                         std::optional<std::size_t> mostFetches) {
  MountStat stat;
  const std::optional<std::vector<ListedMount>> mounts = NumbersOf(ids, stat);
  if (!mounts) return std::nullopt;
  return PrunedMountInfo(*mounts, points, StringsThrough(stat),
                         mostFetches.value_or(mounts->size() / kMountsPerFetch));
}

}  // namespace

std::string ReadMountInfo() {
  // Plain reads rather than streams: a check run that finds nothing to show should cost next to nothing.
  std::string text;
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[8192];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

std::optional<std::string> ListMounts() {
  const std::optional<std::vector<std::uint64_t>> ids = ListMountIds();
  if (!ids || ids->empty()) return std::nullopt;
  MountStat stat;
  std::string text;
  text.reserve(ids->size() * 96);
  for (const std::uint64_t id : *ids) {
    const MountStat::Answer answer = stat.Ask(id, kWanted);
    if (answer == MountStat::Answer::Failed) return std::nullopt;
    if (answer == MountStat::Answer::Given) AppendMountInfoLine(text, stat.Numbers(), stat.Strings());
  }
  return text;
}

std::optional<std::string> ListMountsFor(std::span<const std::string> points,
                                         std::optional<std::size_t> mostFetches) {
  const std::optional<std::vector<std::uint64_t>> ids = ListMountIds();
  if (!ids || ids->empty()) return std::nullopt;
  return PrunedListing(*ids, points, mostFetches);
}

std::string ReadLetterTable(std::span<const std::string> points) {
  const std::optional<std::vector<std::uint64_t>> ids = ListMountIds();
  if (ids && ids->size() >= kFewestForListing) {
    if (std::optional<std::string> text = PrunedListing(*ids, points, std::nullopt)) return std::move(*text);
  }
  return ReadMountInfo();
}

}  // namespace brim::linuxpc
