/*
 * Sums a scanned folder tree by branch and picks the biggest branches to show as an indented list.
 * The constructor turns the flat folder array, where folder 0 is the root and parents precede
 * children, into totals for each branch and an index of children. BiggestBranches then works in
 * two passes over those totals: a queue picks lines by size from the root down, and a stack puts
 * the picked lines into tree order.
 */
#include "core/LargestTree.h"

#include <algorithm>
#include <queue>
#include <tuple>
#include <utility>

namespace brim {

CountedTree::CountedTree(const ScannedFolders& folders) : folders_(folders) {
  const std::size_t count = folders_.size();
  branchBytes_.resize(count);
  branchFiles_.resize(count);
  // Starts at 1 because a branch counts its own folder.
  branchFolders_.assign(count, 1);
  branchUnreadable_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    branchBytes_[i] = folders_[i].ownBytes;
    branchFiles_[i] = folders_[i].files;
    branchUnreadable_[i] = folders_[i].unreadable ? 1 : 0;
  }
  // Parents come before their children: one pass from the end sums every branch.
  for (std::size_t i = count; i-- > 1;) {
    const std::uint32_t parent = folders_[i].parent;
    branchBytes_[parent] += branchBytes_[i];
    branchFiles_[parent] += branchFiles_[i];
    branchFolders_[parent] += branchFolders_[i];
    branchUnreadable_[parent] += branchUnreadable_[i];
  }
  // Children are stored in one flat list, those of folder i from childStart_[i] up to
  // childStart_[i + 1]. Counts go one slot higher, so that the running sum turns them into starts:
  // if folders 1, 2 and 3 have parents 0, 0 and 1, the counts 0 2 1 0 0 become 0 2 3 3 3.
  childStart_.assign(count + 1, 0);
  for (std::size_t i = 1; i < count; ++i) ++childStart_[folders_[i].parent + 1];
  for (std::size_t i = 0; i < count; ++i) childStart_[i + 1] += childStart_[i];
  childList_.resize(count > 0 ? count - 1 : 0);
  std::vector<std::uint32_t> next(childStart_.begin(), childStart_.end() - 1);
  for (std::size_t i = 1; i < count; ++i) childList_[next[folders_[i].parent]++] = static_cast<std::uint32_t>(i);
}

std::vector<std::uint32_t> CountedTree::Children(std::uint32_t index) const {
  std::vector<std::uint32_t> children(childList_.begin() + childStart_[index],
                                      childList_.begin() + childStart_[index + 1]);
  std::sort(children.begin(), children.end(), [this](std::uint32_t a, std::uint32_t b) {
    if (branchBytes_[a] != branchBytes_[b]) return branchBytes_[a] > branchBytes_[b];
    return folders_[a].name < folders_[b].name;
  });
  return children;
}

std::string CountedTree::PathOf(std::uint32_t index) const {
  std::vector<std::uint32_t> way;
  // Climbs to the root, so the names are gathered deepest first and joined in reverse below.
  for (std::uint32_t at = index; at != 0; at = folders_[at].parent) way.push_back(at);
  std::string path = folders_.empty() ? std::string() : folders_[0].name;
  for (auto it = way.rbegin(); it != way.rend(); ++it) {
    if (path.empty() || path.back() != '/') path += '/';
    path += folders_[*it].name;
  }
  return path;
}

int CountedTree::DepthOf(std::uint32_t index) const {
  int depth = 0;
  for (std::uint32_t at = index; at != 0; at = folders_[at].parent) ++depth;
  return depth;
}

namespace {

// A folder's own files are most of it: its largest files are worth a line each.
bool FilesAreMostOf(const CountedTree& tree, std::uint32_t folder) {
  const ScannedFolder& own = tree.Folder(folder);
  // Strictly more than half: 60 own bytes in a branch of 100 qualify, 50 do not.
  return !own.largestFiles.empty() && own.ownBytes * 2 > tree.BranchBytes(folder);
}

}  // namespace

std::vector<BranchLine> BiggestBranches(const CountedTree& tree, std::int16_t top) {
  if (tree.Size() == 0) return {};
  const auto most = static_cast<std::size_t>(std::clamp(top, kFewestLines, kMostLines));
  // What may be shown next: the biggest first, a folder before a file of the same size, then in path order.
  using Candidate = std::tuple<std::uint64_t, int, std::uint32_t, int, int>;  // bytes, is folder, folder, file, depth
  const auto smaller = [&](const Candidate& a, const Candidate& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
    if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
    // The queue hands out the greatest candidate, so the later path must count as smaller for /a
    // to come before /b.
    return tree.PathOf(std::get<2>(a)) > tree.PathOf(std::get<2>(b));
  };
  std::priority_queue<Candidate, std::vector<Candidate>, decltype(smaller)> waiting(smaller);
  waiting.emplace(tree.BranchBytes(0), 1, 0, -1, 0);
  std::vector<BranchLine> chosen;
  while (!waiting.empty() && chosen.size() < most) {
    const auto [bytes, isFolder, folder, file, depth] = waiting.top();
    waiting.pop();
    chosen.push_back(BranchLine{.folder = folder, .file = file, .depth = depth, .bytes = bytes});
    if (!isFolder) continue;
    // Children enter the queue only once their folder is chosen, so every chosen line's parent is
    // chosen too; the tree order below relies on this.
    for (const std::uint32_t child : tree.Children(folder))
      waiting.emplace(tree.BranchBytes(child), 1, child, -1, depth + 1);
    if (FilesAreMostOf(tree, folder)) {
      const auto& files = tree.Folder(folder).largestFiles;
      for (std::size_t f = 0; f < files.size(); ++f)
        waiting.emplace(files[f].bytes, 0, folder, static_cast<int>(f), depth + 1);
    }
  }

  // Tree order: under each folder, its chosen lines biggest first, files after folders of the same size.
  std::vector<std::vector<std::size_t>> under(tree.Size());
  // Starts at 1 because chosen[0] is the root, which is under no folder.
  for (std::size_t i = 1; i < chosen.size(); ++i) {
    const BranchLine& line = chosen[i];
    under[line.file < 0 ? tree.Folder(line.folder).parent : line.folder].push_back(i);
  }
  std::vector<BranchLine> ordered;
  std::vector<std::size_t> stack{0};
  while (!stack.empty()) {
    const std::size_t at = stack.back();
    stack.pop_back();
    ordered.push_back(chosen[at]);
    // A file's line carries the index of its own folder; going on would push that folder's lines
    // again, this one included, and the loop would never end.
    if (chosen[at].file >= 0) continue;
    // Chosen biggest first already; pushed in reverse so that the biggest comes out first.
    const std::vector<std::size_t>& lines = under[chosen[at].folder];
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) stack.push_back(*it);
  }
  return ordered;
}

}  // namespace brim
