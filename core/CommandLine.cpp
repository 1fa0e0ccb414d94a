#include "core/CommandLine.h"

#include <algorithm>
#include <array>
#include <vector>

#include "dos/StringList.h"
#include "platform/Console.h"

namespace brim {

namespace {

// The words of the tail: what stands between blanks or the tail's ends.
std::vector<std::string_view> WordsOf(std::string_view commandTail) {
  constexpr std::string_view kBlanks = " \t";
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while ((at = commandTail.find_first_not_of(kBlanks, at)) != std::string_view::npos) {
    const std::size_t end = std::min(commandTail.find_first_of(kBlanks, at), commandTail.size());
    words.push_back(commandTail.substr(at, end - at));
    at = end;
  }
  return words;
}

// True when word stands in the tail as a whole word.
bool HoldsWord(std::string_view commandTail, std::string_view word) {
  const std::vector<std::string_view> words = WordsOf(commandTail);
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The options the program knows, as the upper-cased tail holds them.
constexpr std::string_view kShortHelpOption = "-H";
constexpr std::string_view kHelpOption = "--HELP";
constexpr std::string_view kVersionOption = "--VERSION";
constexpr std::array<std::string_view, 3> kKnownOptions = {kShortHelpOption, kHelpOption, kVersionOption};

}  // namespace

bool AskedForHelp(std::string_view commandTail) {
  return commandTail.find("/?") != std::string_view::npos || HoldsWord(commandTail, kHelpOption) ||
         HoldsWord(commandTail, kShortHelpOption);
}

bool AskedForVersion(std::string_view commandTail) { return HoldsWord(commandTail, kVersionOption); }

bool AsksForMonitoring(std::string_view commandTail) { return CountOccurrences(commandTail, "/N") > 0; }

std::optional<std::string> UnknownOption(std::string_view typedTail) {
  for (const std::string_view word : WordsOf(typedTail)) {
    if (word.front() != '-') continue;
    std::string raised(word);
    MakeCommandTail(raised);
    if (std::find(kKnownOptions.begin(), kKnownOptions.end(), raised) == kKnownOptions.end()) return std::string(word);
  }
  return std::nullopt;
}

}  // namespace brim
