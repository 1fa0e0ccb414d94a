// Install step: puts a new BRIMWARN.EXE into its folder, keeping the settings of the one it replaces.
//
// An upgrade must never reset a user's settings, so when the file to keep from is a BRIMWARN.EXE that the program
// itself would accept, its settings (the drive list and the letter pins after it, as one stretch of bytes) are
// copied verbatim into the new copy before that copy is renamed over the old file. The acceptance test is the
// program's own, through its Linux file layer, so that the install and the program can never disagree about which
// file is sound. A file that is not sound gives nothing to keep: the new copy goes in as it comes, holding the
// default list, and standard error says so.
//
// Nothing here can lose the list: the old file is replaced only by a complete copy, made beside it under a name
// created exclusively (never an existing file, nor a link planted under that name), already holding the kept
// settings, checked, synced and then renamed over it. Any failure (a full disk, say) removes the copy and leaves the
// old file as it was. An install folder that is a symbolic link, and a BRIMWARN.EXE there that is a link or no
// regular file, are refused: the package runs this as root, and a planted path must not steer what root writes.
//
// The file to keep from is the installed one, unless told. The Debian package keeps the list of every user in a
// settings copy of the program (/var/lib/brimwarn/BRIMWARN.EXE, made with --data: only read and written, never run,
// so its mode has no execute bits) and renews that copy from the shipped program at each install.
//
// Usage: install_program [--data] <new BRIMWARN.EXE> <install folder> [<BRIMWARN.EXE whose settings to keep>]
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/ProgramFile.h"
#include "core/SettingsRecord.h"
#include "platform/linux/files/LinuxFiles.h"
#include "platform/linux/UniqueFd.h"

namespace {

namespace fs = std::filesystem;
using brim::kExeName;
using brim::linuxpc::UniqueFd;

// The new copy's name: this and six random characters.
constexpr std::string_view kStagedPrefix = "BRIMWARN.EXE.installing-";
constexpr mode_t kProgramMode = 0755;
constexpr mode_t kDataMode = 0644;

// What went wrong, as the message says it; replaced: the new file stands already.
struct Failure {
  std::string what;
  bool replaced = false;
};

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

// The settings bytes of a sound BRIMWARN program, or nothing when the file is missing, not sound or cut short: the
// bytes of the very read that found the file sound.
std::optional<std::string> SettingsOf(const fs::path& file) {
  brim::linuxpc::LinuxFiles files(file.parent_path().empty() ? std::string(".") : file.parent_path().string());
  return brim::ProgramFile(files, file.filename().string()).LoadSettingsBytes();
}

// The new copy in the install folder, created exclusively under a random name; removed unless it was renamed.
class StagedCopy {
 public:
  explicit StagedCopy(int folder) : folder_(folder) {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100 && !fd_.Valid(); ++attempt) {
      std::array<unsigned char, 6> random{};
      if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) return;
      std::string name(kStagedPrefix);
      for (const unsigned char r : random) name += kAlphabet[r % kAlphabet.size()];
      fd_ = UniqueFd(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (fd_.Valid()) name_ = std::move(name);
      else if (errno != EEXIST) return;
    }
  }
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;
  ~StagedCopy() {
    if (!renamed_ && !name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
  }

  int Fd() const { return fd_.Get(); }
  bool Valid() const { return fd_.Valid(); }
  const std::string& Name() const { return name_; }
  void Renamed() { renamed_ = true; }

 private:
  int folder_;
  UniqueFd fd_;
  std::string name_;
  bool renamed_ = false;
};

bool WriteAll(int fd, const char* data, std::size_t size, std::optional<off_t> at = std::nullopt) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = at ? ::pwrite(fd, data + done, size - done, *at + static_cast<off_t>(done))
                         : ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The source's bytes into the copy, streamed.
std::optional<Failure> CopyInto(const fs::path& source, int copy) {
  const UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.Valid()) return Failure{"cannot read " + source.string() + ": " + Reason(errno)};
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t n = ::read(in.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{"cannot read " + source.string() + ": " + Reason(errno)};
    if (n == 0) return std::nullopt;
    if (!WriteAll(copy, buffer.data(), static_cast<std::size_t>(n))) return Failure{"cannot write the new copy: " + Reason(errno)};
  }
}

// The install folder, made when missing (its parents too), opened as itself: never through a symbolic link.
std::optional<Failure> OpenFolder(const fs::path& folder, UniqueFd& opened) {
  std::error_code error;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
  if (error) return Failure{"cannot create " + folder.parent_path().string() + ": " + error.message()};
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return Failure{"cannot create " + folder.string() + ": " + Reason(errno)};
  opened = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened.Valid())
    return Failure{"refused: " + folder.string() + " is not a folder of its own (" + Reason(errno) + ")"};
  return std::nullopt;
}

// What stands under the file's name is a regular file, or nothing.
std::optional<Failure> CheckTarget(int folder, const fs::path& target) {
  struct stat st {};
  if (::fstatat(folder, kExeName, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? std::nullopt : std::optional<Failure>(Failure{"cannot look at " + target.string() + ": " + Reason(errno)});
  if (S_ISREG(st.st_mode)) return std::nullopt;
  return Failure{"refused: " + target.string() + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a regular file")};
}

std::optional<Failure> Install(const fs::path& source, const fs::path& folder, const fs::path& keepFrom, bool data,
                               std::optional<std::string>& kept) {
  const fs::path target = folder / kExeName;
  UniqueFd dir;
  if (auto failure = OpenFolder(folder, dir)) return failure;
  if (auto failure = CheckTarget(dir.Get(), target)) return failure;
  kept = SettingsOf(keepFrom);
  // What the copy must hold once made: the kept settings, or the new file's own.
  const std::optional<std::string> wanted = kept ? kept : SettingsOf(source);
  if (!wanted) return Failure{source.string() + " is not a sound BRIMWARN program"};

  StagedCopy staged(dir.Get());
  if (!staged.Valid()) return Failure{"cannot create a new copy in " + folder.string() + ": " + Reason(errno)};
  if (auto failure = CopyInto(source, staged.Fd())) return failure;
  if (kept && !WriteAll(staged.Fd(), kept->data(), kept->size(), static_cast<off_t>(brim::SettingsOffset)))
    return Failure{"cannot write the kept settings: " + Reason(errno)};
  if (::fchmod(staged.Fd(), data ? kDataMode : kProgramMode) != 0) return Failure{"cannot set the mode: " + Reason(errno)};
  if (::fsync(staged.Fd()) != 0) return Failure{"cannot sync the new copy: " + Reason(errno)};
  brim::linuxpc::LinuxFiles files(folder.string());
  if (brim::ProgramFile(files, staged.Name()).LoadSettingsBytes() != wanted)
    return Failure{"the new copy does not hold the settings it was given"};
  if (::renameat(dir.Get(), staged.Name().c_str(), dir.Get(), kExeName) != 0)
    return Failure{"cannot replace " + target.string() + ": " + Reason(errno)};
  staged.Renamed();
  // A file system that cannot sync a folder says EINVAL; what was renamed stands all the same.
  if (::fsync(dir.Get()) != 0 && errno != EINVAL) return Failure{"cannot sync " + folder.string() + ": " + Reason(errno), true};
  return std::nullopt;
}

int Fail(const std::string& message) {
  std::cerr << "install_program: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool data = argc > 1 && std::strcmp(argv[1], "--data") == 0;
  if (data) ++first;
  const int count = argc - first;
  if (count != 2 && count != 3)
    return Fail("usage: install_program [--data] <new BRIMWARN.EXE> <install folder> [<BRIMWARN.EXE whose settings to keep>]");
  const fs::path source = argv[first];
  const fs::path folder = argv[first + 1];
  const fs::path target = folder / kExeName;
  const fs::path keepFrom = count == 3 ? fs::path(argv[first + 2]) : target;

  std::optional<std::string> kept;
  // A file there before that gives no settings is a list lost: said, so that nobody finds the default list later
  // and wonders where theirs went.
  std::error_code ignored;
  const bool hadFile = fs::is_regular_file(keepFrom, ignored);
  if (const std::optional<Failure> failure = Install(source, folder, keepFrom, data, kept))
    return Fail("cannot install " + target.string() + ": " + failure->what +
                (failure->replaced ? "; the new file is in place, but the disk did not confirm it" : "; nothing was changed"));

  const std::string list = kept ? " (drive list kept: " + kept->substr(0, brim::kRecordBytes) + ")"
                                : std::string(" (default drive list)");
  std::cout << "-- Installing: " << target.string() << list << "\n";
  if (hadFile && !kept)
    std::cerr << "brimwarn: " << keepFrom.string()
              << " was not a sound BRIMWARN program; its drive list is reset to the default (C: at 95 %)\n";
  return 0;
}
