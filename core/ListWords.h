#pragma once
// A new drive list given as words (--set D:80 /srv:90 E=/data:85 ...), checked by every rule setup keeps before
// anything is saved: a letter A to Z that names a drive, or the mount point of a volume (the letter it has now), a
// flag value from 10 to 99, no letter twice, at most ten; or a letter D to Z pinned to a mount point whatever is
// mounted there now (E=/srv:80), for a volume that is not mounted yet.
#include <span>
#include <string>
#include <vector>

#include "core/Result.h"
#include "core/SettingsRecord.h"
#include "platform/DosDrives.h"

namespace brim {

// The list the words ask for.
struct AskedList {
  SlotTexts slots;  // sorted by letter as setup keeps them, the empty slots after
  // The letters the words pin to a point (E=/srv:80), without an identity: a save while a volume is mounted
  // there gives them one.
  std::vector<LetterPin> pins;
};

// The list of these words, or why not, naming the word as given. A letter names a drive when it names a volume
// now, or is pinned to one that is away (as setup's Delete takes it); a mount point is matched as the map shows it,
// a trailing '/' aside. A pin word's letter must not hold another pin in onFile (the pins of the list on file), and
// its point must be one a pin can keep (absolute, not "/", at most kLongestPinnedMountPoint bytes).
Result<AskedList, std::string> SlotsFromWords(std::span<const std::string> words, DosDrives& drives,
                                              std::span<const LetterPin> onFile = {});
// The pins of the list on file with the asked ones in place of those of the same letters (a pin on file to the
// same point stays, with its identity): the pins that the map takes before the save, so that each asked letter
// names its point.
std::vector<LetterPin> WithAskedPins(std::span<const LetterPin> onFile, std::span<const LetterPin> asked);

}  // namespace brim
