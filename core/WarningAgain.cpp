/*
 * Decides whether a due warning is shown again, and converts the drives already seen to and from
 * the state file's text. Parsing is strict: one bad line discards the whole text, and a missing
 * state makes DecideWarningAgain show the warning. Otherwise each flagged row is looked up among
 * the seen drives, and a single row that is news is enough. No file or clock is touched here: the
 * time comes in as an argument, and the result carries what the next state should hold.
 */
#include "core/WarningAgain.h"

#include <algorithm>
#include <charconv>

namespace brim {

namespace {

// Parsing demands this text byte for byte, newline included, so changing it makes existing state
// files count as no state.
constexpr std::string_view kFirstLine = "BRIMWARN warned 1\n";

// Takes an unsigned char because a signed one would put bytes from 0x80 up below the blank and
// escape them too.
bool IsEscaped(unsigned char c) { return c <= ' ' || c == 0x7F || c == '\\'; }
bool IsOctal(char c) { return c >= '0' && c <= '7'; }

std::string EscapedMountPoint(std::string_view mountPoint) {
  std::string text;
  for (const char c : mountPoint) {
    const auto byte = static_cast<unsigned char>(c);
    if (!IsEscaped(byte)) {
      text += c;
      continue;
    }
    text += '\\';
    // The eight bits are split 2, 3 and 3: a blank, code 32, is written as \040.
    text += static_cast<char>('0' + (byte >> 6));
    text += static_cast<char>('0' + ((byte >> 3) & 7));
    text += static_cast<char>('0' + (byte & 7));
  }
  return text;
}

std::optional<std::string> UnescapedMountPoint(std::string_view text) {
  std::string mountPoint;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte != '\\') {
      // The writer escapes these bytes, so a raw one means the text is not its work.
      if (IsEscaped(byte)) return std::nullopt;
      mountPoint += text[i];
      continue;
    }
    // The length test comes first so that the three digits can be indexed. The first digit stops
    // at 3 because \377 is 255, the largest byte.
    if (i + 3 >= text.size() || !IsOctal(text[i + 1]) || !IsOctal(text[i + 2]) || !IsOctal(text[i + 3]) ||
        text[i + 1] > '3')
      return std::nullopt;
    mountPoint += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
    i += 3;
  }
  return mountPoint;
}

// A whole number of at most most, digits only; the rest of text after it and its blank.
template <class Number>
std::optional<Number> TakeNumber(std::string_view& text, Number most) {
  const std::size_t blank = text.find(' ');
  if (blank == 0 || blank == std::string_view::npos) return std::nullopt;
  const std::string_view digits = text.substr(0, blank);
  // from_chars would accept a minus sign, so digits are checked beforehand; a number too large for
  // the type is caught by its error code.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  Number value{};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size() || value > most) return std::nullopt;
  // Only success moves text on, past the blank as well, so that the next field starts at its
  // front.
  text.remove_prefix(blank + 1);
  return value;
}

// The fields must be taken in this order, since each number is cut off the front and whatever
// remains is the mount point.
std::optional<SeenDrive> ParseLine(std::string_view line) {
  if (line.size() < 2 || line[0] < 'A' || line[0] > 'Z' || line[1] != ' ') return std::nullopt;
  SeenDrive drive;
  drive.letter = line[0];
  line.remove_prefix(2);
  const std::optional<std::int16_t> percent = TakeNumber<std::int16_t>(line, INT16_MAX);
  if (!percent) return std::nullopt;
  const std::optional<std::int64_t> shownAt = TakeNumber<std::int64_t>(line, INT64_MAX);
  if (!shownAt) return std::nullopt;
  std::optional<std::string> mountPoint = UnescapedMountPoint(line);
  if (!mountPoint) return std::nullopt;
  drive.percent = *percent;
  drive.shownAt = *shownAt;
  drive.mountPoint = std::move(*mountPoint);
  return drive;
}

// Both letter and mount point must match, so a letter that now stands for another volume counts as
// never seen.
const SeenDrive* Find(const SeenWarning& seen, const DriveUsageRow& row) {
  for (const SeenDrive& drive : seen)
    if (drive.letter == row.Entry.Letter && drive.mountPoint == row.Volume.drive.mountPoint) return &drive;
  return nullptr;
}

// Whether a drive over its value is news: never seen, seen too long ago (or at a time ahead of now), or grown by a
// point since.
bool IsNews(const SeenDrive* seen, const DriveUsageRow& row, std::int64_t now, std::chrono::seconds againAfter) {
  // With againAfter at 3600 and a warning shown at 1000, a check at 4599 is still quiet and one at
  // 4600 is news.
  if (seen == nullptr || seen->shownAt > now || now - seen->shownAt >= againAfter.count()) return true;
  // Seen at 91, a drive stays quiet at 91 or below and is news at 92.
  return row.Percent() >= seen->percent + 1;
}

}  // namespace

std::string SeenWarningText(const SeenWarning& seen) {
  std::string text(kFirstLine);
  for (const SeenDrive& drive : seen) {
    text += drive.letter;
    text += ' ' + std::to_string(drive.percent) + ' ' + std::to_string(drive.shownAt) + ' ' +
            EscapedMountPoint(drive.mountPoint) + '\n';
  }
  return text;
}

// The first line alone is valid and gives an empty list, which differs from no state: only the
// latter forces the warning to show.
std::optional<SeenWarning> ParseSeenWarning(std::string_view text) {
  if (!text.starts_with(kFirstLine)) return std::nullopt;
  text.remove_prefix(kFirstLine.size());
  SeenWarning seen;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    std::optional<SeenDrive> drive = ParseLine(text.substr(0, end));
    if (!drive) return std::nullopt;
    seen.push_back(std::move(*drive));
    text.remove_prefix(end + 1);
  }
  return seen;
}

WarningAgain DecideWarningAgain(const DriveUsage& usage, const std::optional<SeenWarning>& seen, std::int64_t now,
                                std::chrono::seconds againAfter) {
  WarningAgain again;
  again.show = !seen.has_value();
  SeenWarning kept;
  for (const DriveUsageRow& row : usage.Rows) {
    if (!row.Flagged()) continue;
    const SeenDrive* before = seen ? Find(*seen, row) : nullptr;
    if (IsNews(before, row, now, againAfter)) again.show = true;
    // Every flagged row is recorded with its present share and time, not just the rows that are
    // news.
    again.onceSeen.push_back(SeenDrive{.letter = row.Entry.Letter,
                                       .mountPoint = row.Volume.drive.mountPoint,
                                       .percent = row.Percent(),
                                       .shownAt = now});
    // The old entry is kept unchanged, so growth and age are still measured from when the drive
    // was shown, not from this check. Two rows for the same drive find the same entry, and a
    // second copy would upset the size comparison below.
    if (before != nullptr && std::find(kept.begin(), kept.end(), *before) == kept.end()) kept.push_back(*before);
  }
  // kept holds drives of seen, each once: as many as seen holds, they are all it holds.
  if (!again.show && kept.size() != seen->size()) again.kept = std::move(kept);
  return again;
}

}  // namespace brim
