// Install step: puts a new BRIMWARN.EXE into the folder the user runs it from, keeping the drive list of the
// one it replaces.
//
// An upgrade must never reset a user's settings, so when the folder already holds a BRIMWARN.EXE that the
// program itself would accept, its ten slots are written into the new copy before that copy is renamed over
// the old file. The acceptance test and the record writer are the program's own, through its Linux file layer,
// so that the install and the program can never disagree about which file is sound. A file that is not sound
// is replaced with the new copy as it comes, holding the default list.
//
// Usage: install_program <new BRIMWARN.EXE> <install folder>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "core/Program.h"
#include "core/SettingsRecord.h"
#include "dos/FileServices.h"
#include "platform/linux/LinuxFiles.h"

namespace {

namespace fs = std::filesystem;
using brim::kExeName;

constexpr const char* kStagedName = "BRIMWARN.EXE.installing";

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
  if (argc != 3) return Fail("usage: install_program <new BRIMWARN.EXE> <install folder>");
  const fs::path source = argv[1];
  const fs::path folder = argv[2];
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return Fail("cannot create " + folder.string() + ": " + error.message());

  brim::linuxpc::LinuxFiles files(folder.string());
  brim::FileServices services(files);

  // The list and the pins of its letters.
  std::optional<brim::StoredSettings> kept = brim::ReadProgramSettings(services);

  // The new copy is finished beside the old file and renamed over it, so the folder always holds a whole one.
  const fs::path staged = folder / kStagedName;
  // A leftover of a broken install, or a link planted under that name, goes first: the copy is always a new file.
  fs::remove(staged, error);
  if (!error) fs::copy_file(source, staged, error);
  if (error) return Fail("cannot copy " + source.string() + " to " + staged.string() + ": " + error.message());
  fs::permissions(staged, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec, error);
  if (!error && kept) {
    const brim::StoredSettings shipped = brim::SettingsOnFile(services, kStagedName);
    if (brim::WriteSettingsSlots(services, kStagedName, brim::SlotsOf(kept->record), brim::PinsOf(*kept), shipped) != 0)
      error = std::make_error_code(std::errc::io_error);
  }
  if (!error && !brim::SettingsRecordIsSound(services, kStagedName)) error = std::make_error_code(std::errc::invalid_argument);
  if (!error && !Sync(staged, O_RDONLY)) error = std::make_error_code(std::errc::io_error);
  if (!error) fs::rename(staged, folder / kExeName, error);
  if (!error && !Sync(folder, O_RDONLY | O_DIRECTORY)) error = std::make_error_code(std::errc::io_error);
  if (error) {
    fs::remove(staged);
    return Fail("cannot install " + (folder / kExeName).string() + ": " + error.message());
  }

  std::cout << "-- Installing: " << (folder / kExeName).string()
            << (kept ? " (drive list kept: " + kept->record + ")" : std::string(" (default drive list)")) << "\n";
  return 0;
}
