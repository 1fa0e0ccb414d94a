#pragma once
// What fills a volume: the scan's folders summed into branches, and the biggest of them chosen as the lines of a
// tree a person reads from the top.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FolderScan.h"

namespace brim {

// The folders of one scan with what each branch holds: the folder itself and everything counted below it.
class CountedTree {
 public:
  // folders: parent first, folder 0 the root (as a scan gives them); they must outlive the tree.
  explicit CountedTree(const ScannedFolders& folders);

  std::size_t Size() const { return folders_.size(); }
  const ScannedFolder& Folder(std::uint32_t index) const { return folders_[index]; }
  std::uint64_t BranchBytes(std::uint32_t index) const { return branchBytes_[index]; }
  std::uint64_t BranchFiles(std::uint32_t index) const { return branchFiles_[index]; }
  std::uint64_t BranchFolders(std::uint32_t index) const { return branchFolders_[index]; }  // itself included
  std::uint64_t BranchUnreadable(std::uint32_t index) const { return branchUnreadable_[index]; }
  // The subfolders of a folder, biggest first (by name where equal).
  std::vector<std::uint32_t> Children(std::uint32_t index) const;
  // The whole path of a folder: the root's name and every name below it.
  std::string PathOf(std::uint32_t index) const;
  // How many levels below the root a folder is (the root: 0).
  int DepthOf(std::uint32_t index) const;

 private:
  const ScannedFolders& folders_;
  std::vector<std::uint64_t> branchBytes_;
  std::vector<std::uint64_t> branchFiles_;
  std::vector<std::uint64_t> branchFolders_;
  std::vector<std::uint64_t> branchUnreadable_;
  std::vector<std::uint32_t> childStart_;  // the children of folder i: childList_[childStart_[i] .. childStart_[i+1])
  std::vector<std::uint32_t> childList_;
};

// One line of the tree: a folder's branch, or one of a folder's largest files.
struct BranchLine {
  std::uint32_t folder = 0;
  int file = -1;  // the index in the folder's largestFiles, or -1 for the folder's branch itself
  int depth = 0;  // levels below the root
  std::uint64_t bytes = 0;
};

// The least and most lines of the tree (--top), and how many without the option.
inline constexpr std::int16_t kFewestLines = 5;
inline constexpr std::int16_t kMostLines = 200;
inline constexpr std::int16_t kDefaultLines = 20;

// At most top lines: the root, then always the biggest of what is not shown yet among the subfolders of the
// folders shown and the largest files of a shown folder whose own files are most of it. Given in tree order,
// each folder's lines biggest first.
std::vector<BranchLine> BiggestBranches(const CountedTree& tree, std::int16_t top);

}  // namespace brim
