#pragma once
// A small file saved whole in one step, for files that the program writes from nothing (the warning state, the
// Prometheus textfile): a reader of the name sees the old file or the new one, never a part, and a save that fails
// or is cut short by an ending signal leaves the old file and no copy.
#include <sys/types.h>

#include <string_view>

#include "platform/DosFiles.h"
#include "platform/linux/files/AtomicReplace.h"

namespace brim::linuxpc {

// Saves bytes as the file name in the folder open as folder, with exactly mode (the umask has no say): a new file in
// the same folder, created exclusively under a name of its own that never ends in the name's ending (".prom" is read
// by node_exporter, a copy must not be), written whole, given the mode, synced, renamed over name, the folder synced;
// the ending signals are held from the copy's making to its rename or removal. Whatever stands under name (a file of
// any owner, a link) is replaced, never written through. name is one entry of the folder, no path. The cause on
// failure, with the old file as it was; Unconfirmed when only the folder's sync after the rename failed.
FileStatus SaveSmallFile(int folder, std::string_view name, std::string_view bytes, mode_t mode,
                         const SaveCalls& calls = SaveCalls::System());

}  // namespace brim::linuxpc
