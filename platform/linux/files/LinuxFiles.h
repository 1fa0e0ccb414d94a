#pragma once
// DOS file services on a Linux directory. Writes on a handle are collected and applied at Close as one
// atomic replacement of the file (AtomicReplace), so a running program's own file can be saved and a save is
// never torn. Every name is looked up from one descriptor of the folder, opened once, never by its path again.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "platform/DosFiles.h"
#include "platform/linux/files/AtomicReplace.h"
#include "platform/linux/files/FileCalls.h"
#include "platform/linux/files/ProgramFolder.h"

namespace brim::linuxpc {

class LinuxFiles : public DosFiles {
 public:
  // Names are taken relative to directory (opened here, once).
  explicit LinuxFiles(std::string directory = ".", SaveCalls calls = SaveCalls::System());
  // Names are taken relative to the place that FindProgramFolder found.
  explicit LinuxFiles(ProgramPlace place, SaveCalls calls = SaveCalls::System());
  ~LinuxFiles() override;
  LinuxFiles(const LinuxFiles&) = delete;
  LinuxFiles& operator=(const LinuxFiles&) = delete;

  // A regular file; in the current directory judged before it is followed or opened (JudgeName), and only the
  // user's or root's link or file.
  Handle Open(const std::string& name) override;
  FileStatus Read(Handle handle, std::span<std::uint8_t> data, std::size_t& transferred) override;
  FileStatus Write(Handle handle, std::span<const std::uint8_t> data) override;
  FileStatus Seek(Handle handle, std::int32_t position) override;
  // From the fstat made when the file was opened, or taken again under the save lock.
  FileStatus Size(Handle handle, std::uint64_t& size) override;
  FileStatus Lock(Handle handle) override;
  FileStatus Expect(Handle handle, std::span<const std::uint8_t> data) override;
  FileStatus Require(Handle handle, std::uint64_t largest, CopyCheck check) override;
  // The save: the file's folder, found once from the folder's descriptor, is the only way to the file from then on.
  // The copy is made from the file as it stood under the lock, checked, and renamed over it only while the name
  // still holds that file with the size and modification time seen then.
  FileStatus MayBeWritten(Handle handle) override;
  FileStatus Close(Handle handle) override;
  bool FindFirst(const std::string& spec, std::uint16_t attributeMask) override;
  // The kernel's name of the file that the name holds (read from /proc/self/fd, which looks nothing up).
  std::string TrueName(const std::string& name) override;
  // The name in the program's folder ("./BRIMWARN.EXE", "/usr/bin/BRIMWARN.EXE").
  std::string PathOf(const std::string& name) const override;
  // Why the current directory's file was passed over (ReasonOf), empty where none was.
  std::string PassedOver() const override;
  bool InSettingsFolder() const override { return place_.settingsFolder; }

 private:
  struct OpenFile;
  OpenFile* Find(Handle handle);
  JudgedName Judge(const std::string& name) const;

  ProgramPlace place_;
  SaveCalls calls_;
  std::map<Handle, std::unique_ptr<OpenFile>> open_;
};

}  // namespace brim::linuxpc
