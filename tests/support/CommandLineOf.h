#pragma once
// The command line of a tail written as one string, split into words as a shell would.
#include <string_view>

#include "core/CommandLine.h"
#include "platform/fake/FakeMachine.h"

namespace brim::testing {

inline CommandLine CommandLineOf(std::string_view tail) { return CommandLine::Of(fake::WordsOf(tail)); }

}  // namespace brim::testing
