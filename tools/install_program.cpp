// Install step: puts a new BRIMWARN.EXE into its folder, keeping the settings of the one it replaces.
//
// An upgrade must never reset a user's settings, so when the file to keep from is a BRIMWARN.EXE that the program
// itself would accept, its settings (the drive list and the letter pins after it, as one stretch of bytes) are
// copied verbatim into the new copy before that copy is renamed over the old file. The acceptance test is the
// program's own, through its Linux file layer, so that the install and the program can never disagree about which
// file is sound. A file that is not sound gives nothing to keep: the new copy goes in as it comes, holding the
// default list.
//
// The file to keep from is the installed one, unless told: the package's maintainer scripts keep a copy of the
// installed file aside before dpkg replaces it, and then put that copy's settings into the new file, which is
// both the new copy and the file replaced here.
//
// Usage: install_program <new BRIMWARN.EXE> <install folder> [<BRIMWARN.EXE whose settings to keep>]
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/ProgramFile.h"
#include "core/SettingsRecord.h"
#include "platform/linux/LinuxFiles.h"

namespace {

namespace fs = std::filesystem;
using brim::kExeName;

constexpr const char* kStagedName = "BRIMWARN.EXE.installing";

// A file opened for reading or writing, closed when it goes.
class FileDescriptor {
 public:
  FileDescriptor(const fs::path& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  // Closes now, so that a failing close is seen; true when it went well.
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The settings bytes of a sound BRIMWARN program, or nothing when the file is missing, not sound or cut short: the
// bytes of the very read that found the file sound.
std::optional<std::string> SettingsOf(const fs::path& file) {
  brim::linuxpc::LinuxFiles files(file.parent_path().empty() ? std::string(".") : file.parent_path().string());
  return brim::ProgramFile(files, file.filename().string()).LoadSettingsBytes();
}

bool WriteSettings(const fs::path& file, const std::string& bytes) {
  FileDescriptor out(file, O_WRONLY);
  if (out.Get() < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(out.Get(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(brim::SettingsOffset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return out.Close();
}

// Makes the file's bytes, or a folder's entries, reach the disk; false when the system says they did not.
bool Sync(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  // A file system that cannot sync a folder says EINVAL; what was renamed stands all the same.
  const bool synced = ::fsync(fd) == 0 || ((flags & O_DIRECTORY) != 0 && errno == EINVAL);
  return ::close(fd) == 0 && synced;
}

int Fail(const std::string& message) {
  std::cerr << "install_program: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4)
    return Fail("usage: install_program <new BRIMWARN.EXE> <install folder> [<BRIMWARN.EXE whose settings to keep>]");
  const fs::path source = argv[1];
  const fs::path folder = argv[2];
  const fs::path target = folder / kExeName;
  const fs::path keepFrom = argc == 4 ? fs::path(argv[3]) : target;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return Fail("cannot create " + folder.string() + ": " + error.message());

  const std::optional<std::string> kept = SettingsOf(keepFrom);

  brim::linuxpc::LinuxFiles files(folder.string());
  // The new copy is finished beside the old file and renamed over it, so the folder always holds a whole one.
  const fs::path staged = folder / kStagedName;
  // A leftover of a broken install, or a link planted under that name, goes first: the copy is always a new file.
  fs::remove(staged, error);
  if (!error) fs::copy_file(source, staged, error);
  if (error) return Fail("cannot copy " + source.string() + " to " + staged.string() + ": " + error.message());
  fs::permissions(staged, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec, error);
  if (!error && kept && !WriteSettings(staged, *kept)) error = std::make_error_code(std::errc::io_error);
  if (!error && !brim::ProgramFile(files, kStagedName).Load()) error = std::make_error_code(std::errc::invalid_argument);
  if (!error && !Sync(staged, O_RDONLY)) error = std::make_error_code(std::errc::io_error);
  if (!error) fs::rename(staged, target, error);
  if (!error && !Sync(folder, O_RDONLY | O_DIRECTORY)) error = std::make_error_code(std::errc::io_error);
  if (error) {
    fs::remove(staged);
    return Fail("cannot install " + target.string() + ": " + error.message());
  }

  const std::string list = kept ? " (drive list kept: " + kept->substr(0, brim::kRecordBytes) + ")"
                                : std::string(" (default drive list)");
  std::cout << "-- Installing: " << target.string() << list << "\n";
  return 0;
}
