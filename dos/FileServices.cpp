#include "dos/FileServices.h"

#include <cstddef>
#include <span>
#include <utility>

namespace brim {

namespace {

// Names of 1 to 64 characters fit the name area of the old system; others never reach it.
constexpr std::size_t kLongestName = 64;

bool NameFits(const std::string& name) { return !name.empty() && name.size() <= kLongestName; }

// Directory search mask: read-only, hidden, system and archive files; no directories, no volume label.
constexpr std::uint16_t kFileSearchMask = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

}  // namespace

ErrorFlag FileServices::Flag(FileStatus status) {
  // The status is moved into last_ before it is tested, so Done() has to be asked of last_: the
  // parameter no longer holds a dependable value.
  last_ = std::move(status);
  return last_.Done() ? 0 : -1;
}

ErrorFlag FileServices::Refused() { return Flag(FileStatus{.fault = FileFault::Failed, .detail = ""}); }

Handle FileServices::FileOpen(const std::string& fileName) {
  if (!NameFits(fileName)) return 0;
  return files_.Open(fileName);
}

void FileServices::FileRead(Handle handle, std::string& buffer, ErrorFlag& error) {
  // Handle 0 is the standard input to the system: never read from it.
  if (handle == 0 || buffer.empty()) {
    error = Refused();
    return;
  }
  // Straight into the buffer's characters: a short read leaves the rest as it was. The count read is not kept.
  std::size_t transferred = 0;
  const std::span<std::uint8_t> data(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size());
  error = Flag(files_.Read(handle, data, transferred));
}

void FileServices::FileRead(Handle handle, std::span<std::uint8_t> data, std::size_t& transferred, ErrorFlag& error) {
  // Cleared ahead of the guard, so that a refused call reports 0 bytes and not whatever the
  // caller's variable held.
  transferred = 0;
  if (handle == 0 || data.empty()) {
    error = Refused();
    return;
  }
  error = Flag(files_.Read(handle, data, transferred));
}

void FileServices::FileWrite(Handle handle, const std::string& buffer, ErrorFlag& error) {
  if (handle == 0 || buffer.empty()) {
    error = Refused();
    return;
  }
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size());
  error = Flag(files_.Write(handle, data));
}

void FileServices::FileSeek(Handle handle, std::int32_t position, ErrorFlag& error) {
  if (handle == 0) {
    error = Refused();
    return;
  }
  error = Flag(files_.Seek(handle, position));
}

std::uint64_t FileServices::FileSize(Handle handle, ErrorFlag& error) {
  std::uint64_t size = 0;
  if (handle == 0) {
    error = Refused();
    return 0;
  }
  error = Flag(files_.Size(handle, size));
  // An empty file gives 0 as well, so only error tells it from a failure; a size set by a call
  // that then failed is dropped.
  return error == 0 ? size : 0;
}

void FileServices::FileClose(Handle handle, ErrorFlag& error) {
  if (handle == 0) {
    error = Refused();
    return;
  }
  error = Flag(files_.Close(handle));
}

std::int16_t FileServices::FileExists(const std::string& fileSpec) {
  if (!NameFits(fileSpec)) return 0;
  return files_.FindFirst(fileSpec, kFileSearchMask) ? -1 : 0;
}

}  // namespace brim
