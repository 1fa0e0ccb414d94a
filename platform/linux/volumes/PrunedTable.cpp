#include "platform/linux/volumes/PrunedTable.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/volumes/MountTable.h"

namespace brim::linuxpc {
namespace {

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

// The points the kept mounts must lead, sorted, so that whether a point leads one of them is two searches: the
// point itself, and the first one below it (every path that starts with point + "/" sorts together).
class Targets {
 public:
  explicit Targets(std::vector<std::string> points) : points_(std::move(points)) {
    std::sort(points_.begin(), points_.end());
    points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
  }

  // LeadsPath(point, target) for some target.
  bool LedBy(std::string_view point) {
    if (point == "/") return true;  // "/" is always a target
    const auto at = std::lower_bound(points_.begin(), points_.end(), point);
    if (at != points_.end() && *at == point) return true;
    below_.assign(point);
    below_ += '/';
    const auto under = std::lower_bound(at, points_.end(), below_);
    return under != points_.end() && under->starts_with(below_);
  }

 private:
  std::vector<std::string> points_;
  std::string below_{};
};

}  // namespace

void AppendMountInfoLine(std::string& text, const ListedMount& mount, const MountStrings& strings) {
  // id parent major:minor root mount-point options - type source super-options
  AppendNumber(text, mount.mountId);
  text += ' ';
  AppendNumber(text, mount.parentMountId);
  text += ' ';
  AppendNumber(text, mount.major);
  text += ':';
  AppendNumber(text, mount.minor);
  text += ' ';
  AppendEscaped(text, strings.root);
  text += ' ';
  AppendEscaped(text, strings.point);
  const std::string_view access = mount.readOnly ? " ro - " : " rw - ";
  text += access;
  AppendEscaped(text, strings.fileSystem);
  text += ' ';
  AppendEscaped(text, strings.source);
  text += access.substr(0, 3);
  text += '\n';
}

std::optional<std::string> PrunedMountInfo(std::span<const ListedMount> mounts, std::span<const std::string> points,
                                           const FetchStrings& fetch, std::size_t mostFetches) {
  // Each mount's strings once, in the order they were asked; kNone before, kGone for a mount unmounted since.
  constexpr std::uint32_t kNone = UINT32_MAX, kGone = UINT32_MAX - 1;
  std::vector<std::uint32_t> stringsOf(mounts.size(), kNone);
  std::vector<MountStrings> fetched;
  bool failed = false;
  const auto ask = [&](std::size_t i) -> const MountStrings* {
    if (stringsOf[i] == kNone) {
      if (fetched.size() >= mostFetches) {
        failed = true;
        return nullptr;
      }
      MountStrings strings;
      const MountFetch got = fetch(mounts[i], strings);
      if (got == MountFetch::Failed) {
        failed = true;
        return nullptr;
      }
      if (got == MountFetch::Gone) {
        stringsOf[i] = kGone;
      } else {
        stringsOf[i] = static_cast<std::uint32_t>(fetched.size());
        fetched.push_back(std::move(strings));
      }
    }
    return stringsOf[i] == kGone ? nullptr : &fetched[stringsOf[i]];
  };

  // The tree by ids: each mount's index by its id, and the mounts by their parents' ids, in the listing's order.
  using IdAt = std::pair<std::uint64_t, std::uint32_t>;
  std::vector<IdAt> byId(mounts.size());
  for (std::uint32_t i = 0; i < mounts.size(); ++i) byId[i] = {mounts[i].id, i};
  std::sort(byId.begin(), byId.end());
  std::vector<IdAt> byParent(mounts.size());
  for (std::uint32_t i = 0; i < mounts.size(); ++i) byParent[i] = {mounts[i].parentId, i};
  std::sort(byParent.begin(), byParent.end());
  constexpr std::uint32_t kUnlisted = UINT32_MAX;
  const auto indexOf = [&byId](std::uint64_t id) {
    const auto at = std::lower_bound(byId.begin(), byId.end(), IdAt{id, 0});
    return at != byId.end() && at->first == id ? at->second : kUnlisted;
  };
  // A namespace's root is its own parent; a root outside the listing is no parent of it.
  const auto isRoot = [&](std::uint32_t i) {
    return mounts[i].parentId == mounts[i].id || indexOf(mounts[i].parentId) == kUnlisted;
  };
  const auto childrenOf = [&byParent, &mounts](std::uint32_t parent) {
    const std::uint64_t id = mounts[parent].id;
    const auto first = std::lower_bound(byParent.begin(), byParent.end(), IdAt{id, 0});
    auto last = first;
    while (last != byParent.end() && last->first == id) ++last;
    return std::span<const IdAt>(first, last);
  };

  // Before any string is asked, what the walk asks at least: the volumes, the roots and the mounts between (the
  // parents' points lead their children's), with the children of them all. Past mostFetches the whole table
  // costs less (a root with many children, a host of containers), and no string is asked in vain.
  {
    std::vector<bool> onTheWay(mounts.size()), asked(mounts.size());
    std::size_t asks = 0;
    const auto count = [&](std::uint32_t i) {
      if (!asked[i]) {
        asked[i] = true;
        ++asks;
      }
    };
    for (std::uint32_t i = 0; i < mounts.size() && asks <= mostFetches; ++i) {
      const bool root = isRoot(i);
      if (!root && IsKernelViewMagic(mounts[i].magic)) continue;
      for (std::uint32_t at = i; at != kUnlisted && !onTheWay[at];) {
        onTheWay[at] = true;
        count(at);
        for (const IdAt& child : childrenOf(at)) count(child.second);
        at = isRoot(at) ? kUnlisted : indexOf(mounts[at].parentId);
      }
    }
    if (asks > mostFetches) return std::nullopt;
    fetched.reserve(asks + 16);
  }

  // The volumes first: their points are targets too.
  std::vector<bool> kept(mounts.size());
  std::vector<std::string> targets(points.begin(), points.end());
  targets.emplace_back(1, '/');
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    if (IsKernelViewMagic(mounts[i].magic)) continue;
    const MountStrings* strings = ask(i);
    if (failed) return std::nullopt;
    if (strings == nullptr) continue;
    kept[i] = true;
    targets.push_back(strings->point);
  }
  Targets led(std::move(targets));

  // From the roots down through the kept mounts alone.
  std::vector<std::uint32_t> toVisit;
  for (std::uint32_t i = 0; i < mounts.size(); ++i) {
    if (!isRoot(i)) continue;
    const MountStrings* strings = ask(i);
    if (failed) return std::nullopt;
    if (strings == nullptr) continue;
    kept[i] = true;
    toVisit.push_back(i);
  }
  std::vector<bool> visited(mounts.size());
  while (!toVisit.empty()) {
    const std::uint32_t parent = toVisit.back();
    toVisit.pop_back();
    if (visited[parent]) continue;
    visited[parent] = true;
    for (const IdAt& child : childrenOf(parent)) {
      const std::uint32_t i = child.second;
      if (i == parent) continue;
      const MountStrings* strings = ask(i);
      if (failed) return std::nullopt;
      if (strings == nullptr || !led.LedBy(strings->point)) continue;
      kept[i] = true;
      toVisit.push_back(i);
    }
  }

  std::string text;
  text.reserve(fetched.size() * 96);
  for (std::size_t i = 0; i < mounts.size(); ++i)
    if (kept[i]) AppendMountInfoLine(text, mounts[i], fetched[stringsOf[i]]);
  return text;
}

}  // namespace brim::linuxpc
