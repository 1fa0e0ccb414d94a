#include "platform/linux/ProgramFolder.h"

#include <unistd.h>

#include <array>

#include "platform/linux/LinuxFiles.h"

namespace brim::linuxpc {

std::string ChooseProgramFolder(std::string_view fileName, bool foundHere, std::string_view ownFile) {
  if (foundHere) return ".";
  const std::size_t slash = ownFile.rfind('/');
  // The kernel names the running file by an absolute path; anything else is no name to trust.
  if (ownFile.empty() || ownFile[0] != '/' || ownFile.substr(slash + 1) != fileName) return ".";
  return slash == 0 ? std::string("/") : std::string(ownFile.substr(0, slash));
}

std::string FindProgramFolder(std::string_view fileName) {
  const std::string name(fileName);
  const bool foundHere = LinuxFiles(".").FindFirst(name, 0);
  if (foundHere) return ".";
  std::array<char, 4096> link{};
  const ssize_t length = ::readlink("/proc/self/exe", link.data(), link.size());
  // A cut-off path (as long as the buffer) is not the file's name.
  if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return ".";
  return ChooseProgramFolder(fileName, false, std::string_view(link.data(), static_cast<std::size_t>(length)));
}

}  // namespace brim::linuxpc
