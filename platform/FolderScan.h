#pragma once
// The folder scan service: what the files below a folder take on its volume, as du counts it, for --largest.
// The scan stays on the folder's volume (same mount, same device), follows no symbolic link, sets off no
// automount, counts a file with several links once per scan, and can be stopped and still answer.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brim {

// A file kept by name because it is among the largest of its folder.
struct ScannedFile {
  std::string name;
  std::uint64_t bytes = 0;  // allocated, as du counts it
};

// One folder met by the scan. Folders come parent first: folder 0 is the scan's root, and every other folder's
// parent stands before it.
struct ScannedFolder {
  std::string name;            // the entry's name in its parent; the root: its whole path as asked
  std::uint32_t parent = 0;    // index of the parent folder (the root: 0)
  std::uint64_t ownBytes = 0;  // the folder itself and the files directly in it, each file with several links once
  std::uint64_t files = 0;     // entries counted directly in it that are not folders
  bool unreadable = false;     // its entries could not (all) be read: counted as far as they could
  std::vector<ScannedFile> largestFiles;  // its largest files, largest first, at most kKeptFiles
  static constexpr std::size_t kKeptFiles = 2;
};

// The folders of a scan, parent first. A deque: a scan adds folders while others are being filled in, and its
// answer is handed on without a second copy of them all.
using ScannedFolders = std::deque<ScannedFolder>;

// Why a scan has no answer at all.
enum class ScanFault : std::uint8_t {
  NoSuchFolder,  // the path does not name a folder (missing, not a folder, or a symbolic link on the way)
  NotPermitted,  // the folder itself may not be read
  NoAnswer,      // its volume did not answer within the answer time (a hung network or FUSE volume)
  Busy,          // another run's scan or measurement of that volume is still waiting for it
  Stopped,       // Ctrl-C came before the volume answered
  NoProcess,     // no process or thread to be had for the scan
  Failed,        // the system refused otherwise
};

struct ScanRequest {
  std::string path;                                 // the folder to scan (a relative path from the current one)
  std::chrono::milliseconds answerTime{2000};       // how long the volume has to answer before it counts as hung
  std::optional<std::chrono::milliseconds> within;  // stop the scan after this long and answer what was counted
  // The progress line for these counts, shown on standard error while the scan takes longer than half a second
  // and standard error is a terminal (at most ten updates a second, erased at the end).
  std::function<std::string(std::uint64_t files, std::uint64_t folders, std::uint64_t bytes)> progressLine;
};

struct ScanAnswer {
  ScannedFolders folders;  // folder 0: the root
  // The volume the folder lies on: its mount point, its size and used space as df gives them.
  std::string mountPoint;
  std::uint64_t volumeBytes = 0;  // f_blocks x f_frsize
  std::uint64_t usedBytes = 0;    // (f_blocks - f_bfree) x f_frsize
  std::uint64_t unreadable = 0;   // folders whose entries could not all be read
  std::uint64_t passedOver = 0;   // entries on another mount or device, not entered
  bool partial = false;           // stopped (Ctrl-C, --within, a volume that stopped answering mid-scan)
  bool stoppedByUser = false;     // Ctrl-C stopped it
  std::chrono::milliseconds took{0};
};

struct ScanOutcome {
  std::optional<ScanAnswer> answer;
  ScanFault fault = ScanFault::Failed;  // when there is no answer
  std::string mountPoint;               // where known, the volume that did not answer

  static ScanOutcome Answered(ScanAnswer answer) {
    ScanOutcome outcome;
    outcome.answer = std::move(answer);
    return outcome;
  }
  static ScanOutcome Fault(ScanFault fault, std::string mountPoint = {}) {
    ScanOutcome outcome;
    outcome.fault = fault;
    outcome.mountPoint = std::move(mountPoint);
    return outcome;
  }
};

class FolderScan {
 public:
  virtual ~FolderScan() = default;
  // Scans the folder at request.path on its own volume and answers what it counted; no answer only when the folder
  // itself cannot be scanned (see ScanFault). Ctrl-C during the scan stops it with the answer so far, marked partial;
  // a second Ctrl-C ends the program at once.
  virtual ScanOutcome Scan(const ScanRequest& request) = 0;
};

}  // namespace brim
