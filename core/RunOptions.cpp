/*
 * Reduces the command tail to four switch counts and a flag derived from two of them.
 */
#include "core/RunOptions.h"

#include <string>

#include "dos/StringList.h"

namespace brim {

RunOptions ParseRunOptions(std::string_view commandTail) {
  const std::string tail(commandTail);
  RunOptions options;
  options.Switches.S = CountOccurrences(tail, "/S");
  options.Switches.U = CountOccurrences(tail, "/U");
  options.Switches.C = CountOccurrences(tail, "/C");
  options.Switches.M = CountOccurrences(tail, "/M");
  // /C and /M do not count here: "/C" alone gives 0 + 0, so false.
  options.StartedWithSwitch = options.Switches.S + options.Switches.U != 0;
  return options;
}

}  // namespace brim
