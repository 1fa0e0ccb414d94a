// The folder scan on Linux, on a real folder of the test's own: the same answer from the threads of this process
// and from a child (as a volume that may hang is scanned), a file with two links once, a symbolic link that loops
// neither followed nor counted twice, and a time limit that stops the scan with what it has.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>

#include "core/LargestTree.h"
#include "platform/linux/volumes/FolderScan.h"
#include "tests/support/TempFolder.h"

namespace brim::linuxpc {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, std::size_t bytes) {
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// A small tree: a few folders deep, files of several sizes, two names of one file, a link back to its folder.
void MakeTree(const fs::path& root) {
  for (int a = 0; a < 4; ++a) {
    const fs::path top = root / ("top" + std::to_string(a));
    for (int b = 0; b < 5; ++b) {
      const fs::path leaf = top / ("leaf" + std::to_string(b));
      fs::create_directories(leaf);
      for (int f = 0; f < 6; ++f) WriteFile(leaf / ("f" + std::to_string(f)), 4096 * static_cast<std::size_t>(a + f));
    }
  }
  WriteFile(root / "top0" / "big.bin", 1 << 20);
  fs::create_hard_link(root / "top0" / "big.bin", root / "top0" / "big-again.bin");
  fs::create_directory_symlink(".", root / "top1" / "loop");
}

// What a scan says of every folder, by its path: branch bytes, files below, and the folder's largest files.
using Summary = std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, std::string>>;
Summary Summarise(const ScanAnswer& answer) {
  const CountedTree tree(answer.folders);
  Summary summary;
  for (std::uint32_t i = 0; i < tree.Size(); ++i) {
    std::string largest;
    for (const ScannedFile& file : tree.Folder(i).largestFiles)
      largest += file.name + "=" + std::to_string(file.bytes) + " ";
    summary[tree.PathOf(i)] = {tree.BranchBytes(i), tree.BranchFiles(i), largest};
  }
  return summary;
}

std::uint64_t Allocated(const fs::path& path) {
  struct stat about {};
  EXPECT_EQ(lstat(path.c_str(), &about), 0) << path;
  return static_cast<std::uint64_t>(about.st_blocks) * 512;
}

// A walk that says the path may hang: the scan goes to a child.
PathWalk MayHang(const std::string& path) {
  struct stat about {};
  PathWalk walk;
  walk.end = stat(path.c_str(), &about) == 0 ? PathWalk::End::MayHang : PathWalk::End::Missing;
  return walk;
}

ScanRequest RequestFor(const fs::path& root) {
  ScanRequest request;
  request.path = root.string();
  return request;
}

TEST(LinuxFolderScan, TheChildAnswersAsTheThreadsHereDo) {
  testing::TempFolder folder("brim-scan");
  MakeTree(folder.path);
  LinuxFolderScan here;
  LinuxFolderScan inChild([] { return std::string(); }, MayHang, MeasurementLocks());
  const ScanOutcome direct = here.Scan(RequestFor(folder.path));
  const ScanOutcome child = inChild.Scan(RequestFor(folder.path));
  ASSERT_TRUE(direct.answer);
  ASSERT_TRUE(child.answer) << static_cast<int>(child.fault);
  EXPECT_FALSE(direct.answer->partial);
  EXPECT_FALSE(child.answer->partial);
  EXPECT_EQ(Summarise(*child.answer), Summarise(*direct.answer));
  EXPECT_EQ(child.answer->volumeBytes, direct.answer->volumeBytes);  // its used space moves with the machine

  const Summary summary = Summarise(*direct.answer);
  ASSERT_EQ(summary.size(), 1U + 4 + 20);  // the root, four tops, twenty leaves: the loop is not entered
  // top0: its folders, the 1 MiB file once for its two names, and the leaves.
  std::uint64_t top0 = Allocated(folder.path / "top0") + Allocated(folder.path / "top0" / "big.bin");
  for (int b = 0; b < 5; ++b) {
    const fs::path leaf = folder.path / "top0" / ("leaf" + std::to_string(b));
    top0 += Allocated(leaf);
    for (int f = 0; f < 6; ++f) top0 += Allocated(leaf / ("f" + std::to_string(f)));
  }
  EXPECT_EQ(std::get<0>(summary.at((folder.path / "top0").string())), top0);
  EXPECT_EQ(std::get<1>(summary.at((folder.path / "top0").string())), 1U + 30);
  // The link is a file of top1 of its own few bytes.
  EXPECT_EQ(std::get<1>(summary.at((folder.path / "top1").string())), 1U + 30);
  const fs::path leaf = folder.path / "top1" / "leaf4";
  EXPECT_EQ(std::get<2>(summary.at(leaf.string())),
            "f5=" + std::to_string(Allocated(leaf / "f5")) + " f4=" + std::to_string(Allocated(leaf / "f4")) + " ");
}

TEST(LinuxFolderScan, ATimeLimitStopsTheScanWithWhatItHas) {
  testing::TempFolder folder("brim-scan");
  MakeTree(folder.path);
  LinuxFolderScan here;
  LinuxFolderScan inChild([] { return std::string(); }, MayHang, MeasurementLocks());
  for (LinuxFolderScan* scan : {&here, &inChild}) {
    ScanRequest request = RequestFor(folder.path);
    request.within = std::chrono::milliseconds(0);
    const ScanOutcome outcome = scan->Scan(request);
    ASSERT_TRUE(outcome.answer);
    EXPECT_TRUE(outcome.answer->partial);
    EXPECT_FALSE(outcome.answer->stoppedByUser);
    EXPECT_EQ(outcome.answer->folders.at(0).name, folder.path.string());
  }
}

TEST(LinuxFolderScan, WhatItSaysOfAPathItCannotScan) {
  testing::TempFolder folder("brim-scan");
  WriteFile(folder.path / "file", 10);
  fs::create_directory_symlink(".", folder.path / "link");
  LinuxFolderScan here;
  for (const char* name : {"missing", "file", "link"})
    EXPECT_EQ(here.Scan(RequestFor(folder.path / name)).fault, ScanFault::NoSuchFolder) << name;
}

}  // namespace
}  // namespace brim::linuxpc
