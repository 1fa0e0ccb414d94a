/*
 * Decides what a name in a folder holds and hands out descriptors only for regular files.
 * JudgeName looks at the name through O_PATH descriptors and keeps the last one with its fstat
 * result. ReopenForReading turns that pair into a readable descriptor without looking the name up
 * again, so a rename in between cannot swap the file. Both it and NameOfDescriptor go through the
 * descriptor's entry in /proc/self/fd.
 */
#include "platform/linux/files/FileJudgment.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/linux/files/ProgramFolder.h"

namespace brim::linuxpc {

namespace {

std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

NameVerdict VerdictOfType(mode_t mode) {
  if (S_ISREG(mode)) return NameVerdict::Taken;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return NameVerdict::Device;
  if (S_ISFIFO(mode)) return NameVerdict::Fifo;
  if (S_ISDIR(mode)) return NameVerdict::Folder;
  return NameVerdict::NotAFile;
}

}  // namespace

std::string_view ReasonOf(NameVerdict verdict) {
  switch (verdict) {
    case NameVerdict::Taken:
    case NameVerdict::Missing:
      return "";
    case NameVerdict::OthersLink:
      return "a symbolic link of another user";
    case NameVerdict::DanglingLink:
      return "a symbolic link to nothing";
    case NameVerdict::Device:
      return "a device";
    case NameVerdict::Fifo:
      return "a FIFO";
    case NameVerdict::Folder:
      return "a folder";
    case NameVerdict::NotAFile:
      return "not a regular file";
    case NameVerdict::OthersFile:
      return "a file of another user";
    case NameVerdict::InstalledProgram:
      return "the installed program";
  }
  return "";
}

JudgedName JudgeName(int folder, const std::string& name, std::optional<std::uint32_t> user) {
  JudgedName judged;
  if (name.empty()) return judged;
  // The name itself first, a link not followed; O_PATH opens nothing: no device's open, no FIFO's wait.
  UniqueFd file(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat seen {};
  // Any failure here, not just an absent name, leaves the verdict at its default, Missing.
  if (!file.Valid() || ::fstat(file.Get(), &seen) != 0) return judged;
  if (S_ISLNK(seen.st_mode)) {
    // Without a user, links are followed whoever owns them.
    if (user && !OwnerCounts(seen.st_uid, *user)) {
      judged.verdict = NameVerdict::OthersLink;
      return judged;
    }
    // The user's or root's own link is followed, with O_PATH again.
    file = UniqueFd(::openat(folder, name.c_str(), O_PATH | O_CLOEXEC));
    if (!file.Valid() || ::fstat(file.Get(), &seen) != 0) {
      judged.verdict = NameVerdict::DanglingLink;
      return judged;
    }
  }
  // After a followed link, seen describes the file it leads to, so the type and owner tests below
  // apply to that file and not to the link.
  judged.verdict = VerdictOfType(seen.st_mode);
  if (judged.verdict != NameVerdict::Taken) return judged;
  if (user && !OwnerCounts(seen.st_uid, *user)) {
    judged.verdict = NameVerdict::OthersFile;
    return judged;
  }
  judged.file = std::move(file);
  judged.seen = seen;
  return judged;
}

UniqueFd ReopenForReading(int pathFd, const struct stat& judged, struct stat& seen) {
  if (!S_ISREG(judged.st_mode)) return UniqueFd();
  UniqueFd fd(::open(ProcName(pathFd).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  // Device and inode number together identify a file; either one alone can match a different file.
  if (!fd.Valid() || ::fstat(fd.Get(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_dev != judged.st_dev ||
      seen.st_ino != judged.st_ino)
    return UniqueFd();
  return fd;
}

std::string NameOfDescriptor(int fd) {
  std::array<char, 4096> name{};
  // readlink adds no terminating zero, so the text is built from the returned length.
  const ssize_t length = ::readlink(ProcName(fd).c_str(), name.data(), name.size());
  // A cut-off name (as long as the buffer) is no name, and neither is the kernel's mark of an unlinked file.
  if (length <= 0 || static_cast<std::size_t>(length) >= name.size() || name[0] != '/') return {};
  std::string text(name.data(), static_cast<std::size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  // A file may really be called "x (deleted)", so the ending alone proves nothing; only a link
  // count of 0 shows that the name is gone.
  if (text.size() > kDeleted.size() && text.ends_with(kDeleted) && ::fcntl(fd, F_GETFD) >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink == 0) return {};
  }
  return text;
}

}  // namespace brim::linuxpc
