/*
 * Writes the watched list and the drive map for scripts, and puts into words why a program file or
 * list was refused or how a save ended. ListText reads only the saved entries and pins, while
 * DriveMapJson joins measured rows with the watched list by letter. In both JSON forms a value
 * that is not known is written as null, not as 0. The three message functions fill only the error
 * text and the exit status, and leave the output for standard output empty.
 */
#include "textout/ListText.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/OutsideText.h"
#include "textout/JsonText.h"
#include "textout/VolumeStates.h"

namespace brim {

namespace {

std::string Safe(std::string_view text, Charset charset) { return OutsideText(text, OutsideTextUse::Terminal, charset); }

// The mount point a listed letter is tied to: C: is always "/", another letter its pin, if it has one.
std::optional<std::string> TiedMountPoint(char letter, std::span<const LetterPin> pins) {
  // Tested before the pins, so a pin for C: has no effect.
  if (letter == 'C') return "/";
  const auto pin = std::find_if(pins.begin(), pins.end(), [letter](const LetterPin& p) { return p.letter == letter; });
  if (pin == pins.end()) return std::nullopt;
  return pin->mountPoint;
}

// Null keeps "not known" apart from a real 0, such as a volume with 0 bytes free.
std::string JsonNumber(std::optional<long long> value) { return value ? std::to_string(*value) : "null"; }

std::string JsonBool(bool value) { return value ? "true" : "false"; }

// The list's entry for a letter, if the list watches it.
const DriveEntry* WatchedEntry(const DriveList& list, char letter) {
  // Only the first Count entries are part of the list. The pointer returned leads into the list
  // itself, so it must not outlive the list.
  for (std::int16_t d = 0; d < list.Count; ++d)
    if (list.Entries[static_cast<std::size_t>(d)].Letter == letter) return &list.Entries[static_cast<std::size_t>(d)];
  return nullptr;
}

}  // namespace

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
              "," + (mountPoint ? JsonOutsideMembers("mountPoint", *mountPoint, charset) : "\"mountPoint\":null") + "}";
    } else {
      // Three fields parted by tabs: letter, flag value, mount point. A letter without a pin
      // leaves the third empty but keeps its tab, so a script splitting the line finds the same
      // fields each time.
      text += std::string(1, entry.Letter) + "\t" + std::to_string(entry.FlagValue) + "\t" +
              (mountPoint ? Safe(*mountPoint, charset) : "") + "\n";
    }
  }
  return json ? text + "]}\n" : text;
}

std::string DriveMapJson(std::span<const DriveMapRow> map, const DriveList& watched, Charset charset) {
  std::string text = "{\"drives\":[";
  for (std::size_t i = 0; i < map.size(); ++i) {
    const DriveDescription& drive = map[i].Drive();
    const DriveUsageRow& row = map[i].Usage;
    const VolumeFigures& figures = row.Volume.figures;
    const bool measured = row.Measured();
    // A total of 0 means the file system does not count inodes, so there is no percentage to give.
    const bool inodes = measured && figures.totalInodes > 0;
    // The argument is worked out before the call, even for a volume without figures, and then
    // dropped here. Percent(), Total() and the others must therefore bear being called on an
    // unmeasured row.
    const auto figure = [measured](long long value) {
      return JsonNumber(measured ? std::optional(value) : std::nullopt);
    };
    // Null for a drive of this machine that the list does not watch: "watched" is then false and
    // "flagValue" null.
    const DriveEntry* entry = WatchedEntry(watched, drive.letter);
    if (i > 0) text += ",";
    text += "{\"letter\":\"" + std::string(1, drive.letter) + "\"";
    text += ",\"current\":" + JsonBool(map[i].Current);
    text += "," + JsonOutsideMembers("mountPoint", drive.mountPoint, charset);
    // A pinned letter whose volume is away keeps its mount point above, but "fileSystem", "device"
    // and "source" describe a mounted volume and become null.
    text += drive.mounted ? "," + JsonOutsideMembers("fileSystem", drive.fileSystem, charset) : ",\"fileSystem\":null";
    text += ",\"pinned\":" + JsonBool(drive.pinned);
    text += ",\"state\":\"" + std::string(StateRow(row.Volume.state).name) + "\"";
    // The program's own figures: total is used + available, free is available, the percentage df's Use%.
    text += ",\"total\":" + figure(row.Total());
    text += ",\"free\":" + figure(row.Free());
    text += ",\"usedPercent\":" + figure(row.Percent());
    text +=
        ",\"inodesUsedPercent\":" + JsonNumber(inodes ? std::optional<long long>(row.InodesPercent()) : std::nullopt);
    text += ",\"watched\":" + JsonBool(entry != nullptr);
    text += ",\"flagValue\":" + JsonNumber(entry ? std::optional<long long>(entry->FlagValue) : std::nullopt);
    // df's figures: its size (root's reserve included), used and available.
    text += ",\"size\":" + figure(figures.SizeBytes());
    text += ",\"used\":" + figure(row.Used());
    text += ",\"available\":" + figure(row.Free());
    // Depends on the measurement alone: a volume that does not count inodes gives a total of 0
    // here, while "inodesUsedPercent" is null.
    text += ",\"inodes\":" + (measured ? "{\"total\":" + std::to_string(figures.totalInodes) +
                                             ",\"free\":" + std::to_string(figures.freeInodes) + "}"
                                       : std::string("null"));
    // Major and minor number in one string, such as "8:1", the form Linux uses in
    // /proc/self/mountinfo.
    text += ",\"device\":" +
            (drive.mounted ? "\"" + std::to_string(drive.device.major) + ":" + std::to_string(drive.device.minor) + "\""
                           : std::string("null"));
    text += drive.mounted ? "," + JsonOutsideMembers("source", drive.source, charset) : ",\"source\":null";
    text += "}";
  }
  return text + "]}\n";
}

TextOutput NoProgramFileText(const ProgramFileCause& cause, Charset charset) {
  // These words stand unless one of the two faults below replaces them.
  std::string_view why = "No such file or directory";
  if (cause.fault == ProgramFileFault::NotSound) why = "not a sound BRIMWARN program";
  if (cause.fault == ProgramFileFault::Unreadable) why = "cannot be opened for reading";
  return {{}, "BRIMWARN: " + Safe(cause.path, charset) + ": " + std::string(why) + "\n", ExitStatus::Failed};
}

// The status is Refused, not Failed: the fault lies in the list that was handed in, and no file
// was at fault.
TextOutput BadListText(std::string_view problem, Charset charset) {
  return {{}, "BRIMWARN: --set: " + Safe(problem, charset) + "; nothing saved\n", ExitStatus::Refused};
}

// The one place where a save's outcome becomes words: the system's own where it gave any ("Permission denied",
// "No space left on device"), else the program's.
TextOutput SaveOutcomeText(const SaveOutcome& outcome, std::string_view path, Charset charset) {
  // Gives each outcome the same shape, program name, escaped path, reason, so the cases below
  // choose only the words and the status.
  const auto said = [&](std::string_view why, ExitStatus status) {
    return TextOutput{{}, "BRIMWARN: " + Safe(path, charset) + ": " + std::string(why) + "\n", status};
  };
  const std::string_view system = outcome.detail;
  switch (outcome.fault) {
    // A clean save says nothing.
    case FileFault::None:
      return {};
    // The new list is in the file, so the status is Ok although a message goes to standard error;
    // a script must not take this for a failed save.
    case FileFault::Unconfirmed:
      return said("saved; the disk did not confirm it", ExitStatus::Ok);
    case FileFault::ReadOnly:
      return said(system.empty() ? "Permission denied" : system, ExitStatus::Failed);
    case FileFault::ReadOnlyVolume:
      // Unlike the cases that pass the system's words on as they are, this one adds advice, so it
      // needs a string of its own to append to.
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
  // Reached through Failed, and by a fault value the switch does not name. The joined string is a
  // temporary that lasts until said returns, which is long enough because said copies the words
  // into its message.
  return said(system.empty() ? "not saved" : "not saved: " + std::string(system), ExitStatus::Failed);
}

}  // namespace brim
