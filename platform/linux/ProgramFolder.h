#pragma once
// Which folder's BRIMWARN.EXE a run works on. The file in the current directory comes first, as the program has
// always looked for it; without one there, an installed program uses its own file, so that it runs from any folder
// on its own drive list. A renamed program, or a copy under another name, finds neither and says so.
#include <string>
#include <string_view>

namespace brim::linuxpc {

// The folder to use: "." when the current directory holds the file (foundHere), else the folder of ownFile (the
// running program's path, links resolved) when its name is fileName, else "." again, where the file is missing.
std::string ChooseProgramFolder(std::string_view fileName, bool foundHere, std::string_view ownFile);

// The same choice on this machine, asked once at start: fileName in the current directory as the file layer finds
// it (a regular file, links followed), then the path that /proc/self/exe names now. The folder is kept by its path,
// never as /proc/self/exe: a save replaces the file while this image runs on, and the link then names the old one.
std::string FindProgramFolder(std::string_view fileName);

}  // namespace brim::linuxpc
