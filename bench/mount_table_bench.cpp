// The letters' mount table at 20,032 mounts: /proc/self/mountinfo read and parsed into letters (and the current
// folder's), against listmount and statmount cut down to the mounts that bear on the letters (ListMountsFor, with
// the current folder as its point), made into the same text and parsed the same way; interleaved round by round,
// each first in turn, as medians and the median of paired ratios, with the load average beside them. As root, in a
// private mount namespace of its own (unshare), whose extra tmpfs mounts go with it. The whole listing through
// statmount is timed once beside them, for scale. VOLUMES binds of /usr (a volume to the listing: its magic is no
// kernel view's) in folders of /tmp stand for the disks a machine has, each a child of "/" as a disk's mount is.
//
// Usage: build/bench/mount_table_bench [ROUNDS] [EXTRA_MOUNTS] [VOLUMES]    (default: 41, 20000, 0)
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/volumes/MountListing.h"
#include "platform/linux/volumes/MountTable.h"

namespace {

using brim::linuxpc::AssignLetters;
using brim::linuxpc::ParseMountInfo;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Milliseconds of one reading of the table into letters and the current folder's letter; the letters as a
// string, so that nothing is left out and both ways can be compared.
template <typename Read>
double Time(Read read, const std::string& folder, std::string& letters) {
  const auto start = std::chrono::steady_clock::now();
  const std::string text = read();
  const std::vector<brim::linuxpc::Mount> mounts = ParseMountInfo(text);
  const std::vector<brim::linuxpc::Volume> volumes = AssignLetters(mounts);
  const char current = brim::linuxpc::LetterOfPath(mounts, volumes, folder);
  const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  letters.clear();
  for (const brim::linuxpc::Volume& volume : volumes) letters += volume.drive.letter + (" " + volume.drive.mountPoint) + "\n";
  letters += current;
  return took;
}

std::string Load() {
  std::ifstream file("/proc/loadavg");
  std::string one;
  file >> one;
  return one;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 41;
  const int extra = argc > 2 ? std::atoi(argv[2]) : 20000;
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::perror("a private mount namespace (run as root)");
    return 77;
  }
  // The folders of the base and of the binds are the root file system's: removed again once nothing is mounted
  // there (the namespace's mounts go with it on every way out).
  struct Unmount {
    std::vector<std::string> points{};
    ~Unmount() {
      for (auto point = points.rbegin(); point != points.rend(); ++point)
        if (umount2(point->c_str(), MNT_DETACH) == 0 || errno == EINVAL) rmdir(point->c_str());
    }
  } made;
  const std::string base = "/tmp/brim-table-bench";
  made.points.push_back(base);
  mkdir(base.c_str(), 0700);
  if (mount("brim", base.c_str(), "tmpfs", 0, "size=8m") != 0) return 1;
  for (int i = 0; i < extra; ++i) {
    const std::string point = base + "/m" + std::to_string(i);
    if (mkdir(point.c_str(), 0700) != 0 || mount("tmp", point.c_str(), "tmpfs", 0, "size=64k") != 0) return 1;
  }
  const int volumes = argc > 3 ? std::atoi(argv[3]) : 0;
  for (int i = 0; i < volumes; ++i) {
    made.points.push_back("/tmp/brim-table-bench-v" + std::to_string(i));
    mkdir(made.points.back().c_str(), 0700);
    if (mount("/usr", made.points.back().c_str(), nullptr, MS_BIND, nullptr) != 0) return 1;
  }
  if (!brim::linuxpc::ListMounts()) {
    std::puts("this kernel gives no listmount and statmount with subtype and source: nothing to compare");
    return 77;
  }
  char cwd[4096];
  const std::string folder = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
  const std::string points[] = {folder};
  // Where the listing would ask too many strings, the letters' reader reads mountinfo instead (ReadLetterTable,
  // whose crossover by size is left out here, so that the listing's own cost shows at every size).
  bool refused = false;
  const auto pruned = [&points, &refused] {
    std::optional<std::string> text = brim::linuxpc::ListMountsFor(points);
    refused = !text;
    return text ? std::move(*text) : brim::linuxpc::ReadMountInfo();
  };
  std::vector<double> mountinfo, listed, ratios;
  std::string lettersA, lettersB;
  const std::string loadBefore = Load();
  for (int round = 0; round < rounds; ++round) {
    double a = 0, b = 0;
    if (round % 2 == 0) {
      a = Time(brim::linuxpc::ReadMountInfo, folder, lettersA);
      b = Time(pruned, folder, lettersB);
    } else {
      b = Time(pruned, folder, lettersB);
      a = Time(brim::linuxpc::ReadMountInfo, folder, lettersA);
    }
    mountinfo.push_back(a);
    listed.push_back(b);
    ratios.push_back(b / a);
  }
  std::string lettersWhole;
  const double whole = Time([] { return *brim::linuxpc::ListMounts(); }, folder, lettersWhole);
  const std::size_t forTheLetters = ParseMountInfo(pruned()).size();
  std::printf("%zu mounts (%s), %d rounds, load %s before, %s after; the letters %s\n",
              ParseMountInfo(brim::linuxpc::ReadMountInfo()).size(),
              refused ? "too many strings to ask: mountinfo read"
                      : (std::to_string(forTheLetters) + " listed for the letters").c_str(),
              rounds,
              loadBefore.c_str(), Load().c_str(),
              lettersA == lettersB && lettersA == lettersWhole ? "agree" : "DIFFER");
  std::printf("mountinfo, read and parsed into letters: median %.3f ms\n", Median(mountinfo));
  std::printf("listmount and statmount, cut down to the letters' mounts, the same: median %.3f ms\n", Median(listed));
  std::printf("the whole table through statmount, once: %.3f ms\n", whole);
  std::printf("ratio cut-down listing / mountinfo, median of paired ratios: %.3f (goal at 20,032 lines: at most 0.5)\n",
              Median(ratios));
  return lettersA == lettersB ? 0 : 1;
}
