#pragma once
// Which folder's BRIMWARN.EXE a run works on. The file in the current directory comes first, as the program has
// always looked for it, but only when it is the user's own or root's: a file that another user placed in a shared
// folder must not decide the list (and the file written) of whoever runs there. Then the settings folder that the
// build names (the package's /var/lib/brimwarn, where the list is kept apart from the pristine program), and last
// the program's own file, so that an installed program runs from any folder on its own drive list. A renamed
// program, or a copy under another name, finds none and says so.
#include <cstdint>
#include <string>
#include <string_view>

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

// The same choice on this machine, asked once at start: fileName in the current directory as a regular file (a
// link counts only when the link and its file both count), settingsFolder (empty: none) holding it as a regular
// file where it serves this program (SettingsFolderFor), then the path that /proc/self/exe names now. The folder
// is kept by its path, never as /proc/self/exe: a save replaces the file while this image runs on, and the link
// then names the old one.
std::string FindProgramFolder(std::string_view fileName, std::string_view settingsFolder);

}  // namespace brim::linuxpc
