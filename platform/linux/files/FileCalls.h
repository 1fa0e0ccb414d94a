#pragma once
// What the file layer's system calls mean to a save: the cause that an error number names, with the system's own
// words, and reads and writes repeated until they are whole.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/DosFiles.h"

namespace brim::linuxpc {

// fault with strerror's words for error (none for 0).
FileStatus Fault(FileFault fault, int error);
// The cause that error names, as every save of the Linux files says a failed call: EROFS a read-only volume,
// EACCES and EPERM a file that may not be written, a full disk or quota, a name that holds no file any more, else
// Failed.
FileStatus SaveFaultOf(int error);

// Reads data.size() bytes at offset (fewer only at the end of the file); false on an error, with errno set.
bool ReadFully(int fd, std::uint64_t offset, std::span<std::uint8_t> data, std::size_t& transferred);
// Writes all of data at offset; false on an error, with errno set.
bool WriteFully(int fd, std::uint64_t offset, std::span<const std::uint8_t> data);

}  // namespace brim::linuxpc
