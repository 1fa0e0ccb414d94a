#include "textout/ListText.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/OutsideText.h"

namespace brim {

namespace {

std::string Safe(std::string_view text, Charset charset) { return OutsideText(text, OutsideTextUse::Terminal, charset); }

// The mount point a listed letter is tied to: C: is always "/", another letter its pin, if it has one.
std::optional<std::string> TiedMountPoint(char letter, std::span<const LetterPin> pins) {
  if (letter == 'C') return "/";
  const auto pin = std::find_if(pins.begin(), pins.end(), [letter](const LetterPin& p) { return p.letter == letter; });
  if (pin == pins.end()) return std::nullopt;
  return pin->mountPoint;
}

std::string JsonNumber(std::optional<long long> value) { return value ? std::to_string(*value) : "null"; }

// The JSON word of each state a drive's volume can be in.
std::string_view StateWord(VolumeState state) {
  switch (state) {
    case VolumeState::NoVolume:
      return "not-a-volume";
    case VolumeState::NotMounted:
      return "not-mounted";
    case VolumeState::Measured:
      return "measured";
    case VolumeState::NoAnswer:
      return "no-answer";
    case VolumeState::NotMeasured:
      return "not-measured";
    case VolumeState::OtherVolume:
      return "other-volume";
  }
  return "not-a-volume";
}

}  // namespace

std::string JsonText(std::string_view text, Charset charset) {
  std::string json = "\"";
  for (const char c : Safe(text, charset)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      // Never left by OutsideText; kept valid all the same.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string ListText(const DriveList& list, std::span<const LetterPin> pins, const CommandLine& asked,
                     Charset charset) {
  const bool json = asked.Json;
  std::string text = json ? "{\"drives\":[" : "";
  for (std::int16_t d = 0; d < list.Count; ++d) {
    const DriveEntry& entry = list.Entries[static_cast<std::size_t>(d)];
    const std::optional<std::string> mountPoint = TiedMountPoint(entry.Letter, pins);
    if (json) {
      if (d > 0) text += ",";
      text += "{\"letter\":\"" + std::string(1, entry.Letter) + "\",\"flagValue\":" + std::to_string(entry.FlagValue) +
              ",\"mountPoint\":" + (mountPoint ? JsonText(*mountPoint, charset) : "null") + "}";
    } else {
      text += std::string(1, entry.Letter) + "\t" + std::to_string(entry.FlagValue) + "\t" +
              (mountPoint ? Safe(*mountPoint, charset) : "") + "\n";
    }
  }
  return json ? text + "]}\n" : text;
}

std::string DriveMapJson(std::span<const DriveMapRow> map, Charset charset) {
  std::string text = "{\"drives\":[";
  for (std::size_t i = 0; i < map.size(); ++i) {
    const DriveDescription& drive = map[i].Drive();
    const DriveUsageRow& row = map[i].Usage;
    const bool measured = row.Measured();
    const bool inodes = measured && row.Volume.figures.totalInodes > 0;
    if (i > 0) text += ",";
    text += "{\"letter\":\"" + std::string(1, drive.letter) + "\"";
    text += std::string(",\"current\":") + (map[i].Current ? "true" : "false");
    text += ",\"mountPoint\":" + JsonText(drive.mountPoint, charset);
    text += ",\"fileSystem\":" + (drive.mounted ? JsonText(drive.fileSystem, charset) : "null");
    text += std::string(",\"pinned\":") + (drive.pinned ? "true" : "false");
    text += ",\"state\":\"" + std::string(StateWord(row.Volume.state)) + "\"";
    text += ",\"total\":" + JsonNumber(measured ? std::optional<long long>(row.Total()) : std::nullopt);
    text += ",\"free\":" + JsonNumber(measured ? std::optional<long long>(row.Free()) : std::nullopt);
    text += ",\"usedPercent\":" + JsonNumber(measured ? std::optional<long long>(row.Percent()) : std::nullopt);
    text += ",\"inodesUsedPercent\":" +
            JsonNumber(inodes ? std::optional<long long>(row.InodesPercent()) : std::nullopt);
    text += "}";
  }
  return text + "]}\n";
}

TextOutput NoProgramFileText(const ProgramFileCause& cause, Charset charset) {
  std::string_view why = "No such file or directory";
  if (cause.fault == ProgramFileFault::NotSound) why = "not a sound BRIMWARN program";
  if (cause.fault == ProgramFileFault::Unreadable) why = "cannot be opened for reading";
  return {{}, "BRIMWARN: " + Safe(cause.path, charset) + ": " + std::string(why) + "\n", ExitStatus::Failed};
}

TextOutput BadListText(std::string_view problem, Charset charset) {
  return {{}, "BRIMWARN: --set: " + Safe(problem, charset) + "; nothing saved\n", ExitStatus::Refused};
}

// The one place where a save's outcome becomes words: the system's own where it gave any ("Permission denied",
// "No space left on device"), else the program's.
TextOutput SaveOutcomeText(const SaveOutcome& outcome, std::string_view path, Charset charset) {
  const auto said = [&](std::string_view why, ExitStatus status) {
    return TextOutput{{}, "BRIMWARN: " + Safe(path, charset) + ": " + std::string(why) + "\n", status};
  };
  const std::string_view system = outcome.detail;
  switch (outcome.fault) {
    case FileFault::None:
      return {};
    case FileFault::Unconfirmed:
      return said("saved; the disk did not confirm it", ExitStatus::Ok);
    case FileFault::ReadOnly:
      return said(system.empty() ? "Permission denied" : system, ExitStatus::Failed);
    case FileFault::ReadOnlyVolume:
      return said((system.empty() ? std::string("Read-only file system") : std::string(system)) +
                      "; remount it read-write to save",
                  ExitStatus::Failed);
    case FileFault::RootOnly:
      return said("only root can change this list: sudo brimwarn --set ...; nothing saved", ExitStatus::Failed);
    case FileFault::Refused:
      return said("the change would leave the list unsound; nothing saved", ExitStatus::Failed);
    case FileFault::NoSpace:
      return said(system.empty() ? "No space left on device" : system, ExitStatus::Failed);
    case FileFault::Changed:
      return said("changed by another save meanwhile; nothing saved", ExitStatus::Failed);
    case FileFault::LockBusy:
      return said("another save holds the file; nothing saved", ExitStatus::Failed);
    case FileFault::NotSound:
      return said("no longer a sound BRIMWARN program; nothing saved", ExitStatus::Failed);
    case FileFault::Failed:
      break;
  }
  return said(system.empty() ? "not saved" : "not saved: " + std::string(system), ExitStatus::Failed);
}

}  // namespace brim
