#pragma once
// The folders that the program keeps files of a user's in (the measurement locks, the warning state): a folder of
// the user's alone, mode 0700, no link, inside a folder that nobody else may write to, so that nobody else can
// plant, swap or read what it holds. A folder that fails the test is never used.
#include <sys/types.h>

#include <functional>

#include "platform/linux/UniqueFd.h"

namespace brim::linuxpc {

// The environment as the program reads it: a variable's value, or nullptr.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// A folder of owner's whose mode bits under mask are exactly wanted.
bool IsFolderOf(int fd, uid_t owner, mode_t mask, mode_t wanted);
// A folder that only owner may change: owner's, and writable by nobody else.
bool IsClosedFolderOf(int fd, uid_t owner);
// A folder of owner's that nobody else may even look into, as a session manager makes the runtime folder.
bool IsPrivateFolderOf(int fd, uid_t owner);

// The folder at path (from at), made with mode 0700 first where make says so; links on the way are followed.
UniqueFd OpenFolderAt(int at, const char* path, bool make);
// The program's folder name in parent, made (mode 0700, whatever the umask) where it is missing and make says so,
// and opened if it is owner's, exactly mode 0700 and no link: a name that somebody else made first, a link, or
// other modes are refused (an invalid descriptor).
UniqueFd OpenOwnFolder(int parent, const char* name, uid_t owner, bool make = true);
// The program's folder name in base (as OpenOwnFolder), when base is owner's and closed to others.
UniqueFd OwnFolderIn(const UniqueFd& base, uid_t owner, const char* name = "brimwarn", bool make = true);

}  // namespace brim::linuxpc
