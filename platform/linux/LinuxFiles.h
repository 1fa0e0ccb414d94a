#pragma once
// DOS file services on a Linux directory. Writes on a handle are collected and applied at Close as one
// atomic replacement of the file, so a running program's own file can be saved and a save is never torn.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "platform/DosFiles.h"

namespace brim::linuxpc {

class LinuxFiles : public DosFiles {
 public:
  // Names are taken relative to directory (the program uses the current one).
  explicit LinuxFiles(std::string directory = ".");
  ~LinuxFiles() override;
  LinuxFiles(const LinuxFiles&) = delete;
  LinuxFiles& operator=(const LinuxFiles&) = delete;

  Handle Open(const std::string& name) override;
  bool Read(Handle handle, std::span<std::uint8_t> data, std::size_t& transferred) override;
  bool Write(Handle handle, std::span<const std::uint8_t> data) override;
  bool Seek(Handle handle, std::int32_t position) override;
  // From the fstat made when the file was opened, or taken again under the save lock.
  bool Size(Handle handle, std::uint64_t& size) override;
  bool Lock(Handle handle) override;
  bool Expect(Handle handle, std::span<const std::uint8_t> data) override;
  bool Require(Handle handle, std::uint64_t largest, CopyCheck check) override;
  // The save: the file's folder, opened once, is the only way to the file from then on. The copy is streamed from
  // the file as it stood under the lock, checked, and renamed over it only while the name still holds that file with
  // the size and modification time seen then.
  bool MayBeWritten(Handle handle) override;
  bool Close(Handle handle) override;
  bool FindFirst(const std::string& spec, std::uint16_t attributeMask) override;

 private:
  struct OpenFile;
  std::string PathOf(const std::string& name) const;
  OpenFile* Find(Handle handle);

  std::string directory_;
  std::map<Handle, std::unique_ptr<OpenFile>> open_;
};

}  // namespace brim::linuxpc
