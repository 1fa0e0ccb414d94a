#include "platform/linux/files/SmallFileSave.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>

#include "platform/linux/EndingSignals.h"
#include "platform/linux/UniqueFd.h"
#include "platform/linux/files/FileCalls.h"

namespace brim::linuxpc {

namespace {

// A copy is named "." + the name + ".new-" + six characters of this alphabet: hidden, and ending in none of the
// endings a reader of the folder looks for.
constexpr std::string_view kCopyAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kCopySuffix = 6;

bool IsEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The copy beside the file: a name nobody holds, made by this call alone (O_EXCL, no link followed). Removed when the
// object goes, unless it has been renamed.
class Copy {
 public:
  Copy(int folder, std::string_view name) : folder_(folder) {
    for (int attempt = 0; attempt < 100 && !fd_.Valid(); ++attempt) {
      std::uint8_t random[kCopySuffix];
      if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        error_ = errno;
        return;
      }
      std::string copyName = "." + std::string(name) + ".new-";
      for (const std::uint8_t r : random) copyName += kCopyAlphabet[r % kCopyAlphabet.size()];
      fd_ = UniqueFd(::openat(folder, copyName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (fd_.Valid()) {
        name_ = std::move(copyName);
      } else if ((error_ = errno) != EEXIST) {
        return;
      }
    }
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;
  ~Copy() {
    if (!renamed_ && !name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
  }

  bool Valid() const { return fd_.Valid(); }
  int Error() const { return error_; }
  int Fd() const { return fd_.Get(); }
  const std::string& Name() const { return name_; }
  // Closes the finished copy; false, with errno set, when the close reports a lost write (NFS says it there).
  bool Close() { return fd_.Close(); }
  void Renamed() { renamed_ = true; }

 private:
  int folder_;
  std::string name_;
  UniqueFd fd_;
  int error_ = 0;
  bool renamed_ = false;
};

}  // namespace

FileStatus SaveSmallFile(int folder, std::string_view name, std::string_view bytes, mode_t mode,
                         const SaveCalls& calls) {
  if (!IsEntryName(name)) return SaveFaultOf(EINVAL);
  const std::string target(name);
  const HeldEndingSignals held;  // made before the copy, so that the copy is gone before they take effect
  Copy copy(folder, name);
  if (!copy.Valid()) return SaveFaultOf(copy.Error());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!WriteFully(copy.Fd(), 0, std::span(data, bytes.size()))) return SaveFaultOf(errno);
  if (::fchmod(copy.Fd(), mode & 07777) != 0) return SaveFaultOf(errno);
  if (calls.syncCopy(copy.Fd()) != 0) return SaveFaultOf(errno);
  if (!copy.Close()) return SaveFaultOf(errno);
  if (calls.rename(folder, copy.Name().c_str(), target.c_str()) != 0) return SaveFaultOf(errno);
  copy.Renamed();
  // Saved; the folder's sync makes the new name last. A file system that cannot sync a folder says EINVAL.
  if (calls.syncFolder(folder) != 0 && errno != EINVAL) return Fault(FileFault::Unconfirmed, errno);
  return {};
}

}  // namespace brim::linuxpc
