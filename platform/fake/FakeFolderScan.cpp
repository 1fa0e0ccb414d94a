/*
 * Answers folder scans from a tree held in memory, so that a test decides what is found. The Add
 * calls fill one map keyed by path relative to the root, a later call for the same path replacing
 * the earlier entry. Scan records the request, hands back the preset answer if there is one, and
 * otherwise walks the map once in path order, adding each entry to the folder above it.
 */
#include "platform/fake/FakeFolderScan.h"

#include <algorithm>
#include <set>
#include <utility>

namespace brim::fake {

namespace {

// "a/b/c" gives "a/b", and "a" gives the empty string, which is the key of the root folder in
// Scan.
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void FakeFolderScan::AddFolder(const std::string& path, std::uint64_t bytes, bool unreadable) {
  entries_[path] = Entry{.kind = Kind::Folder, .bytes = bytes, .unreadable = unreadable};
}

void FakeFolderScan::AddFile(const std::string& path, std::uint64_t bytes, std::uint64_t inode) {
  entries_[path] = Entry{.kind = Kind::File, .bytes = bytes, .inode = inode};
}

void FakeFolderScan::AddSymlink(const std::string& path) { entries_[path] = Entry{.kind = Kind::Symlink}; }
void FakeFolderScan::AddMount(const std::string& path) { entries_[path] = Entry{.kind = Kind::Mount, .bytes = 4096}; }
void FakeFolderScan::AddVanishing(const std::string& path) {
  entries_[path] = Entry{.kind = Kind::Vanishing, .bytes = 4096};
}

ScanOutcome FakeFolderScan::Scan(const ScanRequest& request) {
  requests.push_back(request);
  if (answer) return *answer;

  ScanAnswer scan;
  scan.mountPoint = mountPoint;
  scan.volumeBytes = volumeBytes;
  scan.usedBytes = usedBytes;
  scan.took = took;
  ScannedFolder top;
  top.name = root;
  top.ownBytes = rootBytes;
  scan.folders.push_back(std::move(top));
  std::map<std::string, std::uint32_t> folderIndex{{"", 0}};
  std::set<std::uint64_t> inodesSeen;
  // A folder that may not be read shows none of its entries, at any depth below it.
  const auto hidden = [&](const std::string& path) {
    // Climbs from the parent to the top: a mount, link or vanished entry on the way hides what
    // lies below it just as an unreadable folder does.
    for (std::string up = ParentOf(path); !up.empty(); up = ParentOf(up)) {
      const auto it = entries_.find(up);
      if (it != entries_.end() && (it->second.unreadable || it->second.kind != Kind::Folder)) return true;
    }
    return false;
  };
  // Parents first: a path sorts after its leading paths, so folders are met in an order that keeps parents first.
  for (const auto& [path, entry] : entries_) {
    // The root counts too, so a limit of 1 stops before the first entry. The test comes before
    // each entry, hence the last folder let in gets none of its own files.
    if (stopAfterFolders && scan.folders.size() >= *stopAfterFolders) {
      scan.partial = true;
      scan.stoppedByUser = stopByUser;
      break;
    }
    if (hidden(path)) continue;
    const auto parent = folderIndex.find(ParentOf(path));
    if (parent == folderIndex.end()) continue;  // a path under a folder the test did not add
    ScannedFolder& in = scan.folders[parent->second];
    switch (entry.kind) {
      case Kind::Mount:
        ++scan.passedOver;
        break;
      case Kind::Vanishing:
        break;
      case Kind::Folder: {
        const auto index = static_cast<std::uint32_t>(scan.folders.size());
        folderIndex[path] = index;
        ScannedFolder folder;
        folder.name = NameOf(path);
        folder.parent = parent->second;
        folder.ownBytes = entry.bytes;
        folder.unreadable = entry.unreadable;
        scan.folders.push_back(std::move(folder));
        if (entry.unreadable) ++scan.unreadable;
        break;
      }
      case Kind::File:
      case Kind::Symlink: {
        // A second path of the same inode adds neither bytes nor a file; the first in path order
        // has them.
        if (entry.inode != 0 && !inodesSeen.insert(entry.inode).second) break;
        in.ownBytes += entry.bytes;
        ++in.files;
        in.largestFiles.push_back(ScannedFile{.name = NameOf(path), .bytes = entry.bytes});
        // Stable, so files of equal size stay in path order. Sizes 10, 30, 20 end as 30, 20.
        std::stable_sort(in.largestFiles.begin(), in.largestFiles.end(),
                         [](const ScannedFile& a, const ScannedFile& b) { return a.bytes > b.bytes; });
        if (in.largestFiles.size() > ScannedFolder::kKeptFiles) in.largestFiles.pop_back();
        break;
      }
    }
  }
  return ScanOutcome::Answered(std::move(scan));
}

}  // namespace brim::fake
