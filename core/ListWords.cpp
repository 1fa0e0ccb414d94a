/*
 * Turns command words into the slot texts of a drive list, or into one problem text at the first
 * word that breaks a rule. Each word is split into target and flag value, and the target is
 * resolved to a letter against a single drive map taken at the start. Validity and duplicates are
 * judged on that letter, so both ways of naming a drive meet the same checks.
 */
#include "core/ListWords.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <tuple>
#include <vector>

#include "core/UsageCheck.h"
#include "dos/StringList.h"

namespace brim {

namespace {

// As many as the record has slots.
constexpr std::size_t kMostDrives = std::tuple_size_v<SlotTexts>;

// The letter a word's target names: a letter in either case, or a mount point that the map gives a letter now.
std::optional<char> LetterOf(std::string_view target, const std::vector<DriveDescription>& map) {
  if (target.size() == 1 && std::isalpha(static_cast<unsigned char>(target[0])))
    return static_cast<char>(std::toupper(static_cast<unsigned char>(target[0])));
  if (target.empty() || target.front() != '/') return std::nullopt;
  while (target.size() > 1 && target.back() == '/') target.remove_suffix(1);
  // The root is C: without a look at the map; the loop above keeps one slash, so "//" ends up here
  // too.
  if (target == "/") return 'C';
  // Only mounted volumes match by path; one that is away can be named by its letter alone.
  const auto drive = std::find_if(map.begin(), map.end(),
                                  [target](const DriveDescription& d) { return d.mounted && d.mountPoint == target; });
  if (drive == map.end()) return std::nullopt;
  return drive->letter;
}

bool IsFlagValue(std::string_view digits) {
  return digits.size() == 2 && digits[0] >= '1' && digits[0] <= '9' && digits[1] >= '0' && digits[1] <= '9';
}

}  // namespace

ListFromWords SlotsFromWords(std::span<const std::string> words, DosDrives& drives) {
  // Checked before the loop, since each word fills the slot of its own index.
  if (words.size() > kMostDrives)
    return {std::nullopt, "the list holds at most ten drives, not " + std::to_string(words.size())};
  const std::vector<DriveDescription> map = drives.DriveMap();
  SlotTexts slots;
  slots.fill(std::string(kEmptySlot));
  std::string letters;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const std::string quoted = "'" + word + "': ";
    // The last colon splits, so a mount point may hold colons itself: "/a:b:80" gives "/a:b" and
    // "80".
    const std::size_t colon = word.rfind(':');
    if (colon == std::string::npos)
      return {std::nullopt, quoted + "give a drive and its flag value, as D:80 or /srv:80"};
    const std::string_view target = std::string_view(word).substr(0, colon);
    const std::string_view value = std::string_view(word).substr(colon + 1);
    if (!IsFlagValue(value)) return {std::nullopt, quoted + "the flag value must be from 10 to 99"};
    const std::optional<char> letter = LetterOf(target, map);
    if (!letter) {
      const bool mountPoint = !target.empty() && target.front() == '/';
      return {std::nullopt, quoted + (mountPoint ? "no volume with a letter is mounted there"
                                                 : "not a drive letter A to Z or a mount point")};
    }
    const std::string letterText(1, *letter);
    const bool away = std::any_of(map.begin(), map.end(),
                                  [&](const DriveDescription& d) { return d.letter == *letter && !d.mounted; });
    if (!IsValidDrive(drives, letterText) && !away) return {std::nullopt, quoted + letterText + ": is not a valid drive"};
    // Compared after resolving, so "D:80 /srv:90" is refused when /srv is D:.
    if (letters.find(*letter) != std::string::npos) return {std::nullopt, quoted + letterText + ": is in the list already"};
    letters += *letter;
    // "d:80" is stored as "D80".
    slots[i] = letterText + std::string(value);
  }
  // The count covers just the filled slots, leaving the empty ones behind them.
  SortStrings(std::span<std::string>(slots), static_cast<std::int16_t>(words.size()), 0);
  return {slots, {}};
}

}  // namespace brim
