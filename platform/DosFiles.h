#pragma once
// The DOS file services the program stands on: open, read, write, seek, close, find first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace brim {

// A file handle as DOS gives it; 0 means no file and is never handed out by Open.
using Handle = std::int16_t;

// DOS find-first attribute bits.
inline constexpr std::uint16_t kAttrReadOnly = 0x01;
inline constexpr std::uint16_t kAttrHidden = 0x02;
inline constexpr std::uint16_t kAttrSystem = 0x04;
inline constexpr std::uint16_t kAttrDirectory = 0x10;
inline constexpr std::uint16_t kAttrArchive = 0x20;

// Why a file call did not do what it was asked, as far as the system tells. A save's caller says it to the user,
// so each cause that the user can act on is its own value.
enum class FileFault : std::uint8_t {
  None,         // done
  Unconfirmed,  // done, but the disk did not confirm it: the folder's sync after the rename failed
  ReadOnly,     // the file or its folder may not be written (its mode, a sticky folder)
  ReadOnlyVolume,  // the file system that holds it is mounted read-only (EROFS)
  RootOnly,     // the file belongs to root and may be written by root alone; this user is not root
  NoSpace,      // the disk, the user's quota or the file size limit is full
  Changed,      // another save replaced or changed the file since this handle read it
  LockBusy,     // another save held the file's save lock for longer than a save takes
  NotSound,     // no file stands under the name any more, or it is no longer a sound BRIMWARN program
  Refused,      // the finished copy did not pass the check it was given (the change would leave the list
                // unsound); the file is untouched
  Failed,       // anything else the system reported (an I/O error, no memory, ...)
};

// The outcome of a file call: the cause, and the system's own words for it where it gave any (strerror's text,
// e.g. "Permission denied"), so that a message can name both.
struct [[nodiscard]] FileStatus {
  FileFault fault = FileFault::None;
  std::string detail;

  // True when the call did what it was asked (an unconfirmed save did: the file holds its bytes).
  bool Done() const { return fault == FileFault::None || fault == FileFault::Unconfirmed; }
  explicit operator bool() const { return Done(); }
};

// Reads up to data.size() bytes of a finished copy at offset into data; the count read, 0 at and past its end.
using CopyReader = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> data)>;
// Whether a finished copy, read through its reader, may take the file's place.
using CopyCheck = std::function<bool(const CopyReader& copy)>;

class DosFiles {
 public:
  virtual ~DosFiles() = default;
  // Opens an existing file (a file, never a directory of that name); nothing is created. Returns a handle, or 0. Whether it may be written is learnt at the first write or at Close.
  virtual Handle Open(const std::string& name) = 0;
  // Reads up to data.size() bytes at the current position into data; sets transferred.
  virtual FileStatus Read(Handle handle, std::span<std::uint8_t> data, std::size_t& transferred) = 0;
  // Writes data at the current position.
  virtual FileStatus Write(Handle handle, std::span<const std::uint8_t> data) = 0;
  // Moves the position to this many bytes from the start.
  virtual FileStatus Seek(Handle handle, std::int32_t position) = 0;
  // The file's length in bytes, as the handle reads it now (the old system's move to the end answers it).
  virtual FileStatus Size(Handle handle, std::uint64_t& size) = 0;
  // Waits for the file's save lock, held until Close (one save of a file at a time); from then on the handle reads
  // the file as it now stands under its name. LockBusy when another save keeps it too long.
  virtual FileStatus Lock(Handle handle) = 0;
  // Close then saves only where the file's bytes at the current position, as copied for the save, are still data
  // (what was read there): another save made since is never overwritten unseen (Changed). The position stays.
  virtual FileStatus Expect(Handle handle, std::span<const std::uint8_t> data) = 0;
  // Close then copies the file only when it has at most largest bytes, and puts the finished copy in its place only
  // when check passes on that copy, just before it takes the file's place (NotSound otherwise).
  virtual FileStatus Require(Handle handle, std::uint64_t largest, CopyCheck check) = 0;
  // Whether a save through this handle may replace the file: ReadOnly for a file whose mode or mount forbids
  // writing (a running program's own refusal to be written in place does not count). Asks the file as it now stands.
  virtual FileStatus MayBeWritten(Handle handle) = 0;
  // Closes the handle, making every write on it part of the file at once or not at all, and says why not.
  virtual FileStatus Close(Handle handle) = 0;
  // The full path of an existing file, links resolved, as the old system's TRUENAME gives it; empty when there is
  // no such file. Only asks.
  virtual std::string TrueName(const std::string& name) = 0;
  // True when a directory entry matches spec (? and * wildcards) under attribute mask; directories match only with kAttrDirectory.
  virtual bool FindFirst(const std::string& spec, std::uint16_t attributeMask) = 0;
  // The path by which the user knows the named file, for messages about it; the name itself where the files have
  // no folder of their own.
  virtual std::string PathOf(const std::string& name) const { return name; }
  // Why a file of the program's name in the current folder was passed over (another user's link, a device, the
  // installed program itself, ...), for the help text; empty where none was.
  virtual std::string PassedOver() const { return {}; }
  // True when the files are the settings folder's copy of the program (the list of every user of an installed
  // program, read and written but never run), which is mended by the package rather than by renaming a file.
  virtual bool InSettingsFolder() const { return false; }
};

}  // namespace brim
