#include "core/ListWords.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/LetterPins.h"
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

// A point as words give it, trailing '/' aside ("/" stays "/").
std::string_view TrimmedPoint(std::string_view point) {
  while (point.size() > 1 && point.back() == '/') point.remove_suffix(1);
  return point;
}

// The pin that a target of the form L=/point asks for, when it has that form: a letter and '='.
std::optional<LetterPin> AskedPin(std::string_view target) {
  if (target.size() < 2 || target[1] != '=' || !std::isalpha(static_cast<unsigned char>(target[0])))
    return std::nullopt;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(target[0])));
  return LetterPin{letter, std::string(TrimmedPoint(target.substr(2)))};
}

// Why a pin asked for cannot be made, or nothing when it can.
std::optional<std::string> PinProblem(const LetterPin& pin, std::span<const LetterPin> onFile) {
  if (pin.letter < 'D' || pin.letter > 'Z')
    return std::string(1, pin.letter) + ": only D to Z can be pinned to a point";
  if (pin.mountPoint.empty() || pin.mountPoint.front() != '/')
    return std::string("give the mount point as an absolute path");
  if (pin.mountPoint == "/") return std::string("/ is always C:");
  if (!IsStorablePin(pin)) return std::string("the mount point is longer than a pin can keep");
  const auto held =
      std::find_if(onFile.begin(), onFile.end(), [&](const LetterPin& p) { return p.letter == pin.letter; });
  if (held != onFile.end() && held->mountPoint != pin.mountPoint)
    return std::string(1, pin.letter) + ": is pinned to " + held->mountPoint + " already";
  return std::nullopt;
}

}  // namespace

Result<AskedList, std::string> SlotsFromWords(std::span<const std::string> words, DosDrives& drives,
                                              std::span<const LetterPin> onFile) {
  if (words.size() > kMostDrives) return "the list holds at most ten drives, not " + std::to_string(words.size());
  const std::vector<DriveDescription> map = drives.DriveMap();
  AskedList asked;
  asked.slots.fill(std::string(kEmptySlot));
  std::vector<LetterPin> pinWords;
  for (const std::string& word : words) {
    const std::size_t colon = word.rfind(':');
    if (colon == std::string::npos) continue;
    if (std::optional<LetterPin> pin = AskedPin(std::string_view(word).substr(0, colon))) pinWords.push_back(*pin);
  }
  std::string letters;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const std::string quoted = "'" + word + "': ";
    const std::size_t colon = word.rfind(':');
    if (colon == std::string::npos) return quoted + "give a drive and its flag value, as D:80, /srv:80 or E=/srv:80";
    const std::string_view target = std::string_view(word).substr(0, colon);
    const std::string_view value = std::string_view(word).substr(colon + 1);
    if (!IsFlagValue(value)) return quoted + "the flag value must be from 10 to 99";
    std::optional<char> letter;
    if (const std::optional<LetterPin> pin = AskedPin(target)) {
      // Pinned whatever is mounted there now: the point needs no volume yet.
      if (const std::optional<std::string> problem = PinProblem(*pin, onFile)) return quoted + *problem;
      const auto other = std::find_if(asked.pins.begin(), asked.pins.end(),
                                      [&](const LetterPin& p) { return p.mountPoint == pin->mountPoint; });
      if (other != asked.pins.end()) return quoted + pin->mountPoint + " is pinned to " + other->letter + " already";
      letter = pin->letter;
      asked.pins.push_back(*pin);
    } else if (const auto pinning =
                   std::find_if(pinWords.begin(), pinWords.end(),
                                [&](const LetterPin& p) { return p.mountPoint == TrimmedPoint(target); });
               pinning != pinWords.end()) {
      // A point that another word pins names that word's letter, whatever is mounted there now.
      letter = pinning->letter;
    } else {
      letter = LetterOf(target, map);
      if (!letter) {
        const bool mountPoint = !target.empty() && target.front() == '/';
        return quoted +
               (mountPoint ? "no volume with a letter is mounted there" : "not a drive letter A to Z or a mount point");
      }
      const std::string letterText(1, *letter);
      const bool away = std::any_of(map.begin(), map.end(),
                                    [&](const DriveDescription& d) { return d.letter == *letter && !d.mounted; });
      const bool pinnedHere =
          std::any_of(pinWords.begin(), pinWords.end(), [&](const LetterPin& p) { return p.letter == *letter; });
      if (!IsValidDrive(drives, letterText) && !away && !pinnedHere)
        return quoted + letterText + ": is not a valid drive";
    }
    const std::string letterText(1, *letter);
    if (letters.find(*letter) != std::string::npos) return quoted + letterText + ": is in the list already";
    letters += *letter;
    asked.slots[i] = letterText + std::string(value);
  }
  // One point, one letter: a letter of the list that keeps its pin on file to a point asked for another.
  for (const LetterPin& pin : asked.pins)
    for (const LetterPin& kept : onFile)
      if (kept.letter != pin.letter && kept.mountPoint == pin.mountPoint &&
          letters.find(kept.letter) != std::string::npos)
        return "'" + std::string(1, pin.letter) + "=" + pin.mountPoint + "': " + pin.mountPoint + " is pinned to " +
               kept.letter + " already";
  SortStrings(std::span<std::string>(asked.slots), static_cast<std::int16_t>(words.size()), 0);
  return asked;
}

std::vector<LetterPin> WithAskedPins(std::span<const LetterPin> onFile, std::span<const LetterPin> asked) {
  // A pin on file to the point asked for stays as it is, with the identity it may have.
  std::vector<LetterPin> pins;
  for (const LetterPin& pin : onFile)
    if (std::none_of(asked.begin(), asked.end(),
                     [&](const LetterPin& a) { return a.letter == pin.letter && a.mountPoint != pin.mountPoint; }))
      pins.push_back(pin);
  for (const LetterPin& pin : asked)
    if (std::none_of(pins.begin(), pins.end(), [&](const LetterPin& p) { return p.letter == pin.letter; }))
      pins.push_back(pin);
  std::sort(pins.begin(), pins.end(), [](const LetterPin& a, const LetterPin& b) { return a.letter < b.letter; });
  return pins;
}

}  // namespace brim
