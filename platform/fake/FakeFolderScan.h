#pragma once
// The folder scan on the fake machine: a file tree the test builds, scanned by the rules of the real one: the
// folder's own blocks and its files' counted, a file with several links once per scan, nothing of another mount
// entered, no symbolic link followed, an unreadable folder counted as it stands, a file gone between listing and
// asking left out. The answer for a whole request can be set instead (a fault, a volume that does not answer).
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/FolderScan.h"

namespace brim::fake {

class FakeFolderScan : public FolderScan {
 public:
  enum class Kind : std::uint8_t { Folder, File, Symlink, Mount, Vanishing };
  struct Entry {
    Kind kind = Kind::File;
    std::uint64_t bytes = 0;  // allocated bytes (a sparse file: fewer than its length)
    std::uint64_t inode = 0;  // files of the same inode are hard links of one file; 0: a file of its own
    bool unreadable = false;  // a folder whose entries may not be read
  };

  // The tree lives at root, a folder of the volume mounted at mountPoint; paths below are relative to root.
  std::string root = "/fake/D";
  std::string mountPoint = "/fake/D";
  std::uint64_t volumeBytes = 1'000'000'000;
  std::uint64_t usedBytes = 500'000'000;
  std::uint64_t rootBytes = 4096;  // the root folder's own blocks

  void AddFolder(const std::string& path, std::uint64_t bytes = 4096, bool unreadable = false);
  void AddFile(const std::string& path, std::uint64_t bytes, std::uint64_t inode = 0);
  void AddSymlink(const std::string& path);    // its own few bytes, never followed
  void AddMount(const std::string& path);      // another volume mounted there: passed over by name
  void AddVanishing(const std::string& path);  // listed, gone when asked

  // The answer to every request instead of a scan of the tree.
  std::optional<ScanOutcome> answer;
  // A scan that stops (as Ctrl-C or --within stop it) once this many folders are counted: partial.
  std::optional<std::size_t> stopAfterFolders;
  bool stopByUser = true;  // the stop above was Ctrl-C, not the time limit
  std::chrono::milliseconds took{1234};

  std::vector<ScanRequest> requests;  // every request, in order

  ScanOutcome Scan(const ScanRequest& request) override;

 private:
  std::map<std::string, Entry> entries_;  // by path: a folder's entries follow it in name order
};

}  // namespace brim::fake
