#pragma once
// A new drive list given as words (--set D:80 /srv:90 ...), checked by every rule setup keeps before anything is
// saved: a letter A to Z that names a drive, or the mount point of a volume (the letter it has now), a flag value
// from 10 to 99, no letter twice, at most ten.
#include <optional>
#include <span>
#include <string>

#include "core/SettingsRecord.h"
#include "platform/DosDrives.h"

namespace brim {

struct [[nodiscard]] ListFromWords {
  std::optional<SlotTexts> slots;  // sorted by letter as setup keeps them, the empty slots after
  std::string problem;             // else why not, naming the word as given
};

// The slots of these words. A letter names a drive when it names a volume now, or is pinned to one that is away
// (as setup's Delete takes it); a mount point is matched as the map shows it, a trailing '/' aside.
ListFromWords SlotsFromWords(std::span<const std::string> words, DosDrives& drives);

}  // namespace brim
