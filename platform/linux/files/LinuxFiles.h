#pragma once
// DOS file services on a Linux directory. Writes on a handle are collected and applied at Close as one
// atomic replacement of the file, so a running program's own file can be saved and a save is never torn.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "platform/DosFiles.h"

namespace brim::linuxpc {

// The system calls of a save whose faults matter to its outcome, so that tests can make each one fail. Each
// answers as the call does: 0, or -1 with errno set.
struct SaveCalls {
  std::function<int(int fd)> syncCopy;    // fsync of the finished copy, before its rename
  std::function<int(int folder, const char* from, const char* to)> rename;  // renameat within the folder
  std::function<int(int folder)> syncFolder;  // fsync of the folder, after the rename
  // The calls themselves.
  static SaveCalls System();
};

// The cause that the system's error number names, with the system's words for it, as every save of the Linux files
// says a failed call.
FileStatus SaveFaultOf(int error);

class LinuxFiles : public DosFiles {
 public:
  // Names are taken relative to directory (the program uses the current one).
  explicit LinuxFiles(std::string directory = ".", SaveCalls calls = SaveCalls::System());
  // inSettingsFolder: directory is the build's settings folder (InSettingsFolder).
  LinuxFiles(std::string directory, bool inSettingsFolder) : LinuxFiles(std::move(directory)) {
    inSettingsFolder_ = inSettingsFolder;
  }
  ~LinuxFiles() override;
  LinuxFiles(const LinuxFiles&) = delete;
  LinuxFiles& operator=(const LinuxFiles&) = delete;

  Handle Open(const std::string& name) override;
  FileStatus Read(Handle handle, std::span<std::uint8_t> data, std::size_t& transferred) override;
  FileStatus Write(Handle handle, std::span<const std::uint8_t> data) override;
  FileStatus Seek(Handle handle, std::int32_t position) override;
  // From the fstat made when the file was opened, or taken again under the save lock.
  FileStatus Size(Handle handle, std::uint64_t& size) override;
  FileStatus Lock(Handle handle) override;
  FileStatus Expect(Handle handle, std::span<const std::uint8_t> data) override;
  FileStatus Require(Handle handle, std::uint64_t largest, CopyCheck check) override;
  // The save: the file's folder, opened once, is the only way to the file from then on. The copy is streamed from
  // the file as it stood under the lock, checked, and renamed over it only while the name still holds that file with
  // the size and modification time seen then.
  FileStatus MayBeWritten(Handle handle) override;
  FileStatus Close(Handle handle) override;
  bool FindFirst(const std::string& spec, std::uint16_t attributeMask) override;
  std::string TrueName(const std::string& name) override;
  // The name in the program's folder ("./BRIMWARN.EXE", "/usr/bin/BRIMWARN.EXE").
  std::string PathOf(const std::string& name) const override;
  bool InSettingsFolder() const override { return inSettingsFolder_; }

 private:
  struct OpenFile;
  OpenFile* Find(Handle handle);

  std::string directory_;
  bool inSettingsFolder_ = false;
  SaveCalls calls_;
  std::map<Handle, std::unique_ptr<OpenFile>> open_;
};

}  // namespace brim::linuxpc
