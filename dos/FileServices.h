#pragma once
// Thin routines over the DOS file services: handles never 0, names of 1 to 64 characters,
// every call on handle 0 refused without reaching the system.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/DosFiles.h"

namespace brim {

// 0 for success, -1 for failure.
using ErrorFlag = std::int16_t;

class FileServices {
 public:
  explicit FileServices(DosFiles& files) : files_(files) {}

  // Handle of the opened file, or 0.
  Handle FileOpen(const std::string& fileName);
  // Reads buffer.size() bytes in place; a short read keeps the rest of the buffer.
  void FileRead(Handle handle, std::string& buffer, ErrorFlag& error);
  // Reads data.size() bytes in place and says how many came (fewer at the end of the file).
  void FileRead(Handle handle, std::span<std::uint8_t> data, std::size_t& transferred, ErrorFlag& error);
  void FileWrite(Handle handle, const std::string& buffer, ErrorFlag& error);
  void FileSeek(Handle handle, std::int32_t position, ErrorFlag& error);
  // The file's length in bytes; 0 with the error set on failure.
  std::uint64_t FileSize(Handle handle, ErrorFlag& error);
  void FileClose(Handle handle, ErrorFlag& error);
  // -1 when a file (not a directory) matches spec, 0 otherwise.
  std::int16_t FileExists(const std::string& fileSpec);
  // Why the last of the routines above that reached the file layer or refused a call ended as it did, as the old
  // system's extended error tells it after a failure: the flags keep only success or failure, this keeps the cause
  // (and an unconfirmed close, whose flag is success).
  const FileStatus& ExtendedError() const { return last_; }

 private:
  // Keeps status as the extended error; the flag that stands for it.
  ErrorFlag Flag(FileStatus status);
  // A call refused without reaching the file layer.
  ErrorFlag Refused();

  DosFiles& files_;
  FileStatus last_;
};

}  // namespace brim
