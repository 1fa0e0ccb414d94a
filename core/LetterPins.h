#pragma once
// Letter pins: a saved letter keeps the mount point it named when the list was saved, so that a volume unmounted,
// or volumes mounted in another order, never move a watched letter to another disk. They are stored after the
// record, in the layout that core/SettingsNote.h describes.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DosDrives.h"

namespace brim {

// A sound pin whose mount point fits the room (see kLongestPinnedMountPoint): one that a save writes.
bool IsStorablePin(const LetterPin& pin);
// The sound pins of a pin area, in letter order, one per letter; none when the area holds no pin list.
std::vector<LetterPin> DecodePins(std::string_view area);
// True when the area holds a pin list, empty or not.
bool HoldsPinList(std::string_view area);
// True when the first bytes of a pin area decide what it holds as the whole area would: no list, or a list whose
// pins and identity blocks all end within them. A check reads the room's start alone when this holds.
bool PinRoomDecidedBy(std::string_view start);
// A whole pin area (kPinAreaSize bytes) holding the sound pins whose mount points fit (see
// kLongestPinnedMountPoint), in letter order, the first of each letter; the rest of the room is the fill.
std::string EncodePins(std::span<const LetterPin> pins);
// Those pins whose letters the record holds, in the slots before the first empty one.
std::vector<LetterPin> PinsOfRecord(std::string_view record, std::vector<LetterPin> pins);
// The pins a save of these slots writes: for every letter D to Z the slots hold, the mount point it names now and
// the identity of the volume there (its letters are asked at once); a letter whose pinned mount point is not
// mounted keeps its pin on file (the one the map took when it has none), and one whose volume did not answer, or
// shows another volume, keeps the identity on file. The one routine that makes pins.
std::vector<LetterPin> PinsToSave(DosDrives& drives, std::span<const std::string> slots,
                                  std::span<const LetterPin> onFile);

}  // namespace brim
