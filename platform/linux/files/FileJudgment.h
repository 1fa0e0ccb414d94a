#pragma once
// A name in a folder judged before anything is followed or opened. Following a link that another user planted can
// lead anywhere (a device whose open has effects, a FIFO that waits for a writer, a path below a hung server), so
// such a link is passed over as it stands; anything else is opened with O_PATH, which opens no device and waits
// on no FIFO, and only a regular file is then opened for reading, through its descriptor.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/UniqueFd.h"

namespace brim::linuxpc {

// What a name holds, as far as the program takes it.
enum class NameVerdict : std::uint8_t {
  Taken,             // a regular file (through a link, if one counts)
  Missing,           // nothing under the name
  OthersLink,        // a symbolic link of another user: not followed
  DanglingLink,      // a symbolic link to nothing
  Device,            // a device, through a link or not
  Fifo,              // a FIFO
  Folder,            // a folder
  NotAFile,          // anything else that is no regular file (a socket)
  OthersFile,        // a regular file of another user
  InstalledProgram,  // the installed program itself, whose list is never a private copy's
};

// The words for a name passed over, as /? says them; empty for Taken and Missing.
std::string_view ReasonOf(NameVerdict verdict);

struct JudgedName {
  NameVerdict verdict = NameVerdict::Missing;
  UniqueFd file;      // an O_PATH descriptor of the file itself (links followed), when Taken
  struct stat seen {};  // what fstat said of it, when Taken
};

// Judges name in folder (a descriptor; names are looked up below it only). With owners for user, a link must be
// the user's or root's (OwnerCounts) before it is followed, and the file too.
JudgedName JudgeName(int folder, const std::string& name, std::optional<std::uint32_t> user);

// A descriptor for reading the file that pathFd (O_PATH) holds, as fstat found it (judged: a regular file, never
// reopened otherwise), opened through /proc/self/fd, which looks nothing up on the way; seen is what fstat says of
// the new descriptor. Invalid when it is no longer that file, or /proc is not there.
UniqueFd ReopenForReading(int pathFd, const struct stat& judged, struct stat& seen);

// The absolute name the kernel keeps for fd (its /proc/self/fd link), which asks no file system; empty when none.
std::string NameOfDescriptor(int fd);

}  // namespace brim::linuxpc
