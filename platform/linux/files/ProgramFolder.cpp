#include "platform/linux/files/ProgramFolder.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace brim::linuxpc {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat entry {};
  return ::stat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
}

// True when seen is the file at one of the installed programs' paths.
bool IsInstalledProgram(const struct stat& seen, std::span<const std::string_view> installedPrograms) {
  for (std::size_t at = 0; at < installedPrograms.size(); ++at) {
    const std::string_view path = installedPrograms[at];
    // A prefix named twice (the build's is the package's /usr) is asked once.
    if (at > 0 && path == installedPrograms[at - 1]) continue;
    struct stat installed {};
    if (!path.empty() && ::stat(std::string(path).c_str(), &installed) == 0 && installed.st_dev == seen.st_dev &&
        installed.st_ino == seen.st_ino)
      return true;
  }
  return false;
}

// The running image's file by the kernel's absolute name; empty when it has none. Out of line, with its buffer:
// a run that finds its file in the current directory never takes the stack this deep.
[[gnu::noinline]] std::string RunningFileName() {
  std::array<char, 4096> link{};
  const ssize_t length = ::readlink("/proc/self/exe", link.data(), link.size());
  // A cut-off path (as long as the buffer) is not the file's name.
  if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return {};
  return std::string(link.data(), static_cast<std::size_t>(length));
}

// A descriptor kept past the start, moved above the standard descriptors where one of them was closed at start
// (`<&-`): that number is the terminal's or the output's, and is taken for them later.
UniqueFd AboveStandard(UniqueFd fd) {
  if (!fd.Valid() || fd.Get() > STDERR_FILENO) return fd;
  return UniqueFd(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

// The folder at path opened for looking names up in it.
UniqueFd OpenFolder(const char* path) { return AboveStandard(UniqueFd(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC))); }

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

ProgramPlace PlaceOf(std::string folder) {
  ProgramPlace place;
  place.handle = OpenFolder(folder.c_str());
  place.folder = std::move(folder);
  place.user = ::geteuid();
  return place;
}

std::uint32_t StartingUser() {
  errno = 0;
  const unsigned long user = ::getauxval(AT_EUID);
  return errno == 0 ? static_cast<std::uint32_t>(user) : ::geteuid();
}

ProgramPlace FindProgramFolder(std::string_view fileName, std::string_view settingsFolder,
                               std::span<const std::string_view> installedPrograms, std::uint32_t user) {
  const std::string name(fileName);
  // The current directory as the process holds it: "." is looked up in no folder above it.
  UniqueFd current = OpenFolder(".");
  JudgedName judged;
  if (current.Valid()) judged = JudgeName(current.Get(), name, user);
  if (judged.verdict == NameVerdict::Taken && IsInstalledProgram(judged.seen, installedPrograms))
    judged.verdict = NameVerdict::InstalledProgram;
  const FileHere here = judged.verdict == NameVerdict::Taken     ? FileHere::Counts
                        : judged.verdict == NameVerdict::Missing ? FileHere::None
                                                                 : FileHere::PassedOver;
  if (here == FileHere::Counts) {
    ProgramPlace place;
    place.handle = std::move(current);
    place.ownersJudged = true;
    place.user = user;
    place.judgedName = name;
    judged.file = AboveStandard(std::move(judged.file));
    place.judged = std::move(judged);
    return place;
  }
  // The settings folder where it serves this program and holds the file: the running image's own file, whatever
  // its name now, must be root's, and the folder, root's too (the package makes it), needs only a regular file.
  std::string_view settings;
  if (struct stat own {}; !settingsFolder.empty() && ::stat("/proc/self/exe", &own) == 0) {
    const std::string_view serving = SettingsFolderFor(settingsFolder, own.st_uid);
    if (!serving.empty() && IsRegularFile(std::string(serving) + "/" + name)) settings = serving;
  }
  const std::string ownFile = settings.empty() ? RunningFileName() : std::string();
  const std::string folder = ChooseProgramFolder(fileName, here, settings, ownFile);
  ProgramPlace place;
  place.user = user;
  if (folder == ".") {
    place.handle = std::move(current);
    place.ownersJudged = true;
  } else if (folder == kNoFolder) {
    // Nothing is found anywhere; the messages name the current directory's file, whose reason /? gives.
    place.ownersJudged = true;
  } else {
    place.folder = folder;
    place.handle = OpenFolder(folder.c_str());
    place.settingsFolder = !settings.empty() && folder == settings;
  }
  place.passedOver = judged.verdict;
  return place;
}

}  // namespace brim::linuxpc
