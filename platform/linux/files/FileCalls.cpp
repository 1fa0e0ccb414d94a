/*
 * Turns errno values into the FileStatus that a save reports, and repeats positioned reads and
 * writes until the whole span is done. The descriptor's own file position is neither used nor
 * moved, so callers pass the offset each time.
 */
#include "platform/linux/files/FileCalls.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brim::linuxpc {

FileStatus Fault(FileFault fault, int error) { return FileStatus{fault, error != 0 ? std::strerror(error) : ""}; }

FileStatus SaveFaultOf(int error) {
  switch (error) {
    case EROFS:
      return Fault(FileFault::ReadOnlyVolume, error);
    case EACCES:
    case EPERM:
      return Fault(FileFault::ReadOnly, error);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Fault(FileFault::NoSpace, error);
    case ENOENT:
      return Fault(FileFault::NotSound, error);
    default:
      return Fault(FileFault::Failed, error);
  }
}

bool ReadFully(int fd, std::uint64_t offset, std::span<std::uint8_t> data, std::size_t& transferred) {
  transferred = 0;
  while (transferred < data.size()) {
    // A short read moves buffer and offset on together: after 100 of 300 bytes at offset 50, the
    // next call asks for 200 at 150.
    const ssize_t n = ::pread(fd, data.data() + transferred, data.size() - transferred,
                              static_cast<off_t>(offset + transferred));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;  // end of file
    transferred += static_cast<std::size_t>(n);
  }
  // True with transferred below data.size() means the file ended first.
  return true;
}

bool WriteFully(int fd, std::uint64_t offset, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace brim::linuxpc
