#include "platform/linux/files/ProgramFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace brim::linuxpc {

namespace {

// A regular file at path (links followed), and whether user may take it: where it is a link, the link's owner
// must count too, since whoever owns the link chooses the file.
FileHere LookHere(const std::string& path, uid_t user) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) return FileHere::None;
  struct stat file = link;
  if (S_ISLNK(link.st_mode) && ::stat(path.c_str(), &file) != 0) return FileHere::None;
  if (!S_ISREG(file.st_mode)) return FileHere::None;
  return OwnerCounts(link.st_uid, user) && OwnerCounts(file.st_uid, user) ? FileHere::Counts : FileHere::PassedOver;
}

bool IsRegularFile(const std::string& path) {
  struct stat entry {};
  return ::stat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
}

}  // namespace

bool OwnerCounts(std::uint32_t owner, std::uint32_t user) { return owner == user || owner == 0; }

std::string_view SettingsFolderFor(std::string_view settingsFolder, std::uint32_t ownFileOwner) {
  return ownFileOwner == 0 ? settingsFolder : std::string_view();
}

std::string ChooseProgramFolder(std::string_view fileName, FileHere here, std::string_view settingsFolder,
                                std::string_view ownFile) {
  if (here == FileHere::Counts) return ".";
  if (!settingsFolder.empty()) return std::string(settingsFolder);
  const std::size_t slash = ownFile.rfind('/');
  // The kernel names the running file by an absolute path; anything else is no name to trust.
  if (ownFile.empty() || ownFile[0] != '/' || ownFile.substr(slash + 1) != fileName)
    return std::string(here == FileHere::None ? "." : kNoFolder);
  return slash == 0 ? std::string("/") : std::string(ownFile.substr(0, slash));
}

std::string FindProgramFolder(std::string_view fileName, std::string_view settingsFolder) {
  const std::string name(fileName);
  const FileHere here = LookHere(name, ::geteuid());
  if (here == FileHere::Counts) return ".";
  // The settings folder where it serves this program and holds the file: the running image's own file, whatever
  // its name now, must be root's, and the folder, root's too (the package makes it), needs only a regular file.
  std::string_view settings;
  if (struct stat own {}; !settingsFolder.empty() && ::stat("/proc/self/exe", &own) == 0) {
    const std::string_view serving = SettingsFolderFor(settingsFolder, own.st_uid);
    if (!serving.empty() && IsRegularFile(std::string(serving) + "/" + name)) settings = serving;
  }
  std::array<char, 4096> link{};
  std::string_view ownFile;
  if (settings.empty()) {
    const ssize_t length = ::readlink("/proc/self/exe", link.data(), link.size());
    // A cut-off path (as long as the buffer) is not the file's name.
    if (length > 0 && static_cast<std::size_t>(length) < link.size())
      ownFile = std::string_view(link.data(), static_cast<std::size_t>(length));
  }
  return ChooseProgramFolder(fileName, here, settings, ownFile);
}

}  // namespace brim::linuxpc
