#include "platform/linux/files/LinuxOutputFiles.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/linux/UniqueFd.h"
#include "platform/linux/files/LinuxFiles.h"
#include "platform/linux/files/SmallFileSave.h"

namespace brim::linuxpc {

namespace {

// Read by every user and by node_exporter, whichever user it runs as.
constexpr mode_t kOutputMode = 0644;

}  // namespace

FileStatus LinuxOutputFiles::SaveWhole(const std::string& path, std::string_view text) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path that names a folder ("x/", "x/.."): no file to save.
  if (name.empty() || name == "." || name == "..") return SaveFaultOf(EISDIR);
  const UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.Valid()) return SaveFaultOf(errno);
  return SaveSmallFile(directory.Get(), name, text, kOutputMode);
}

}  // namespace brim::linuxpc
