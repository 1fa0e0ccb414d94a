// The biggest branches of a counted tree: sums, the choice of lines and their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LargestTree.h"

namespace brim {
namespace {

ScannedFolder Folder(std::string name, std::uint32_t parent, std::uint64_t own, std::vector<ScannedFile> files = {}) {
  ScannedFolder folder;
  folder.name = std::move(name);
  folder.parent = parent;
  folder.ownBytes = own;
  folder.files = files.size();
  folder.largestFiles = std::move(files);
  return folder;
}

// /r (10) holds a (10: a1 70, a2 20), b (60 of its own, of which f1 40 and f2 15, and b1 5) and c (50).
ScannedFolders Sample() {
  return {Folder("/r", 0, 10),
          Folder("a", 0, 10),
          Folder("a1", 1, 70),
          Folder("a2", 1, 20),
          Folder("b", 0, 60, {{.name = "f1", .bytes = 40}, {.name = "f2", .bytes = 15}}),
          Folder("b1", 4, 5),
          Folder("c", 0, 50)};
}

std::vector<std::string> Lines(const CountedTree& tree, std::int16_t top) {
  std::vector<std::string> lines;
  for (const BranchLine& line : BiggestBranches(tree, top)) {
    std::string path = tree.PathOf(line.folder);
    if (line.file >= 0) path += "/" + tree.Folder(line.folder).largestFiles[static_cast<std::size_t>(line.file)].name;
    lines.push_back(std::string(static_cast<std::size_t>(line.depth), ' ') + path + " " + std::to_string(line.bytes));
  }
  return lines;
}

TEST(LargestTree, BranchesSumEverythingBelowThem) {
  const ScannedFolders folders = Sample();
  const CountedTree tree(folders);
  EXPECT_EQ(tree.BranchBytes(0), 225U);
  EXPECT_EQ(tree.BranchBytes(1), 100U);
  EXPECT_EQ(tree.BranchBytes(4), 65U);
  EXPECT_EQ(tree.BranchFolders(0), 7U);
  EXPECT_EQ(tree.BranchFiles(4), 2U);
  EXPECT_EQ(tree.PathOf(5), "/r/b/b1");
  EXPECT_EQ(tree.Children(0), (std::vector<std::uint32_t>{1, 4, 6}));
}

// The biggest not shown yet comes next, only under what is shown; a folder's largest files only where its own
// files are most of it (b's are, the root's are not); the lines in tree order, biggest first under each folder.
TEST(LargestTree, TheBiggestBranchesInTreeOrder) {
  struct Case {
    std::int16_t top;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {5, {"/r 225", " /r/a 100", "  /r/a/a1 70", " /r/b 65", " /r/c 50"}},
      {1, {"/r 225", " /r/a 100", "  /r/a/a1 70", " /r/b 65", " /r/c 50"}},  // never fewer than five
      {6, {"/r 225", " /r/a 100", "  /r/a/a1 70", " /r/b 65", "  /r/b/f1 40", " /r/c 50"}},
      {8,
       {"/r 225", " /r/a 100", "  /r/a/a1 70", "  /r/a/a2 20", " /r/b 65", "  /r/b/f1 40", "  /r/b/f2 15", " /r/c 50"}},
      {200,
       {"/r 225", " /r/a 100", "  /r/a/a1 70", "  /r/a/a2 20", " /r/b 65", "  /r/b/f1 40", "  /r/b/f2 15",
        "  /r/b/b1 5", " /r/c 50"}},
  };
  const ScannedFolders folders = Sample();
  const CountedTree tree(folders);
  for (const Case& c : cases) EXPECT_EQ(Lines(tree, c.top), c.lines) << "top " << c.top;
}

TEST(LargestTree, AtMostTwoHundredLines) {
  ScannedFolders folders = {Folder("/", 0, 0)};
  for (int i = 0; i < 300; ++i) folders.push_back(Folder("f" + std::to_string(i), 0, 1000 + i));
  const CountedTree tree(folders);
  const std::vector<BranchLine> lines = BiggestBranches(tree, 500);
  ASSERT_EQ(lines.size(), 200U);
  EXPECT_EQ(tree.PathOf(lines[1].folder), "/f299");
  EXPECT_EQ(lines.back().bytes, 1000U + 300 - 199);
}

}  // namespace
}  // namespace brim
