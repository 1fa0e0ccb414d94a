#include "platform/linux/volumes/MountListing.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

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
  std::uint32_t size;
  std::uint32_t mountOptions;
  std::uint64_t mask;
  std::uint32_t deviceMajor;
  std::uint32_t deviceMinor;
  std::uint64_t magic;
  std::uint32_t superFlags;
  std::uint32_t fileSystemType;  // offsets of strings into the text after the fixed part
  std::uint64_t mountId;
  std::uint64_t parentId;
  std::uint32_t oldMountId;  // the ids of mountinfo and statx
  std::uint32_t oldParentId;
  std::uint64_t attributes;
  std::uint64_t propagation;
  std::uint64_t peerGroup;
  std::uint64_t master;
  std::uint64_t propagateFrom;
  std::uint32_t mountRoot;
  std::uint32_t mountPoint;
  std::uint64_t namespaceId;
  std::uint32_t fileSystemSubtype;
  std::uint32_t source;
  std::uint32_t optionCount;
  std::uint32_t optionArray;
  std::uint32_t securityOptionCount;
  std::uint32_t securityOptionArray;
  std::uint64_t supportedMask;
};
static_assert(offsetof(StatMountHead, source) == 124 && offsetof(StatMountHead, supportedMask) == 144);
constexpr std::size_t kStringsAt = 512;  // the fixed part's size: the strings follow it
constexpr std::uint64_t kSuperBasic = 0x1, kMountBasic = 0x2, kMountRoot = 0x8, kMountPoint = 0x10,
                        kFileSystemType = 0x20, kFileSystemSubtype = 0x100, kSource = 0x200, kSupportedMask = 0x1000;
constexpr std::uint64_t kWanted =
    kSuperBasic | kMountBasic | kMountRoot | kMountPoint | kFileSystemType | kFileSystemSubtype | kSource;

// Appends text as mountinfo writes a field: blank, tab, newline and backslash as three octal digits.
void AppendEscaped(std::string& line, std::string_view text) {
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      const auto byte = static_cast<unsigned char>(c);
      line += '\\';
      line += static_cast<char>('0' + (byte >> 6));
      line += static_cast<char>('0' + ((byte >> 3) & 7));
      line += static_cast<char>('0' + (byte & 7));
    } else {
      line += c;
    }
  }
}

void AppendNumber(std::string& line, std::uint64_t value) {
  char digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) line += digits[--n];
}

// Every mount's unique id below the caller's root, in the kernel's order; nothing where listmount fails.
std::optional<std::vector<std::uint64_t>> ListMountIds() {
  std::vector<std::uint64_t> ids;
  std::vector<std::uint64_t> batch(4096);
  MountIdRequest request;
  request.mountId = kListFromRoot;
  for (;;) {
    const long got = syscall(kListMount, &request, batch.data(), batch.size(), 0);
    if (got < 0) return std::nullopt;
    ids.insert(ids.end(), batch.begin(), batch.begin() + got);
    if (static_cast<std::size_t>(got) < batch.size()) return ids;
    request.param = ids.back();  // the next batch starts after the last one listed
  }
}

// The string at an offset of the answer, if the mask says it was written and it lies inside.
std::string_view StringOf(const std::vector<char>& answer, std::uint64_t mask, std::uint64_t bit,
                          std::uint32_t offset) {
  if ((mask & bit) == 0 || kStringsAt + offset >= answer.size()) return {};
  const char* text = answer.data() + kStringsAt + offset;
  return std::string_view(text, strnlen(text, answer.size() - kStringsAt - offset));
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
  std::vector<char> answer(8192);
  std::string text;
  text.reserve(ids->size() * 96);
  bool first = true;
  for (const std::uint64_t id : *ids) {
    MountIdRequest request;
    request.mountId = id;
    // The first question also asks what the kernel can say: one that cannot give the subtype and the source
    // (before 6.14 or so) leaves the table to mountinfo.
    request.param = first ? kWanted | kSupportedMask : kWanted;
    long got = 0;
    while ((got = syscall(kStatMount, &request, answer.data(), answer.size(), 0)) < 0 && errno == EOVERFLOW)
      answer.resize(answer.size() * 2);
    if (got < 0) {
      if (errno == ENOENT) continue;  // unmounted since it was listed
      return std::nullopt;
    }
    StatMountHead head;
    std::memcpy(&head, answer.data(), sizeof head);
    if (first) {
      first = false;
      if ((head.mask & kSupportedMask) == 0 ||
          (head.supportedMask & kWanted) != kWanted)
        return std::nullopt;
    }
    if ((head.mask & (kSuperBasic | kMountBasic | kMountPoint | kFileSystemType)) !=
        (kSuperBasic | kMountBasic | kMountPoint | kFileSystemType))
      return std::nullopt;
    // id parent major:minor root mount-point options - type source super-options, as mountinfo has it.
    AppendNumber(text, head.oldMountId);
    text += ' ';
    AppendNumber(text, head.oldParentId);
    text += ' ';
    AppendNumber(text, head.deviceMajor);
    text += ':';
    AppendNumber(text, head.deviceMinor);
    text += ' ';
    AppendEscaped(text, StringOf(answer, head.mask, kMountRoot, head.mountRoot));
    text += ' ';
    AppendEscaped(text, StringOf(answer, head.mask, kMountPoint, head.mountPoint));
    // The options are not read by the letters: only whether the mount is read-only (MOUNT_ATTR_RDONLY).
    const std::string_view access = (head.attributes & 0x1) != 0 ? " ro - " : " rw - ";
    text += access;
    AppendEscaped(text, StringOf(answer, head.mask, kFileSystemType, head.fileSystemType));
    const std::string_view subtype = StringOf(answer, head.mask, kFileSystemSubtype, head.fileSystemSubtype);
    if (!subtype.empty()) {
      text += '.';
      AppendEscaped(text, subtype);
    }
    text += ' ';
    const std::string_view source = StringOf(answer, head.mask, kSource, head.source);
    AppendEscaped(text, source);
    text += access.substr(0, 3);
    text += '\n';
  }
  return text;
}

}  // namespace brim::linuxpc
