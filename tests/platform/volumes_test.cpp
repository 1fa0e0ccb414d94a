// Volumes as drive letters: the mountinfo parser, the letter rule on a sample table, the current drive,
// the free-space figures, the vanished volume and the shared bound on volumes that do not answer.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

#include <gtest/gtest.h>

#include "dos/DriveServices.h"
#include "platform/linux/volumes/LinuxVolumes.h"
#include "platform/linux/volumes/MountTable.h"
#include "tests/support/TempFolder.h"

namespace brim::linuxpc {
namespace {

using namespace std::chrono_literals;

std::string SampleMountInfo() {
  std::ifstream file(std::string(BRIM_SOURCE_DIR) + "/tests/platform/fixtures/mountinfo_sample.txt");
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_FALSE(text.str().empty()) << "fixture missing";
  return text.str();
}

// The drive numbers of the current-drive calls (A = 0) and of the free-space call (A = 1).
std::uint8_t Number(char letter) { return static_cast<std::uint8_t>(letter - 'A'); }
std::uint8_t FreeNumber(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }

TEST(MountTable, UnescapeUndoesOctalEscapesOnly) {
  struct Case {
    std::string field, expected;
  };
  const std::vector<Case> cases = {
      {"/media/My\\040Photos", "/media/My Photos"},
      {"/a\\011b\\012c", "/a\tb\nc"},
      {"/back\\134slash", "/back\\slash"},
      {"/end\\040", "/end "},
      {"/short\\04", "/short\\04"},  // too few digits
      {"/big\\400", "/big\\400"},    // more than one byte
      {"/not\\08x", "/not\\08x"},    // 8 is no octal digit
      {"/lone\\", "/lone\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeMountField(c.field), c.expected) << c.field;
}

TEST(MountTable, ParseReadsEveryFieldAndSkipsMalformedLines) {
  const std::string text =
      "36 35 98:0 /mnt1 /mnt/parent\\040dir rw,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue\n"
      "this line is not a mount\n"
      "37 22 8:x / /bad rw - ext4 /dev/sda1 rw\n"          // device without a minor number
      "38 22 8:1 / /nosep rw shared:3 ext4 /dev/sda1 rw\n"  // no separator
      "39 22 8:2 /a-b /mnt/x-y rw,x-y shared:4 - ext4 /dev/sd-a2 rw,errors=remount-ro\n"  // dashes in fields
      "40 22 0:50 / /srv/nfs rw - nfs4 server:/export rw";  // no optional fields, no final newline
  const std::vector<Mount> mounts = ParseMountInfo(text);
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].mountId, 36);
  EXPECT_EQ(mounts[0].parentId, 35);
  EXPECT_EQ(mounts[0].major, 98u);
  EXPECT_EQ(mounts[0].minor, 0u);
  EXPECT_EQ(mounts[0].root, "/mnt1");
  EXPECT_EQ(mounts[0].mountPoint, "/mnt/parent\\040dir");  // as written: undone once it has a letter
  EXPECT_EQ(mounts[0].fileSystem, "ext3");
  EXPECT_EQ(mounts[0].source, "/dev/root");
  EXPECT_EQ(mounts[1].root, "/a-b");
  EXPECT_EQ(mounts[1].mountPoint, "/mnt/x-y");
  EXPECT_EQ(mounts[1].fileSystem, "ext4");
  EXPECT_EQ(mounts[1].source, "/dev/sd-a2");
  EXPECT_EQ(mounts[2].mountPoint, "/srv/nfs");
  EXPECT_EQ(mounts[2].fileSystem, "nfs4");
  EXPECT_EQ(mounts[2].source, "server:/export");
  // The whole line, for what a letter's description reads beyond these fields: without its newline, or to the end.
  EXPECT_EQ(mounts[0].line, text.substr(0, text.find('\n')));
  EXPECT_EQ(mounts[2].line, "40 22 0:50 / /srv/nfs rw - nfs4 server:/export rw");
}

// The sample holds a hidden rootfs under an overlay root, the kernel's file systems, FUSE views of the desktop
// and of a container, a squashfs snap, a bind mount of /home, a disk mounted over another, a tmpfs over a disk,
// a disk over a tmpfs, and a bind mount of the disk that was mounted over.
TEST(MountTable, SampleTableGivesLettersToRealVolumesOnly) {
  LinuxVolumes volumes(SampleMountInfo(), "/");
  struct Expected {
    char letter;
    std::string mountPoint, fileSystem;
  };
  const std::vector<Expected> expected = {
      {'C', "/", "overlay"},       // the visible root, not the rootfs under it
      {'D', "/boot", "ext4"},      // /proc, /sys, /dev, /run and the cgroups before it have none
      // the FUSE views of lxcfs, the document portal and gvfs, and selinuxfs, have none
      {'E', "/home", "ext4"},      // the squashfs snap has none, nor the bind mount of /home's disk
      {'F', "/mnt/backup", "xfs"}, // the first disk's letter, the figures of the disk mounted over it
      {'G', "/srv/nfs", "nfs4"},
      {'H', "/data disk", "btrfs"},
      // /tmp, a container's overlay, autofs have none; /mnt/again shares F's disk; a tmpfs hides /mnt/scratch
      {'I', "/mnt/stage", "ext4"},  // a disk over a tmpfs
      {'J', "/mnt/old", "ext4"},    // the disk hidden under F, still reachable here
  };
  const std::vector<DriveDescription> map = volumes.DriveMap();
  ASSERT_EQ(map.size(), expected.size());
  for (std::size_t i = 0; i < map.size(); ++i) {
    EXPECT_EQ(map[i].letter, expected[i].letter);
    EXPECT_EQ(map[i].mountPoint, expected[i].mountPoint) << expected[i].letter;
    EXPECT_EQ(map[i].fileSystem, expected[i].fileSystem) << expected[i].letter;
  }
  // The device and the source of the visible mount, as the table gives them.
  EXPECT_EQ(map[0].device, (DeviceNumber{.major = 0, .minor = 45}));
  EXPECT_EQ(map[0].source, "overlay");
  EXPECT_EQ(map[3].device, (DeviceNumber{.major = 8, .minor = 33}));
  EXPECT_EQ(map[3].source, "/dev/sdc1");
  EXPECT_EQ(map[4].source, "server:/export");
}

TEST(MountTable, RootIsCEvenWithoutTableAndNoLetterPastZ) {
  const std::vector<DriveDescription> none = LinuxVolumes("", "/").DriveMap();
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].letter, 'C');
  EXPECT_EQ(none[0].mountPoint, "/");

  std::string text = "1 0 8:0 / / rw - ext4 /dev/sda rw\n";
  for (int disk = 1; disk <= 30; ++disk) {
    text += std::to_string(disk + 1) + " 1 9:" + std::to_string(disk) + " / /disk" + std::to_string(disk) +
            " rw - ext4 /dev/x rw\n";
  }
  LinuxVolumes volumes(text, "/disk30");
  const std::vector<DriveDescription> map = volumes.DriveMap();
  ASSERT_EQ(map.size(), 24u);  // C to Z
  EXPECT_EQ(map.back().letter, 'Z');
  EXPECT_EQ(map.back().mountPoint, "/disk23");
  EXPECT_EQ(volumes.CurrentDrive(), Number('C'));  // a volume without a letter lies on C at worst
  EXPECT_FALSE(volumes.Answer(27).drive.mounted);       // past Z
}

// A container host's table: hundreds of mount points of one length that differ only in the middle, a few of
// them mounted over. Each point is still judged by its own visible mount, and lettered in table order.
TEST(MountTable, ManyMountPointsAlikeButForTheirMiddleKeepTheLetterRule) {
  const auto point = [](int n) {
    return "/var/lib/docker/overlay2/" + std::to_string(1000 + n) + std::string(60, 'f') + "/merged";
  };
  std::string text = "1 0 8:0 / / rw - ext4 /dev/sda rw\n";
  int id = 2;
  const auto mount = [&](const std::string& device, const std::string& at, const std::string& type) {
    text += std::to_string(id++) + " 1 " + device + " / " + at + " rw - " + type + " x rw\n";
  };
  for (int n = 0; n < 300; ++n) mount("0:" + std::to_string(100 + n), point(n), "tmpfs");
  mount("8:1", point(150), "ext4");  // over a tmpfs: the letter at the tmpfs's place
  mount("8:2", point(20), "ext4");
  mount("8:3", point(20), "xfs");    // over the disk just mounted
  mount("8:4", "/mnt/disk", "ext4");
  mount("0:900", "/mnt/disk", "tmpfs");  // hides the disk
  LinuxVolumes volumes(text, point(150) + "/app");
  const std::vector<DriveDescription> map = volumes.DriveMap();
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[1].letter, 'D');
  EXPECT_EQ(map[1].mountPoint, point(20));
  EXPECT_EQ(map[1].fileSystem, "xfs");
  EXPECT_EQ(map[2].letter, 'E');
  EXPECT_EQ(map[2].mountPoint, point(150));
  EXPECT_EQ(volumes.CurrentDrive(), Number('E'));
}

TEST(MountTable, CurrentDriveIsTheVolumeOfTheLongestLeadingMountPoint) {
  const std::string table = SampleMountInfo();
  const std::map<std::string, char> cases = {
      {"/", 'C'},
      {"/home", 'E'},
      {"/home/alice", 'E'},
      {"/homework", 'C'},                // "/home" does not lead it
      {"/media/My Photos/2020", 'E'},    // a bind mount of /home's disk
      {"/mnt/backup/x", 'F'},
      {"/mnt/again", 'F'},               // the same disk as F
      {"/data disk/a", 'H'},
      {"/data", 'C'},
      {"/tmp/build", 'C'},               // a tmpfs
      {"/mnt/scratch/y", 'C'},           // the tmpfs over a disk
      {"/srv/nfs/share", 'G'},
      {"/proc/sys/fs/binfmt_misc", 'C'},
      {"/run/user/1000/gvfs/sftp:host=h", 'C'},  // a desktop's FUSE view
  };
  for (const auto& [directory, letter] : cases) {
    EXPECT_EQ(LinuxVolumes(table, directory).CurrentDrive(), Number(letter)) << directory;
  }
}

TEST(LinuxVolumes, SelectDriveChangesOnlyTheModelAndOnlyToAnExistingDrive) {
  const std::filesystem::path before = std::filesystem::current_path();
  LinuxVolumes volumes(SampleMountInfo(), "/home/alice");
  ASSERT_EQ(volumes.CurrentDrive(), Number('E'));
  volumes.SelectDrive(Number('D'));
  EXPECT_EQ(volumes.CurrentDrive(), Number('D'));
  EXPECT_EQ(std::filesystem::current_path(), before);
  for (const std::uint8_t absent : {Number('A'), Number('B'), Number('K'), Number('Z'), std::uint8_t{26},
                                    std::uint8_t{255}}) {
    volumes.SelectDrive(absent);
    EXPECT_EQ(volumes.CurrentDrive(), Number('D')) << int(absent);
  }
}

// The sample table with "/" on a block device (254:0, ext4) rather than an overlay: a lookup on the way to any
// volume then crosses block devices only.
std::string BlockRootMountInfo() {
  std::string text = SampleMountInfo();
  const std::string overlay = "0:45 / / rw,relatime master:1 - overlay overlay";
  const std::size_t at = text.find(overlay);
  EXPECT_NE(at, std::string::npos) << "fixture changed";
  if (at != std::string::npos) text.replace(at, overlay.size(), "254:0 / / rw,relatime master:1 - ext4 /dev/vda");
  return text;
}

// The figures of a volume on the device the sample table gives it.
VolumeStat Figures(std::uint64_t frsize, std::uint64_t blocks, std::uint64_t free, std::uint64_t available,
                   std::uint32_t major, std::uint32_t minor, std::int64_t mountId = -1) {
  return VolumeStat{.fragmentSize = frsize,
                    .blocks = blocks,
                    .freeBlocks = free,
                    .availableBlocks = available,
                    .major = major,
                    .minor = minor,
                    .mountId = mountId};
}

TEST(LinuxVolumes, FiguresFromStatvfsAsDfCountsThem) {
  std::vector<std::string> asked;
  const StatFunction stat = [&asked](const std::string& mountPoint) -> std::optional<VolumeStat> {
    asked.push_back(mountPoint);
    if (mountPoint == "/data disk") return Figures(4096, 1000, 300, 250, 8, 49);
    if (mountPoint == "/home") return Figures(1024, 10, 12, 12, 8, 2);  // more free than blocks: Used 0
    return std::nullopt;
  };
  LinuxVolumes volumes(BlockRootMountInfo(), "/data disk/x", stat);
  EXPECT_TRUE(asked.empty()) << "nothing is measured before it is asked for";

  for (const std::uint8_t drive : {std::uint8_t{0}, FreeNumber('H')}) {  // default, then H
    const VolumeAnswer h = volumes.Answer(drive);
    EXPECT_TRUE(h.drive.mounted);
    EXPECT_EQ(h.state, VolumeState::Measured);
    EXPECT_EQ(h.figures.blockSize, 4096u);
    EXPECT_EQ(h.figures.freeBlocks, 250u);
    EXPECT_EQ(h.figures.totalBlocks, 1000u - 300u + 250u);
    EXPECT_EQ(h.figures.sizeBlocks, 1000u) << "df's size: f_blocks";
  }
  // The default drive and H are one volume, measured once until the next batch.
  EXPECT_EQ(asked, (std::vector<std::string>{"/data disk"}));

  const VolumeAnswer e = volumes.Answer(FreeNumber('E'));
  EXPECT_EQ(e.figures.freeBlocks, 12u);
  EXPECT_EQ(e.figures.totalBlocks, 12u);

  const VolumeAnswer unanswered = volumes.Answer(FreeNumber('D'));  // statvfs fails
  EXPECT_TRUE(unanswered.drive.mounted);
  EXPECT_EQ(unanswered.state, VolumeState::NoAnswer);
  EXPECT_EQ(unanswered.figures.blockSize * unanswered.figures.totalBlocks, 0u);
  EXPECT_EQ(unanswered.figures.freeBlocks, 0u);

  for (const std::uint8_t unknown : {std::uint8_t{1}, std::uint8_t{2}, FreeNumber('K'),
                                     std::uint8_t{200}}) {
    EXPECT_FALSE(volumes.Answer(unknown).drive.mounted) << int(unknown);
  }

  asked.clear();
  const std::uint8_t batch[] = {FreeNumber('H'), FreeNumber('E'), 0, FreeNumber('K')};
  volumes.MeasureDrives(batch);
  EXPECT_EQ(asked, (std::vector<std::string>{"/data disk", "/home"})) << "each volume of a batch asked once";
  EXPECT_EQ(volumes.Answer(FreeNumber('H')).figures.freeBlocks, 250u);
  EXPECT_EQ(volumes.Answer(FreeNumber('E')).figures.totalBlocks, 12u);
  EXPECT_EQ(asked.size(), 2u) << "the batch's answers serve the calls that follow";
}

// Block devices (E, /home, 8:2) are asked here where the way to them crosses block devices only; volumes that can
// hang (G, nfs 0:50; C, an overlay 0:45), and a block device behind the overlay root, in a child process, whose
// calls leave no trace in this one. A mount point that no longer holds the map's volume (another device there,
// and not the same mount either) gives zeros, measured either way.
TEST(LinuxVolumes, BlockVolumesAskedHereOthersInAChildAndAVanishedVolumeGivesZeros) {
  struct Case {
    std::string what;
    char letter;
    VolumeStat answer;
    bool trusted;
    bool overlayRoot = false;
  };
  const std::vector<Case> cases = {
      {"block device, same device", 'E', Figures(1024, 100, 40, 30, 8, 2), true},
      {"block device behind an overlay root", 'E', Figures(1024, 100, 40, 30, 8, 2), true, true},
      {"block device gone: the root beneath", 'E', Figures(1024, 100, 40, 30, 254, 0), false},
      {"another device but the same mount", 'E', Figures(1024, 100, 40, 30, 0, 99, 31), true},
      {"another device and another mount", 'E', Figures(1024, 100, 40, 30, 0, 99, 28), false},
      {"network volume, same device", 'G', Figures(1024, 100, 40, 30, 0, 50), true},
      {"network volume gone", 'G', Figures(1024, 100, 40, 30, 254, 0), false},
      {"overlay root, same device", 'C', Figures(1024, 100, 40, 30, 0, 45), true, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> askedHere;
    const StatFunction stat = [&](const std::string& mountPoint) -> std::optional<VolumeStat> {
      askedHere.push_back(mountPoint);
      return c.answer;
    };
    LinuxVolumes volumes(c.overlayRoot ? SampleMountInfo() : BlockRootMountInfo(), "/", stat);
    const std::uint8_t batch[] = {FreeNumber(c.letter)};
    volumes.MeasureDrives(batch);
    const VolumeAnswer figures = volumes.Answer(FreeNumber(c.letter));
    EXPECT_TRUE(figures.drive.mounted) << c.what;
    EXPECT_EQ(figures.state == VolumeState::Measured, c.trusted) << c.what;
    EXPECT_EQ(figures.figures.totalBlocks, c.trusted ? 90u : 0u) << c.what;
    EXPECT_EQ(figures.figures.freeBlocks, c.trusted ? 30u : 0u) << c.what;
    EXPECT_EQ(askedHere.size(), c.letter == 'E' && !c.overlayRoot ? 1u : 0u) << c.what;
  }
}

// Processes whose parent is this one, zombies included.
int ChildrenOfThisProcess() {
  int children = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "stat");
    std::string line;
    if (!std::getline(file, line)) continue;
    // pid (comm) state ppid ...: the command may hold blanks, so read from its closing parenthesis.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self) ++children;
  }
  return children;
}

// Three network volumes that hang and a disk: one answer time for all, zeros for the hung ones, figures for
// the disk, and the children left behind are reaped at the next measurement rather than piling up.
TEST(LinuxVolumes, HungVolumesShareOneDeadlineAndLeaveNoZombiesBehind) {
  const std::string table =
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 0:50 / /net/a rw - nfs4 a:/x rw\n"
      "3 1 0:51 / /net/b rw - fuse.sshfs b:/ rw\n"
      "4 1 0:52 / /net/c rw - cifs //c/x rw\n";
  const StatFunction stat = [](const std::string& mountPoint) -> std::optional<VolumeStat> {
    if (mountPoint == "/") return Figures(4096, 100, 50, 40, 8, 1);
    for (;;) ::pause();  // a server that never answers
  };
  constexpr auto answerTime = 300ms;
  const int childrenBefore = ChildrenOfThisProcess();
  LinuxVolumes volumes(table, "/", stat, answerTime);
  const std::uint8_t all[] = {FreeNumber('C'), FreeNumber('D'), FreeNumber('E'), FreeNumber('F')};

  for (int round = 0; round < 4; ++round) {
    const auto start = std::chrono::steady_clock::now();
    volumes.MeasureDrives(all);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, answerTime) << round;
    EXPECT_LT(took, 2 * answerTime) << "three hung volumes, one deadline; round " << round;

    const auto reading = std::chrono::steady_clock::now();
    for (const char letter : {'D', 'E', 'F'}) {
      const VolumeAnswer hung = volumes.Answer(FreeNumber(letter));
      EXPECT_TRUE(hung.drive.mounted) << letter;
      EXPECT_EQ(hung.state, VolumeState::NoAnswer) << letter;
      EXPECT_EQ(hung.figures.totalBlocks, 0u) << letter;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - reading, answerTime) << "the batch's answer, not a new wait";
    EXPECT_EQ(volumes.Answer(FreeNumber('C')).figures.totalBlocks, 90u);
    std::this_thread::sleep_for(50ms);  // time for the killed children to end
  }
  EXPECT_LE(ChildrenOfThisProcess(), childrenBefore + 3) << "only the last round's children are still to be reaped";
}

// A volume that did not answer in time is asked afresh at the next measurement, and answers then.
TEST(LinuxVolumes, AVolumeThatAnsweredLateIsAskedAfresh) {
  const auto answersFrom = std::chrono::steady_clock::now() + 400ms;
  const StatFunction stat = [answersFrom](const std::string&) -> std::optional<VolumeStat> {
    std::this_thread::sleep_until(answersFrom);
    return Figures(512, 100, 40, 30, 0, 50);
  };
  constexpr auto answerTime = 100ms;
  LinuxVolumes volumes(SampleMountInfo(), "/srv/nfs", stat, answerTime);
  const std::uint8_t current[] = {0};

  volumes.MeasureDrives(current);
  EXPECT_EQ(volumes.Answer(0).state, VolumeState::NoAnswer);
  EXPECT_EQ(volumes.Answer(0).figures.totalBlocks, 0u);

  std::this_thread::sleep_until(answersFrom + 100ms);
  volumes.MeasureDrives(current);
  EXPECT_EQ(volumes.Answer(0).state, VolumeState::Measured);
  EXPECT_EQ(volumes.Answer(0).figures.totalBlocks, 100u - 40u + 30u);
}

TEST(LinuxVolumes, LiveMachineCIsTheRootAndHasFigures) {
  LinuxVolumes volumes;
  const std::vector<DriveDescription> map = volumes.DriveMap();
  ASSERT_FALSE(map.empty());
  EXPECT_EQ(map[0].letter, 'C');
  EXPECT_EQ(map[0].mountPoint, "/");
  const VolumeAnswer c = volumes.Answer(FreeNumber('C'));
  EXPECT_TRUE(c.drive.mounted);
  EXPECT_GT(c.figures.blockSize, 0u);
  EXPECT_GT(c.figures.totalBlocks, 0u);
  EXPECT_LE(c.figures.freeBlocks, c.figures.totalBlocks);
  EXPECT_TRUE(volumes.Answer(0).drive.mounted);  // the current drive
}

}  // namespace
}  // namespace brim::linuxpc

namespace brim::linuxpc {
namespace {

// A machine given as a reader of its table that counts its reads, and a "/" on a block device.
struct CountedTable {
  int reads = 0;
  int rootLooks = 0;
  LinuxVolumes Volumes(std::string currentDirectory, StatFunction stat) {
    return LinuxVolumes(
        [this] {
          ++reads;
          return SampleMountInfo();
        },
        std::move(currentDirectory),
        [this](const std::string& path) -> std::optional<VolumeStat> {
          ++rootLooks;
          EXPECT_EQ(path, "/");
          return Figures(0, 0, 0, 0, 254, 0);
        },
        std::move(stat), 300ms, MeasurementLocks());
  }
};

// C: is "/" whatever the table says: a check of C: alone, as the usage check makes it (validity, one batch, the
// figures), reads no table from any folder, and the validity test's note of the current drive resolves nothing.
TEST(LinuxVolumes, ACheckOfCAloneNeverReadsTheMountTable) {
  for (const char* folder : {"/", "/home/alice", "/data disk/x", "/srv/nfs/deep"}) {
    CountedTable table;
    std::vector<std::string> asked;
    LinuxVolumes volumes = table.Volumes(folder, [&asked](const std::string& mountPoint) -> std::optional<VolumeStat> {
      asked.push_back(mountPoint);
      VolumeStat root = Figures(4096, 1000, 300, 250, 254, 0);
      root.files = 500;
      root.freeFiles = 125;
      return root;
    });
    DriveServices services(volumes);
    EXPECT_EQ(services.DriveIsValid("C"), -1) << folder;
    EXPECT_EQ(services.DriveIsValid("c"), -1) << folder;
    services.MeasureDrives("C");
    EXPECT_EQ(services.Answer("C").state, VolumeState::Measured) << folder;
    EXPECT_EQ(services.Answer("C").figures.TotalBytes(), 4096 * 950) << folder;
    EXPECT_EQ(services.Answer("C").figures.FreeBytes(), 4096 * 250) << folder;
    const VolumeAnswer c = volumes.Answer(FreeNumber('C'));
    EXPECT_EQ(c.figures.totalInodes, 500u) << folder;
    EXPECT_EQ(c.figures.freeInodes, 125u) << folder;
    EXPECT_EQ(c.drive.mountPoint, "/") << folder;
    EXPECT_EQ(table.reads, 0) << folder;
    EXPECT_EQ(table.rootLooks, 1) << "the device of / is looked at once, to know it cannot hang; " << folder;
    EXPECT_EQ(asked, std::vector<std::string>{"/"}) << "asked here, being a block device; " << folder;

    // The note was of the folder's drive, unresolved: the first call that needs it finds it from the table.
    const std::uint8_t expected = std::string_view(folder) == "/home/alice"  ? Number('E')
                                  : std::string_view(folder) == "/data disk/x" ? Number('H')
                                  : std::string_view(folder) == "/srv/nfs/deep" ? Number('G')
                                                                                : Number('C');
    EXPECT_EQ(volumes.CurrentDrive(), expected) << folder;
    EXPECT_EQ(table.reads, 1) << folder;
    EXPECT_EQ(volumes.Answer(FreeNumber('C')).figures.freeBlocks, 250u) << "C:'s answer outlives the table; " << folder;
  }
}

// Everything that needs another letter, or the current drive itself, reads the table: once, whatever follows.
TEST(LinuxVolumes, AnyOtherLetterTheCurrentDriveOrTheMapReadTheTableOnce) {
  struct Case {
    const char* what;
    std::function<void(LinuxVolumes&, DriveServices&)> use;
  };
  const std::vector<Case> cases = {
      {"validity of D:", [](LinuxVolumes&, DriveServices& s) { EXPECT_EQ(s.DriveIsValid("D"), -1); }},
      {"validity of K:, no volume", [](LinuxVolumes&, DriveServices& s) { EXPECT_EQ(s.DriveIsValid("K"), 0); }},
      {"an empty drive text", [](LinuxVolumes&, DriveServices& s) { EXPECT_GT(s.Answer("").figures.TotalBytes(), 0); }},
      {"the current drive", [](LinuxVolumes& v, DriveServices&) { EXPECT_EQ(v.CurrentDrive(), Number('E')); }},
      {"a batch with E:", [](LinuxVolumes&, DriveServices& s) { s.MeasureDrives("CE"); }},
      {"the drive map", [](LinuxVolumes& v, DriveServices&) { EXPECT_GT(v.DriveMap().size(), 1u); }},
      {"the mount point of E:", [](LinuxVolumes& v, DriveServices&) { EXPECT_EQ(v.Answer(FreeNumber('E')).drive.mountPoint, "/home"); }},
      {"selecting D:", [](LinuxVolumes& v, DriveServices&) { v.SelectDrive(Number('D')); }},
  };
  for (const Case& c : cases) {
    CountedTable table;
    LinuxVolumes volumes = table.Volumes("/home/alice", [](const std::string&) -> std::optional<VolumeStat> {
      return Figures(1024, 100, 40, 30, 8, 2);
    });
    DriveServices services(volumes);
    c.use(volumes, services);
    c.use(volumes, services);
    EXPECT_EQ(volumes.DriveMap()[0].mountPoint, "/") << c.what;
    EXPECT_EQ(table.reads, 1) << c.what;
  }
}

// The validity test gives back the current drive as it found it: a drive selected before stays selected, and
// the folder's drive stays the folder's, found when it is asked for.
TEST(LinuxVolumes, TheValidityTestGivesTheCurrentDriveBack) {
  CountedTable table;
  LinuxVolumes volumes = table.Volumes("/home/alice", [](const std::string&) { return std::nullopt; });
  DriveServices services(volumes);
  EXPECT_EQ(services.DriveIsValid("D"), -1);
  EXPECT_EQ(services.DriveIsValid("B"), 0);
  EXPECT_EQ(volumes.CurrentDrive(), Number('E'));
  volumes.SelectDrive(Number('C'));
  EXPECT_EQ(services.DriveIsValid("H"), -1);
  EXPECT_EQ(services.DriveIsValid("Z"), 0);
  EXPECT_EQ(volumes.CurrentDrive(), Number('C'));
}

}  // namespace
}  // namespace brim::linuxpc

namespace brim::linuxpc {
namespace {

// Real paths of this machine of every kind a pin can meet: a disk's folder, kernel views, a path that is missing,
// a link, a file, a path with "." or "..", and one through a link.
std::vector<std::string> RealPoints(const std::filesystem::path& scratch) {
  std::filesystem::create_directories(scratch / "a" / "b");
  std::filesystem::create_directory_symlink(scratch / "a", scratch / "link");
  std::ofstream(scratch / "file") << "x";
  return {"/",
          "/proc",
          "/sys",
          "/dev",
          scratch.string(),
          (scratch / "a" / "b").string(),
          (scratch / "missing").string(),
          (scratch / "link").string(),
          (scratch / "link" / "b").string(),
          (scratch / "file").string(),
          (scratch / "a" / "." / "b").string(),
          (scratch / "a" / ".." / "a").string(),
          scratch.string() + "/",
          "relative/path"};
}

// What a look says of a point, but for the figures, which change from one moment to the next.
std::string Said(const PathWalk& look) {
  std::ostringstream text;
  text << static_cast<int>(look.end);
  if (look.end == PathWalk::End::MayHang) text << " hang " << look.hangMajor << ":" << look.hangMinor;
  if (look.end == PathWalk::End::Reached)
    text << " " << look.stat.major << ":" << look.stat.minor << " mount " << look.stat.mountId << " root "
         << static_cast<int>(look.stat.mountRoot) << " type " << look.stat.fileSystemType << " id "
         << look.stat.fileSystemId << " size " << look.stat.blocks;
  return text.str();
}

// In a child of its own (the filter stays with the process): the look with openat2 refused by a seccomp filter
// gives what the walk gave; exit status 0 when it does.
[[noreturn]] void LookWhereOpenat2IsRefused(int refusal, const std::vector<std::string>& points,
                                            const std::vector<PathWalk>& walked) {
  // openat2 refused, as a container's seccomp profile that predates it does.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(refusal)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    std::_Exit(2);
  if (syscall(SYS_openat2, AT_FDCWD, "/", nullptr, 0) != -1 || errno != refusal) std::_Exit(3);
  const std::vector<PathWalk> refused = LookAtPinnedPoints(points);
  for (std::size_t i = 0; i < points.size(); ++i)
    if (Said(refused[i]) != Said(walked[i])) std::_Exit(4);
  std::_Exit(0);
}

// The look from the kernel's cache says of every point what the walk says, where the point's own mount decides
// as the walk's last step does (no mount on the way that can hang); the walk is the look's fallback, forced here,
// and also when a seccomp filter refuses openat2 (EPERM, ENOSYS), as a sandbox may.
TEST(PinnedPointLook, FromTheCacheAsTheWalkSaysAndTheWalkWhereOpenat2IsRefused) {
  testing::TempFolder folder{"brim-look"};
  const std::vector<std::string> points = RealPoints(folder.path);
  // Twice: the first look may find what is not in the cache yet, and walk it.
  LookAtPinnedPoints(points);
  const std::vector<PathWalk> cached = LookAtPinnedPoints(points);
  const std::vector<PathWalk> walked = LookAtPinnedPoints(points, false);
  ASSERT_EQ(cached.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(Said(cached[i]), Said(walked[i])) << points[i];
    EXPECT_EQ(Said(walked[i]), Said(WalkToVolume(points[i]))) << "one walk for all as each alone; " << points[i];
  }
  EXPECT_EQ(cached[0].end, PathWalk::End::Reached);
  EXPECT_EQ(cached[1].end, PathWalk::End::MayHang) << "/proc is no block device";
  for (std::size_t i = 6; i < points.size(); ++i) EXPECT_EQ(cached[i].end, PathWalk::End::Missing) << points[i];

  for (const int refusal : {EPERM, ENOSYS}) {
    EXPECT_EXIT(LookWhereOpenat2IsRefused(refusal, points, walked), ::testing::ExitedWithCode(0), "") << refusal;
  }
}

}  // namespace
}  // namespace brim::linuxpc
