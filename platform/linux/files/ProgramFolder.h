#pragma once
// Which folder's BRIMWARN.EXE a run works on. The file in the current directory comes first, as the program has
// always looked for it, but only when it is the user's own or root's: a file that another user placed in a shared
// folder must not decide the list (and the file written) of whoever runs there. Nor does the installed program
// itself (cd /usr/bin): its list is the settings folder's, and the shipped file stays as shipped. Then the settings
// folder that the build names (the package's /var/lib/brimwarn, where the list is kept apart from the pristine
// program), and last the program's own file, so that an installed program runs from any folder on its own drive
// list. A renamed program, or a copy under another name, finds none and says so.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/linux/UniqueFd.h"
#include "platform/linux/files/FileJudgment.h"

namespace brim::linuxpc {

// Whether a file of owner may decide the list of user: it is the user's own, or root's.
bool OwnerCounts(std::uint32_t owner, std::uint32_t user);

// What the current directory holds under the file's name.
enum class FileHere { None, Counts, PassedOver };

// A folder under which no file can be found (/dev/null is never a folder): where the current directory holds a file
// that is passed over and no other place has one, the run finds it missing rather than taking that file.
inline constexpr std::string_view kNoFolder = "/dev/null";

// The settings folder serves the installed program, whose file is root's (the package's /usr/bin/BRIMWARN.EXE): a
// copy that a user made of it (in ~/.local/bin, say) keeps its own list in itself. Empty where it does not serve.
std::string_view SettingsFolderFor(std::string_view settingsFolder, std::uint32_t ownFileOwner);

// The folder to use: "." when the current directory holds a file that counts, else settingsFolder when it holds
// the file (empty otherwise), else the folder of ownFile (the running program's path, links resolved) when its
// name is fileName, else the current directory when it holds no such file (the file is missing), else kNoFolder.
std::string ChooseProgramFolder(std::string_view fileName, FileHere here, std::string_view settingsFolder,
                                std::string_view ownFile);

// The folder a run works on, found once at start.
struct ProgramPlace {
  std::string folder = ".";  // as the messages name it ("." for the current directory)
  UniqueFd handle{};           // the folder itself (O_PATH), opened once: every name in it is looked up from here
  bool ownersJudged = false;  // the current directory: a link or file there counts only when the user's or root's
  bool settingsFolder = false;  // the build's settings folder (its copy is mended by the package, not by a rename)
  NameVerdict passedOver = NameVerdict::Missing;  // why the current directory's file was not taken, for /?
  std::uint32_t user = 0;    // the user whose owners count (the effective user, asked once)
  // The file taken, as judged at start, for the first open of its name (which then needs no second judgment).
  std::string judgedName{};
  JudgedName judged{};
};

// The place of the folder at path: its descriptor opened once (O_PATH), an invalid one for kNoFolder.
ProgramPlace PlaceOf(std::string folder);

// The same choice on this machine, asked once at start: fileName in the current directory judged before anything
// is followed or opened (JudgeName, with the user's owners) and passed over when it is one of installedPrograms
// (compared by device and inode); settingsFolder (empty: none) holding it as a regular file where it serves this
// program (SettingsFolderFor); then the path that /proc/self/exe names now. The current directory is opened once,
// and nothing of it is looked up by an absolute path, which would walk again every folder above it. The program's
// folder is kept by its path, never as /proc/self/exe: a save replaces the file while this image runs on, and the
// link then names the old one. user is the effective user (StartingUser() in the program).
ProgramPlace FindProgramFolder(std::string_view fileName, std::string_view settingsFolder,
                               std::span<const std::string_view> installedPrograms, std::uint32_t user);

// The effective user as the kernel handed it to the program at its start, in the auxiliary vector, which costs no
// system call; the program never changes it.
std::uint32_t StartingUser();

}  // namespace brim::linuxpc
