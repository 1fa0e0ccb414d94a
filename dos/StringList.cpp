#include "dos/StringList.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace brim {

namespace {

// Unsigned bytes from the first, the first difference decides, a proper prefix is smaller; no case folding.
int CompareStrings(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < common; ++k) {
    const auto x = static_cast<unsigned char>(a[k]);
    const auto y = static_cast<unsigned char>(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The deferred ranges of SortStrings. The program's runs of ten elements never get past the fixed part; a
// longer run spills into the vector rather than losing a range.
class RangeStack {
 public:
  struct Range {
    int lo;
    int hi;
  };
  bool Empty() const { return size_ == 0; }
  void Push(Range range) {
    if (size_ < fixed_.size())
      fixed_[size_] = range;
    else
      spill_.push_back(range);
    ++size_;
  }
  Range Pop() {
    --size_;
    if (size_ < fixed_.size()) return fixed_[size_];
    const Range range = spill_.back();
    spill_.pop_back();
    return range;
  }

 private:
  std::array<Range, 32> fixed_{};
  std::vector<Range> spill_;
  std::size_t size_ = 0;
};

}  // namespace

std::int16_t CountOccurrences(std::string_view source, std::string_view pattern) {
  std::int16_t count = 0;
  if (source.empty() || pattern.empty()) return 0;
  std::size_t start = 0;
  std::size_t remaining = source.size();
  while (pattern.size() <= remaining) {
    std::size_t k = 0;
    while (k < pattern.size() && (pattern[k] == '?' || pattern[k] == source[start + k])) ++k;
    if (k == pattern.size()) {
      ++count;
      start += pattern.size();
      remaining -= pattern.size();
    } else {
      ++start;
      --remaining;
    }
  }
  return count;
}

void SortStrings(std::span<std::string> run, std::int16_t count, std::int16_t direction) {
  // The caller gives the run's bounds; a count beyond the span is held to the span rather than read past it.
  const int n = std::min<int>(count, static_cast<int>(run.size()));
  if (n < 1) return;
  // sign > 0 sorts ascending: "before the pivot" means smaller. Descending flips every comparison.
  const int sign = direction == 0 ? 1 : -1;
  auto before = [&](int a, int b) { return sign * CompareStrings(run[static_cast<std::size_t>(a)], run[static_cast<std::size_t>(b)]) < 0; };

  RangeStack deferred;
  int lo = 0;
  int hi = n - 1;
  for (;;) {
    // Partition [lo, hi]; the pivot is followed by its index through the exchanges.
    int p = (lo + hi) / 2;
    int i = lo;
    int j = hi;
    do {
      while (before(i, p)) ++i;
      while (before(p, j)) --j;
      if (i > j) break;
      if (i < j) {
        std::swap(run[static_cast<std::size_t>(i)], run[static_cast<std::size_t>(j)]);
        if (i == p)
          p = j;
        else if (j == p)
          p = i;
      }
      ++i;
      --j;
    } while (i <= j);

    // The left part goes on at once, the right part waits.
    if (i < hi) deferred.Push({i, hi});
    hi = j;
    if (lo < hi) continue;
    if (deferred.Empty()) return;
    const RangeStack::Range next = deferred.Pop();
    lo = next.lo;
    hi = next.hi;
  }
}

void DeleteElement(std::span<std::string> run, std::int16_t count) {
  // The run covers count + 1 elements; a count beyond the span is held to it.
  const int n = std::min<int>(count, static_cast<int>(run.size()) - 1);
  for (int k = 0; k < n; ++k) std::swap(run[static_cast<std::size_t>(k)], run[static_cast<std::size_t>(k) + 1]);
}

}  // namespace brim
