#pragma once
// The program's constant texts that more than one screen or output shows.
#include <string_view>

#include "core/Version.h"  // kVersion, which the title line, the help and --version show

namespace brim {

// The prompt under a screen that waits for any key: the usage report and the setup lists.
inline constexpr std::string_view kPressAnyKey = "[press any key to continue]";

// The title line: the name, the version and the maker's notice, 77 characters at most.
extern const std::string_view kTitleLine;

}  // namespace brim
