#include "core/ProgramTexts.h"

#include <array>

namespace brim {

namespace {

// Put together at compile time, so that the version has one definition and the length limit is checked.
constexpr std::array<std::string_view, 4> kTitleParts = {" BRIMWARN   Version ", kVersion, "   ",
                                                         "Copyright (c) 2026 the BRIMWARN project"};
constexpr std::size_t kTitleSize = [] {
  std::size_t size = 0;
  for (const std::string_view part : kTitleParts) size += part.size();
  return size;
}();
constexpr std::array<char, kTitleSize> kTitleChars = [] {
  std::array<char, kTitleSize> chars{};
  std::size_t at = 0;
  for (const std::string_view part : kTitleParts)
    for (const char c : part) chars[at++] = c;
  return chars;
}();
static_assert(kTitleSize <= 77, "the title line must end inside the frame at column 78");

}  // namespace

const std::string_view kTitleLine(kTitleChars.data(), kTitleChars.size());

}  // namespace brim
