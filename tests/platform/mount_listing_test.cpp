// The mount table through listmount and statmount is the table of /proc/self/mountinfo: the same mounts in the
// same order with every field the letters read, so the same letters, on this machine's own table and on a
// private one of 2,000 mounts with every kind of name the kernel escapes; and the table cut down to the mounts
// that bear on the letters gives the letters of the whole, there and on a made-up table.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/volumes/MountListing.h"
#include "platform/linux/volumes/MountTable.h"
#include "platform/linux/volumes/PrunedTable.h"

namespace brim::linuxpc {
namespace {

// Where the two tables differ, said line by line; empty when they agree.
std::string Differences(const std::string& listed, const std::string& written) {
  const std::vector<Mount> a = ParseMountInfo(listed);
  const std::vector<Mount> b = ParseMountInfo(written);
  std::ostringstream said;
  if (a.size() != b.size()) said << "listed " << a.size() << " mounts, mountinfo " << b.size() << "\n";
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const Mount& x = a[i];
    const Mount& y = b[i];
    if (x.mountId != y.mountId || x.parentId != y.parentId || x.major != y.major || x.minor != y.minor ||
        x.root != y.root || x.mountPoint != y.mountPoint || x.fileSystem != y.fileSystem || x.source != y.source) {
      said << "mount " << i << ": listed " << x.mountId << " " << x.parentId << " " << x.major << ":" << x.minor
           << " " << x.root << " " << x.mountPoint << " " << x.fileSystem << " [" << x.source << "], mountinfo "
           << y.mountId << " " << y.parentId << " " << y.major << ":" << y.minor << " " << y.root << " "
           << y.mountPoint << " " << y.fileSystem << " [" << y.source << "]\n";
      if (said.str().size() > 4000) break;
    }
  }
  const std::vector<Volume> lettersA = AssignLetters(a);
  const std::vector<Volume> lettersB = AssignLetters(b);
  if (lettersA.size() != lettersB.size()) said << "letters: " << lettersA.size() << " and " << lettersB.size() << "\n";
  for (std::size_t i = 0; i < std::min(lettersA.size(), lettersB.size()); ++i)
    if (lettersA[i].drive.letter != lettersB[i].drive.letter || lettersA[i].drive.mountPoint != lettersB[i].drive.mountPoint ||
        lettersA[i].drive.fileSystem != lettersB[i].drive.fileSystem || lettersA[i].drive.source != lettersB[i].drive.source)
      said << "letter " << lettersA[i].drive.letter << ": " << lettersA[i].drive.mountPoint << " and " << lettersB[i].drive.mountPoint
           << "\n";
  return said.str();
}

// All that the letters say of a table: each letter with what it stands for, with the pins and without, and the
// letter of each folder; so that two tables that say the same here give the program the same letters.
std::string LettersOf(const std::string& text, std::span<const LetterPin> pins, std::span<const std::string> folders) {
  const std::vector<Mount> mounts = ParseMountInfo(text);
  std::ostringstream said;
  for (const bool pinned : {false, true}) {
    const std::vector<Volume> volumes = AssignLetters(mounts, pinned ? pins : std::span<const LetterPin>());
    for (const Volume& v : volumes)
      said << v.drive.letter << (v.drive.pinned ? "*" : "") << (v.drive.mounted ? " " : " away ")
           << v.drive.mountPoint << " " << v.drive.fileSystem << " [" << v.drive.source << "] " << v.drive.device.major
           << ":" << v.drive.device.minor << " id " << v.mountId
           << (v.hangsOnTheWay ? " hangs on the way at " + std::to_string(v.wayMinor) : "") << "\n";
    for (const std::string& folder : folders) said << folder << " on " << LetterOfPath(mounts, volumes, folder) << "\n";
  }
  return said.str();
}

// A made-up table, to be cut down: each mount with its numbers and its strings, in the listing's order.
struct MadeMount {
  ListedMount numbers;
  MountStrings strings;
};

constexpr std::uint64_t kExt4 = 0xEF53, kTmpfs = 0x01021994, kFuse = 0x65735546, kSysfs = 0x62656572,
                        kProc = 0x9fa0, kCgroup2 = 0x63677270;

MadeMount Made(std::uint64_t id, std::uint64_t parent, std::uint32_t minor, std::uint64_t magic, std::string point,
               std::string type, std::string source = "src") {
  const std::uint32_t major = magic == kExt4 ? 7 : 0;
  return MadeMount{.numbers = {.id = id, .parentId = parent, .mountId = static_cast<std::uint32_t>(id),
                               .parentMountId = static_cast<std::uint32_t>(parent), .major = major, .minor = minor,
                               .magic = magic},
                   .strings = {.root = "/", .point = std::move(point), .fileSystem = std::move(type),
                               .source = std::move(source)}};
}

// The strings of the made-up mounts by id, each ask noted; gone is a mount unmounted since it was listed.
struct MadeFetch {
  const std::vector<MadeMount>& table;
  std::vector<std::uint64_t> asked{};
  std::uint64_t gone = 0;
  bool fail = false;

  FetchStrings Fetch() {
    return [this](const ListedMount& mount, MountStrings& strings) {
      asked.push_back(mount.id);
      if (fail) return MountFetch::Failed;
      if (mount.id == gone) return MountFetch::Gone;
      for (const MadeMount& made : table)
        if (made.numbers.id == mount.id) strings = made.strings;
      return MountFetch::Fetched;
    };
  }
};

// The letters of a table cut down to the mounts that bear on them are those of the whole table, for pins and
// folders of every kind; the mounts below a kernel view that leads to none of them are never asked.
TEST(PrunedTable, GivesTheLettersOfTheWholeTable) {
  std::vector<MadeMount> table = {
      Made(1, 1, 1, kExt4, "/", "ext4", "/dev/vda"),
      Made(2, 1, 2, kProc, "/proc", "proc"),
      Made(3, 1, 3, kSysfs, "/sys", "sysfs"),
      Made(4, 3, 4, kTmpfs, "/sys/fs/cgroup", "tmpfs"),
      Made(5, 4, 5, kCgroup2, "/sys/fs/cgroup/unified", "cgroup2"),
      Made(6, 1, 8, kExt4, "/data", "ext4", "/dev/loop8"),       // a disk, then a tmpfs over it
      Made(10, 1, 10, kTmpfs, "/tmp/base", "tmpfs"),
      Made(7, 6, 9, kTmpfs, "/data", "tmpfs"),
      Made(11, 10, 11, kFuse, "/var/lib/lxcfs", "fuse.lxcfs"),  // a FUSE view: a candidate without a letter
  };
  for (std::uint64_t m = 0; m < 12; ++m)
    table.push_back(Made(100 + m, 10, static_cast<std::uint32_t>(100 + m), kTmpfs, "/tmp/base/m" + std::to_string(m),
                         "tmpfs"));
  for (std::uint64_t m = 0; m < 4; ++m)  // below a tmpfs that leads to nothing the letters look at
    table.push_back(Made(300 + m, 104, static_cast<std::uint32_t>(300 + m), kTmpfs,
                         "/tmp/base/m4/t" + std::to_string(m), "tmpfs"));
  table.push_back(Made(200, 103, 20, kExt4, "/tmp/base/m3/img", "ext4", "/dev/loop20"));  // a disk under a view
  table.push_back(Made(201, 105, 21, kFuse, "/tmp/base/m5", "fuse.sshfs", "me@nas:/srv"));  // over a tmpfs
  table.push_back(Made(202, 201, 22, kExt4, "/tmp/base/m5/deep", "ext4", "/dev/loop22"));   // below FUSE
  table.push_back(Made(203, 106, 1, kExt4, "/tmp/base/m6/bind", "ext4", "/dev/vda"));       // the root's device
  table.push_back(Made(204, 107, 24, kExt4, "/tmp/base/m7/odd name\\x", "ext4", "/dev/loop 24"));
  table.push_back(Made(205, 108, 25, kExt4, "/tmp/base/m8/gone", "ext4", "/dev/loop25"));
  std::vector<ListedMount> numbers;
  for (const MadeMount& made : table) numbers.push_back(made.numbers);

  const std::vector<LetterPin> pins = {{.letter = 'E', .mountPoint = "/tmp/base/m3/img"},
                                       {.letter = 'F', .mountPoint = "/tmp/base/m9"},
                                       {.letter = 'G', .mountPoint = "/tmp/base/m10/nothing"},
                                       {.letter = 'H', .mountPoint = "/data"}};
  const std::vector<std::string> folders = {"/tmp/base/m11/work", "/tmp/base/m3/img/x", "/data",
                                            "/tmp/base/m5/deep/y", "/tmp/base/m6/bind/z", "/"};
  std::vector<std::string> points;
  for (const LetterPin& pin : pins) points.push_back(pin.mountPoint);
  points.insert(points.end(), folders.begin(), folders.end());

  std::string whole;
  for (const MadeMount& made : table)
    if (made.numbers.id != 205) AppendMountInfoLine(whole, made.numbers, made.strings);
  MadeFetch fetch{table};
  fetch.gone = 205;
  const std::optional<std::string> pruned = PrunedMountInfo(numbers, points, fetch.Fetch(), numbers.size());
  ASSERT_TRUE(pruned);
  EXPECT_EQ(LettersOf(*pruned, pins, folders), LettersOf(whole, pins, folders));
  EXPECT_LT(ParseMountInfo(*pruned).size(), ParseMountInfo(whole).size());
  for (const std::uint64_t never : {4u, 5u, 300u, 301u, 302u, 303u})
    EXPECT_EQ(std::count(fetch.asked.begin(), fetch.asked.end(), never), 0) << never;
  for (const std::uint64_t id : fetch.asked) EXPECT_EQ(std::count(fetch.asked.begin(), fetch.asked.end(), id), 1) << id;

  // A table that needs more strings than it may ask is refused before any is asked; a failed ask refuses it too.
  MadeFetch few{table};
  EXPECT_FALSE(PrunedMountInfo(numbers, points, few.Fetch(), 5));
  EXPECT_TRUE(few.asked.empty());
  MadeFetch failing{table};
  failing.fail = true;
  EXPECT_FALSE(PrunedMountInfo(numbers, points, failing.Fetch(), numbers.size()));
}

// The line of a mount, escaped as mountinfo writes it, read back by the one parser.
TEST(PrunedTable, WritesMountinfoLinesTheParserReadsBack) {
  std::string text;
  ListedMount numbers{.mountId = 31, .parentMountId = 2, .major = 254, .minor = 1, .readOnly = true};
  AppendMountInfoLine(text, numbers, {.root = "/sub dir", .point = "/mnt/a\tb\nc\\d", .fileSystem = "fuse.sshfs",
                                      .source = ""});
  EXPECT_EQ(text, "31 2 254:1 /sub\\040dir /mnt/a\\011b\\012c\\134d ro - fuse.sshfs  ro\n");
  const std::vector<Mount> mounts = ParseMountInfo(text);
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(UnescapeMountField(mounts[0].mountPoint), "/mnt/a\tb\nc\\d");
  EXPECT_EQ(mounts[0].source, "");
}

TEST(MountListing, TheSameTableAsMountinfoOnThisMachine) {
  const std::optional<std::string> listed = ListMounts();
  if (!listed) GTEST_SKIP() << "this kernel gives no listmount and statmount with subtype and source";
  EXPECT_EQ(Differences(*listed, ReadMountInfo()), "");
  EXPECT_GT(ParseMountInfo(*listed).size(), 1u);
}

// The letters the cut-down listing gives, with these pins and for these folders, against mountinfo's; empty when
// they agree. The listing's points are what the letter map gives: the pins' points and the folders. Whatever
// the strings it asks: the letters' reader would read mountinfo past its limit.
std::string PrunedDifferences(std::span<const LetterPin> pins, std::span<const std::string> folders) {
  std::vector<std::string> points;
  for (const LetterPin& pin : pins) points.push_back(pin.mountPoint);
  points.insert(points.end(), folders.begin(), folders.end());
  const std::optional<std::string> pruned = ListMountsFor(points, SIZE_MAX);
  if (!pruned) return "no cut-down listing\n";
  const std::string written = ReadMountInfo();
  const std::string a = LettersOf(*pruned, pins, folders), b = LettersOf(written, pins, folders);
  if (a == b) return {};
  return "the cut-down listing's letters:\n" + a + "mountinfo's:\n" + b + "the cut-down listing:\n" + *pruned;
}

TEST(MountListing, TheLettersOfTheCutDownListingAreMountinfosOnThisMachine) {
  if (!ListMounts()) GTEST_SKIP() << "this kernel gives no listmount and statmount with subtype and source";
  const std::string folder = std::filesystem::current_path().string();
  const LetterPin pins[] = {{.letter = 'E', .mountPoint = "/proc"},
                            {.letter = 'F', .mountPoint = "/mnt/brim-nothing-here"},
                            {.letter = 'G', .mountPoint = "/dev/shm"}};
  const std::string folders[] = {folder, "/", "/tmp", "/dev/shm/x", "/proc/self"};
  EXPECT_EQ(PrunedDifferences(pins, folders), "");
}

// In a private mount namespace: 2,000 tmpfs mounts below one tmpfs (many), some with a blank, a tab,
// a newline or a backslash in their mount point or source, one with an empty source, one mounted over another, one
// bound. Beside them, cases for the cut-down listing below a tmpfs of their own (cases): an ext4 image below one
// of its tmpfs mounts (a volume below a kernel view), a bind of it with a tmpfs mounted over it, a FUSE volume
// with a subtype over a tmpfs and a hung one below a tmpfs, where hangfs is built, and pins and folders of every
// kind. Exit status 0 when the
// whole listing is mountinfo and the cut-down listing gives mountinfo's letters; else what differs, on standard
// error. The image is made beside base, where the test removes it again.
[[noreturn]] void CompareInAPrivateTable(const std::string& base) {
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) std::_Exit(77);
  if (mount("brim base", base.c_str(), "tmpfs", 0, "size=1m") != 0) std::_Exit(3);
  const std::string many = base + "/many", cases = base + "/cases";
  for (const std::string& folder : {many, cases})
    if (mkdir(folder.c_str(), 0700) != 0 || mount("brim folder", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
      std::_Exit(3);
  const char* oddities[] = {" blank", "\ttab", "\nnewline", "back\\slash", ""};
  for (int i = 0; i < 2000; ++i) {
    const std::string point = many + "/m" + std::to_string(i) + (i < 5 ? oddities[i] : "");
    const std::string source = i < 5 ? std::string("src") + oddities[i] : i == 5 ? "" : "tmp" + std::to_string(i);
    if (mkdir(point.c_str(), 0700) != 0 || mount(source.c_str(), point.c_str(), "tmpfs", 0, "size=64k") != 0)
      std::_Exit(4);
  }
  for (int i = 0; i < 8; ++i) {  // the cases' own tmpfs mounts, c0 with a blank
    const std::string point = cases + "/c" + std::to_string(i) + (i == 0 ? " blank" : "");
    if (mkdir(point.c_str(), 0700) != 0 || mount("case", point.c_str(), "tmpfs", 0, "size=64k") != 0) std::_Exit(4);
  }
  mount("over", (many + "/m7").c_str(), "tmpfs", 0, "size=64k");
  mount((many + "/m8").c_str(), (many + "/m9").c_str(), nullptr, MS_BIND, nullptr);
  std::string said;
  // An ext4 image below a tmpfs, a bind of it under a tmpfs mounted over it, where mkfs.ext4 and loop devices are.
  const std::string image = base + ".img", disk = cases + "/c0 blank/disk", hidden = cases + "/c1/hidden";
  bool imaged = false;
  if (std::system(("truncate -s 8M " + image + " && mkfs.ext4 -q -F " + image + " >/dev/null 2>&1").c_str()) == 0 &&
      mkdir(disk.c_str(), 0700) == 0 && mkdir(hidden.c_str(), 0700) == 0 &&
      std::system(("mount -o loop " + image + " '" + disk + "' 2>/dev/null").c_str()) == 0) {
    imaged = true;
    if (mount(disk.c_str(), hidden.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount("over the disk", hidden.c_str(), "tmpfs", 0, "size=64k") != 0)
      said += "the bind of the image and the tmpfs over it could not be mounted\n";
  }
  // A FUSE volume that answers, over a tmpfs, and one that hangs whoever looks at it: neither way of reading the
  // table may ask it anything (a hang ends the test by the alarm).
  pid_t fuse = -1, hung = -1;
  const std::string hangfs = std::string(BRIM_BINARY_DIR) + "/hangfs";
  const std::string fusePoint = cases + "/c2", hungPoint = cases + "/c6/hung";
  const auto serve = [&hangfs](const char* mode, const std::string& point, const char* options, const char* type) {
    const pid_t server = fork();
    if (server == 0) {
      execl(hangfs.c_str(), "hangfs", mode, point.c_str(), "-o", options, static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    for (int tries = 0; tries < 200 && ReadMountInfo().find(type) == std::string::npos; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server;
  };
  if (access(hangfs.c_str(), X_OK) == 0 && access("/dev/fuse", R_OK | W_OK) == 0 && mkdir(hungPoint.c_str(), 0700) == 0) {
    fuse = serve("answer", fusePoint, "fsname=brim fuse\\src,subtype=brimtest", "fuse.brimtest");
    hung = serve("stat", hungPoint, "fsname=hung,subtype=brimhung", "fuse.brimhung");
  }
  alarm(60);
  const std::optional<std::string> listed = ListMounts();
  const std::string written = ReadMountInfo();
  said += listed ? Differences(*listed, written) : "no listing\n";
  if (ParseMountInfo(written).size() < 2000) said += "the private table holds fewer than 2,000 mounts\n";

  const LetterPin pins[] = {{.letter = 'E', .mountPoint = cases + "/c3"},            // a tmpfs
                            {.letter = 'F', .mountPoint = cases + "/c4/nothing"},    // nothing mounted there
                            {.letter = 'G', .mountPoint = disk},                     // the image
                            {.letter = 'H', .mountPoint = hidden},                   // a tmpfs over the image
                            {.letter = 'I', .mountPoint = many + "/m20"}};           // among the many
  const std::string folders[] = {cases + "/c5/work", disk + "/x", fusePoint + "/y", hidden + "/z", "/", many};
  said += PrunedDifferences(pins, folders);
  // Within the reader's limit, the many are left out; a point among them would ask them all, which it refuses.
  const std::span<const LetterPin> casesPins = std::span(pins).first(4);
  std::vector<std::string> casesPoints(std::begin(folders), std::end(folders) - 1);
  for (const LetterPin& pin : casesPins) casesPoints.push_back(pin.mountPoint);
  const std::optional<std::string> pruned = ListMountsFor(casesPoints);
  if (!pruned || ParseMountInfo(*pruned).size() > 100) said += "the cut-down listing holds the many\n";
  if (ListMountsFor(std::vector<std::string>{many + "/m20"})) said += "the many were listed within the limit\n";
  if (imaged && LettersOf(written, {}, {}).find("c0 blank/disk") == std::string::npos)
    said += "the image got no letter\n";

  if (fuse > 0) {
    if (written.find("fuse.brimtest") == std::string::npos || written.find("fuse.brimhung") == std::string::npos)
      said += "a FUSE volume never came\n";
    kill(fuse, SIGTERM);
    waitpid(fuse, nullptr, 0);
    kill(hung, SIGKILL);  // a killed server fails what it holds; its mount is left to go with the namespace
    waitpid(hung, nullptr, 0);
    umount2(hungPoint.c_str(), MNT_DETACH);
  }
  if (imaged) {
    umount2(hidden.c_str(), MNT_DETACH);
    umount2(hidden.c_str(), MNT_DETACH);
    umount2(disk.c_str(), 0);  // its loop device goes with it
  }
  std::fputs(said.c_str(), stderr);
  std::_Exit(said.empty() ? 0 : 1);
}

TEST(MountListing, TheSameTableAndLettersAsMountinfoWithTwoThousandMountsInAPrivateNamespace) {
  if (!ListMounts()) GTEST_SKIP() << "this kernel gives no listmount and statmount with subtype and source";
  if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
  // The folder is made out here, where it is removed again: the namespace's mounts go with it, the folder does not.
  char base[] = "/tmp/brim-listing-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  EXPECT_EXIT(CompareInAPrivateTable(base), ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(base);
  std::filesystem::remove(std::string(base) + ".img");
}

}  // namespace
}  // namespace brim::linuxpc
