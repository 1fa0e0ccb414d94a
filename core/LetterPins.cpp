#include "core/LetterPins.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/SettingsNote.h"
#include "dos/DriveServices.h"

namespace brim {

namespace {

namespace layout = settings_area;

std::uint32_t Checksum(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

std::string Digits(std::size_t value, std::size_t width) {
  std::string text(width, '0');
  for (std::size_t i = width; i-- > 0; value /= 10) text[i] = static_cast<char>('0' + value % 10);
  return text;
}

// value in width hexadecimal digits, capitals, leading zeros kept; by hand, so that a check that reads the pins
// brings in none of printf's code.
std::string HexDigits(std::uint64_t value, std::size_t width = 8) {
  std::string text(width, '0');
  for (std::size_t i = width; i-- > 0; value >>= 4) text[i] = "0123456789ABCDEF"[value & 0xF];
  return text;
}

// A number of exactly width decimal digits at at, moving at past it.
bool ReadDigits(std::string_view area, std::size_t& at, std::size_t width, std::size_t& value) {
  if (at > area.size() || width > area.size() - at) return false;
  value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = area[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  at += width;
  return true;
}

// A number of exactly width hexadecimal digits (capitals) at at, moving at past it.
bool ReadHexDigits(std::string_view area, std::size_t& at, std::size_t width, std::uint64_t& value) {
  if (at > area.size() || width > area.size() - at) return false;
  value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = area[at + i];
    if (c >= '0' && c <= '9') value = value << 4 | static_cast<std::uint64_t>(c - '0');
    else if (c >= 'A' && c <= 'F') value = value << 4 | static_cast<std::uint64_t>(c - 'A' + 10);
    else return false;
  }
  at += width;
  return true;
}

// One block of identities at at (its mark, sixteen digits or sixteen kNoIdentity per pin, the checksum of the
// area before it), moving at past it; nothing when it is not there or not whole.
std::optional<std::vector<std::uint64_t>> ReadIdentityBlock(std::string_view area, std::size_t& at,
                                                            std::string_view mark, std::size_t pins) {
  if (area.substr(at, mark.size()) != mark) return std::nullopt;
  std::size_t next = at + mark.size();
  std::vector<std::uint64_t> ids;
  for (std::size_t n = 0; n < pins; ++n) {
    if (area.substr(next, layout::kIdentityDigits) == std::string(layout::kIdentityDigits, layout::kNoIdentity)) {
      ids.push_back(0);
      next += layout::kIdentityDigits;
      continue;
    }
    std::uint64_t id = 0;
    if (!ReadHexDigits(area, next, layout::kIdentityDigits, id)) return std::nullopt;
    ids.push_back(id);
  }
  if (next > area.size() || layout::kPinChecksumDigits > area.size() - next ||
      area.substr(next, layout::kPinChecksumDigits) != HexDigits(Checksum(area.substr(0, next))))
    return std::nullopt;
  at = next + layout::kPinChecksumDigits;
  return ids;
}

// The volumes' identities after a well-formed list that ends at at, one per stored pin, given to the pins they
// follow: the file systems' ids, then the hashes of type and source of those that give none. A list without
// them, or with a block that is not whole, keeps pins by mount point alone (a sources block that is not whole
// leaves the ids standing).
void ReadIdentities(std::string_view area, std::size_t at, std::vector<LetterPin>& pins) {
  const auto ids = ReadIdentityBlock(area, at, layout::kIdentityMark, pins.size());
  if (!ids) return;
  const auto sources = ReadIdentityBlock(area, at, layout::kSourceMark, pins.size());
  for (std::size_t n = 0; n < pins.size(); ++n) {
    VolumeIdentity identity;
    identity.fileSystemId = (*ids)[n];
    if (sources && identity.fileSystemId == 0) identity.sourceId = (*sources)[n];
    if (identity.Known()) pins[n].volume = identity;
  }
}

// Every pin of a well-formed list, sound or not, in stored order; false when the area holds no list.
bool ReadList(std::string_view area, std::vector<LetterPin>& pins) {
  pins.clear();
  if (!area.starts_with(layout::kPinMark)) return false;
  std::size_t at = layout::kPinMark.size();
  std::size_t count = 0;
  if (!ReadDigits(area, at, layout::kPinCountDigits, count) || count > 23) return false;
  pins.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    if (at >= area.size()) return false;
    const char letter = area[at++];
    std::size_t length = 0;
    if (!ReadDigits(area, at, layout::kPinLengthDigits, length)) return false;
    if (length == 0 || length > layout::kLongestPinnedMountPoint || length > area.size() - at) return false;
    pins.push_back(LetterPin{.letter = letter, .mountPoint = std::string(area.substr(at, length))});
    at += length;
  }
  if (at > area.size() || layout::kPinChecksumDigits > area.size() - at) return false;
  if (area.substr(at, layout::kPinChecksumDigits) != HexDigits(Checksum(area.substr(0, at)))) return false;
  ReadIdentities(area, at + layout::kPinChecksumDigits, pins);
  return true;
}

// The first of the given pins of each letter that keep holds, in letter order.
template <typename Keep>
std::vector<LetterPin> FirstOfEachLetter(std::vector<LetterPin> given, Keep keep) {
  std::vector<LetterPin> pins;
  pins.reserve(given.size());
  for (LetterPin& pin : given) {
    const bool taken = std::any_of(pins.begin(), pins.end(), [&pin](const LetterPin& p) { return p.letter == pin.letter; });
    if (keep(pin) && !taken) pins.push_back(std::move(pin));
  }
  // One pin per letter now, so a plain sort keeps the order a stable one would.
  std::sort(pins.begin(), pins.end(), [](const LetterPin& a, const LetterPin& b) { return a.letter < b.letter; });
  return pins;
}

bool HoldsLetter(std::string_view record, char letter) {
  for (std::size_t slot = 0; slot + 3 <= record.size() && slot < 30; slot += 3) {
    if (record[slot] == '-') break;
    if (record[slot] == letter) return true;
  }
  return false;
}

}  // namespace

bool IsStorablePin(const LetterPin& pin) {
  return IsSoundPin(pin) && pin.mountPoint.size() <= layout::kLongestPinnedMountPoint;
}

bool HoldsPinList(std::string_view area) {
  std::vector<LetterPin> pins;
  return ReadList(area, pins);
}

// Walks the list's layout as far as start goes, reading only the lengths: false when a length or a block's mark
// lies beyond it (the rest of the room could change the answer). What is not a list is decided at once.
bool PinRoomDecidedBy(std::string_view start) {
  std::size_t at = layout::kPinMark.size();
  if (start.size() < at + layout::kPinCountDigits) return false;
  if (!start.starts_with(layout::kPinMark)) return true;
  std::size_t count = 0;
  if (!ReadDigits(start, at, layout::kPinCountDigits, count) || count > 23) return true;
  for (std::size_t n = 0; n < count; ++n) {
    if (start.size() - at < 1 + layout::kPinLengthDigits) return false;
    ++at;
    std::size_t length = 0;
    if (!ReadDigits(start, at, layout::kPinLengthDigits, length)) return true;
    if (length > start.size() - at) return false;
    at += length;
  }
  at += layout::kPinChecksumDigits;
  for (const std::string_view mark : {layout::kIdentityMark, layout::kSourceMark}) {
    if (at > start.size() || mark.size() > start.size() - at) return false;
    if (start.substr(at, mark.size()) != mark) return true;
    at += mark.size() + count * layout::kIdentityDigits + layout::kPinChecksumDigits;
  }
  return at <= start.size();
}

std::vector<LetterPin> DecodePins(std::string_view area) {
  std::vector<LetterPin> stored;
  if (!ReadList(area, stored)) return {};
  return FirstOfEachLetter(std::move(stored), IsSoundPin);
}

std::string EncodePins(std::span<const LetterPin> given) {
  const std::vector<LetterPin> pins = FirstOfEachLetter({given.begin(), given.end()}, IsStorablePin);
  // Only the first pins that fit, with their identities: with at most ten letters in a record every pin does
  // (see SettingsNote.h).
  const bool identities = std::any_of(pins.begin(), pins.end(), [](const LetterPin& p) { return p.volume.has_value(); });
  const bool sources = std::any_of(pins.begin(), pins.end(), [](const LetterPin& p) {
    return p.volume && p.volume->fileSystemId == 0 && p.volume->sourceId != 0;
  });
  const std::size_t perPin = (identities ? layout::kIdentityDigits : 0) + (sources ? layout::kIdentityDigits : 0);
  const std::size_t tail = layout::kPinChecksumDigits +
                           (identities ? layout::kIdentityMark.size() + layout::kPinChecksumDigits : 0) +
                           (sources ? layout::kSourceMark.size() + layout::kPinChecksumDigits : 0);
  std::size_t written = 0;
  std::string list;
  std::size_t size = layout::kPinMark.size() + layout::kPinCountDigits;
  for (const LetterPin& pin : pins) {
    const std::size_t entry = 1 + layout::kPinLengthDigits + pin.mountPoint.size();
    if (size + entry + (written + 1) * perPin + tail > layout::kPinAreaSize) break;
    list += pin.letter;
    list += Digits(pin.mountPoint.size(), layout::kPinLengthDigits);
    list += pin.mountPoint;
    size += entry;
    ++written;
  }
  std::string area(layout::kPinMark);
  area += Digits(written, layout::kPinCountDigits);
  area += list;
  area += HexDigits(Checksum(area));
  // The identities after the list, where an older reader, which reads the list alone, passes them over.
  // A volume known by type and source has no id there, which tells an older reader to measure it as before.
  const auto block = [&](std::string_view mark, auto idOf) {
    area += mark;
    for (std::size_t n = 0; n < written; ++n) {
      const std::uint64_t id = pins[n].volume ? idOf(*pins[n].volume) : 0;
      area += id != 0 ? HexDigits(id, layout::kIdentityDigits) : std::string(layout::kIdentityDigits, layout::kNoIdentity);
    }
    area += HexDigits(Checksum(area));
  };
  if (identities) block(layout::kIdentityMark, [](const VolumeIdentity& v) { return v.fileSystemId; });
  // The sources after them, where a reader that knows only the ids passes them over.
  if (sources)
    block(layout::kSourceMark, [](const VolumeIdentity& v) { return v.fileSystemId == 0 ? v.sourceId : 0; });
  area.resize(layout::kPinAreaSize, static_cast<char>(layout::kFillByte));
  return area;
}

std::vector<LetterPin> PinsOfRecord(std::string_view record, std::vector<LetterPin> pins) {
  std::erase_if(pins, [record](const LetterPin& pin) { return !HoldsLetter(record, pin.letter); });
  return pins;
}

std::vector<LetterPin> PinsToSave(DosDrives& drives, std::span<const std::string> slots,
                                  std::span<const LetterPin> onFile) {
  const std::vector<DriveDescription> map = drives.DriveMap();
  std::vector<DriveDescription> pinned;
  for (const std::string& slot : slots) {
    if (slot.empty() || slot[0] == '-') break;
    const char letter = slot[0];
    if (letter < 'D' || letter > 'Z') continue;
    const auto drive = std::find_if(map.begin(), map.end(), [letter](const DriveDescription& d) { return d.letter == letter; });
    if (drive != map.end()) pinned.push_back(*drive);
  }
  // The mounted ones are asked at once for their volumes' identities.
  DriveServices services(drives);
  std::string mounted;
  for (const DriveDescription& drive : pinned)
    if (drive.mounted) mounted += drive.letter;
  if (!mounted.empty()) services.MeasureDrives(mounted);
  std::vector<LetterPin> pins;
  for (const DriveDescription& drive : pinned) {
    const auto kept = std::find_if(onFile.begin(), onFile.end(), [&drive](const LetterPin& p) { return p.letter == drive.letter; });
    if (!drive.mounted) {
      pins.push_back(kept != onFile.end() ? *kept : LetterPin{.letter = drive.letter, .mountPoint = drive.mountPoint});
      continue;
    }
    LetterPin pin{.letter = drive.letter, .mountPoint = drive.mountPoint};
    const VolumeAnswer answer = services.Answer(std::string(1, drive.letter));
    if (answer.Measured() && answer.identity.Known()) {
      pin.volume = answer.identity;
    } else if (kept != onFile.end() && kept->mountPoint == drive.mountPoint) {
      // A volume that did not answer, or shows another volume than its pin's, keeps the identity on file.
      pin.volume = kept->volume;
    }
    pins.push_back(std::move(pin));
  }
  return pins;
}

}  // namespace brim
