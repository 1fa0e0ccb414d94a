// The mount table's cost at 20,032 mounts: /proc/self/mountinfo read and parsed into letters, against listmount
// and statmount made into the same text and parsed the same way, interleaved round by round, as medians and the
// median of paired ratios, with the load average beside them. As root, in a private mount namespace of its own
// (unshare), whose 20,000 extra tmpfs mounts go with it.
//
// Usage: build/bench/mount_table_bench [ROUNDS] [EXTRA_MOUNTS]    (default: 41, 20000)
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// Milliseconds of one reading of the table into letters; the letters' count, so that nothing is left out.
template <typename Read>
double Time(Read read, std::size_t& letters) {
  const auto start = std::chrono::steady_clock::now();
  const std::string text = read();
  letters = AssignLetters(ParseMountInfo(text)).size();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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
  const std::string base = "/tmp/brim-table-bench";
  mkdir(base.c_str(), 0700);
  if (mount("brim", base.c_str(), "tmpfs", 0, "size=8m") != 0) return 1;
  for (int i = 0; i < extra; ++i) {
    const std::string point = base + "/m" + std::to_string(i);
    if (mkdir(point.c_str(), 0700) != 0 || mount("tmp", point.c_str(), "tmpfs", 0, "size=64k") != 0) return 1;
  }
  if (!brim::linuxpc::ListMounts()) {
    std::puts("this kernel gives no listmount and statmount with subtype and source: nothing to compare");
    return 77;
  }
  std::vector<double> mountinfo, listed, ratios;
  std::size_t lettersA = 0, lettersB = 0;
  const std::string loadBefore = Load();
  for (int round = 0; round < rounds; ++round) {
    const double a = Time(brim::linuxpc::ReadMountInfo, lettersA);
    const double b = Time([] { return *brim::linuxpc::ListMounts(); }, lettersB);
    mountinfo.push_back(a);
    listed.push_back(b);
    ratios.push_back(b / a);
  }
  std::printf("%zu mounts, %d rounds, load %s before, %s after; letters %zu and %zu\n",
              ParseMountInfo(brim::linuxpc::ReadMountInfo()).size(), rounds, loadBefore.c_str(), Load().c_str(),
              lettersA, lettersB);
  std::printf("mountinfo, read and parsed: median %.2f ms\n", Median(mountinfo));
  std::printf("listmount and statmount, made into the same text and parsed: median %.2f ms\n", Median(listed));
  std::printf("ratio listed / mountinfo, median of paired ratios: %.2f (goal: at most 0.5)\n", Median(ratios));
  return 0;
}
