/*
 * Loads and replaces one small per-user file and tells the wall-clock time. Read and Write each
 * call folder_ afresh, so no descriptor is held between calls; Read passes false and Write true,
 * so only a write may create folders. Failures come back as nullopt or false, without a reason.
 */
#include "platform/linux/files/LinuxWarningState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/linux/OwnFolders.h"
#include "platform/linux/files/SmallFileSave.h"

namespace brim::linuxpc {

namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// name in base, made where missing and make says so, when it is a folder of owner's closed to others.
UniqueFd ClosedFolderIn(const UniqueFd& base, const char* name, uid_t owner, bool make) {
  // Opened first and judged by its descriptor, so the folder that passes is the very one handed
  // back, even if the name is switched meanwhile.
  UniqueFd folder = OpenFolderAt(base.Get(), name, make);
  if (!folder.Valid() || !IsClosedFolderOf(folder.Get(), owner)) return UniqueFd();
  return folder;
}

}  // namespace

UniqueFd StateFolderOf(uid_t euid, const EnvironmentLookup& environment, bool make) {
  const char* stateHome = environment("XDG_STATE_HOME");
  if (IsAbsolute(stateHome)) return OwnFolderIn(OpenFolderAt(AT_FDCWD, stateHome, make), euid, "brimwarn", make);
  const char* home = environment("HOME");
  if (!IsAbsolute(home)) return UniqueFd();
  // The home itself is never made, whatever make says.
  const UniqueFd homeFolder = OpenFolderAt(AT_FDCWD, home, false);
  if (!homeFolder.Valid() || !IsClosedFolderOf(homeFolder.Get(), euid)) return UniqueFd();
  const UniqueFd local = ClosedFolderIn(homeFolder, ".local", euid, make);
  if (!local.Valid()) return UniqueFd();
  return OwnFolderIn(OpenFolderAt(local.Get(), "state", make), euid, "brimwarn", make);
}

LinuxWarningState::LinuxWarningState(std::function<UniqueFd(bool make)> folder) : folder_(std::move(folder)) {}

LinuxWarningState LinuxWarningState::ForThisUser() {
  return LinuxWarningState([](bool make) {
    // User and environment are looked up at each opening, not when the object is built.
    return StateFolderOf(
        geteuid(), [](const char* name) { return std::getenv(name); }, make);
  });
}

std::optional<std::string> LinuxWarningState::Read() {
  const UniqueFd folder = folder_(false);
  if (!folder.Valid()) return std::nullopt;
  // O_NONBLOCK keeps a FIFO under this name from stalling the open; the S_ISREG test below then
  // refuses it.
  const UniqueFd file(openat(folder.Get(), kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (!file.Valid() || fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
      static_cast<std::uint64_t>(status.st_size) > kLargestFile)
    return std::nullopt;
  // One byte more than the file holds, so that a file written to while it is read (no save of ours does: it
  // replaces the file) is not taken.
  std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(status.st_size), kLargestFile) + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(file.Get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // For a 300-byte file the buffer is 301: end of file at 300 is accepted, a 301st byte means it
  // grew. One that shrank is returned at its shorter length.
  if (got == bytes.size()) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

bool LinuxWarningState::Write(std::string_view bytes) {
  const UniqueFd folder = folder_(true);
  return folder.Valid() && SaveSmallFile(folder.Get(), kFileName, bytes, 0600).Done();
}

std::int64_t LinuxWarningState::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The nanoseconds are dropped: 12.9 seconds gives 12.
  return static_cast<std::int64_t>(now.tv_sec);
}

}  // namespace brim::linuxpc
