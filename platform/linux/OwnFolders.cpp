/*
 * Opens folders and judges them by fstat on the open descriptor, so the folder tested is the one
 * used even if its path changes meanwhile; OwnFolderIn tests the base before OpenOwnFolder opens
 * or makes a name inside it.
 */
#include "platform/linux/OwnFolders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace brim::linuxpc {

bool IsFolderOf(int fd, uid_t owner, mode_t mask, mode_t wanted) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == owner &&
         (status.st_mode & mask) == wanted;
}

// Mode 0755 passes, as 0755 & 022 is 0; 0775 leaves 020 and fails.
bool IsClosedFolderOf(int fd, uid_t owner) { return IsFolderOf(fd, owner, S_IWGRP | S_IWOTH, 0); }

bool IsPrivateFolderOf(int fd, uid_t owner) { return IsFolderOf(fd, owner, 077, 0); }

UniqueFd OpenFolderAt(int at, const char* path, bool make) {
  if (make && mkdirat(at, path, 0700) != 0 && errno != EEXIST) return UniqueFd();
  return UniqueFd(openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd OpenOwnFolder(int parent, const char* name, uid_t owner, bool make) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(openat(parent, name, kFlags));
  bool made = false;
  if (!fd.Valid() && errno == ENOENT && make) {
    made = mkdirat(parent, name, 0700) == 0;
    // EEXIST means another process made the name after the first open; made stays false, so that
    // folder's mode is tested below but not changed.
    if (!made && errno != EEXIST) return UniqueFd();
    fd = UniqueFd(openat(parent, name, kFlags));
  }
  if (!fd.Valid()) return fd;
  // The umask can take bits from mkdirat's mode (0277 turns 0700 into 0500); a failed fchmod shows
  // up in the exact mode test.
  if (made) fchmod(fd.Get(), 0700);
  // The folder itself: owner's, and exactly mode 0700.
  return IsFolderOf(fd.Get(), owner, 07777, 0700) ? std::move(fd) : UniqueFd();
}

UniqueFd OwnFolderIn(const UniqueFd& base, uid_t owner, const char* name, bool make) {
  if (!base.Valid() || !IsClosedFolderOf(base.Get(), owner)) return UniqueFd();
  return OpenOwnFolder(base.Get(), name, owner, make);
}

}  // namespace brim::linuxpc
