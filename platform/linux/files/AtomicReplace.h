#pragma once
// The atomic replace of a file: a complete copy beside it in its folder, made cheaply where the file system can
// share the file's extents, checked, synced, renamed over it, the folder synced. The old file stays whole until the
// rename, so the file is always either the old one or the new one.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DosFiles.h"
#include "platform/linux/UniqueFd.h"

namespace brim::linuxpc {

// The system calls of a save whose faults matter to its outcome, so that tests can make each one fail. Each
// answers as the call does: 0, or -1 with errno set.
struct SaveCalls {
  std::function<int(int fd)> syncCopy;    // fsync of the finished copy, before its rename
  std::function<int(int folder, const char* from, const char* to)> rename;  // renameat within the folder
  std::function<int(int folder)> syncFolder;  // fsync of the folder, after the rename
  // The calls themselves.
  static SaveCalls System();
};

// The folder of a file and its name there, found once: every later step of a save goes through this handle, never
// by the path again, so that nobody who owns a folder on the path can send a step elsewhere.
struct Target {
  UniqueFd folder;
  std::string name;
};

// The folder that holds the file called name in folder (a descriptor), links resolved from there (a link's target
// is the file a save replaces), and its name in it. Nothing is looked up by an absolute path but what a link names.
// Nothing, with errno set, when it cannot be found or opened.
std::unique_ptr<Target> ResolveTarget(int folder, const std::string& name);

// Bytes at a position: a write collected on a handle, put into the copy; or bytes that the copy must hold.
struct Patch {
  std::uint64_t position = 0;
  std::vector<std::uint8_t> bytes;
};

// What a save is asked to put in place of a file.
struct SaveOrder {
  int fd = -1;                              // the file as the save lock holds it
  struct stat seen {};                      // that file as the lock found it
  const std::vector<Patch>* writes = nullptr;    // in the order made; a later one wins where they overlap
  const std::vector<Patch>* expected = nullptr;  // bytes the copy must hold before the writes
  std::optional<std::uint64_t> largest;     // the longest file a save copies
  const CopyCheck* check = nullptr;         // what the finished copy must pass
};

// Done when a save may replace the file seen (fd) called name in folder: ReadOnly for a file without a write bit
// (also for root, who would pass any permission check) or one the system refuses to this user, RootOnly where that
// file is root's and the user is not, ReadOnlyVolume on a volume mounted read-only. A running program's refusal to
// be written in place (ETXTBSY) does not count against it.
FileStatus MayBeWritten(int folder, const std::string& name, int fd, const struct stat& seen);

// Puts the file's bytes with the writes in its place in one step, as the header says. order.seen is the file as
// the save lock found it: the save fails (Changed) when the name no longer holds that file, or the file has changed
// since; Refused when the finished copy fails its check (the file is untouched). Once the rename is made the file
// is saved, whatever follows: a folder sync that fails then is Unconfirmed, never a failed save.
FileStatus Replace(const SaveOrder& order, const Target& target, const SaveCalls& calls);

}  // namespace brim::linuxpc
