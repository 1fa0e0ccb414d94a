// Pinned letters measured without the mount table give exactly what the table gives: the same mount situations
// are shown to both ways, as the mountinfo text and as what the kernel says of each path, and every answer of a
// pinned letter must agree; only the types that statfs cannot tell apart send the run to the table.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/LetterPins.h"
#include "platform/linux/volumes/LinuxVolumes.h"
#include "platform/linux/volumes/MountTable.h"

namespace brim::linuxpc {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kExt4 = 0xef53;
constexpr std::uint64_t kTmpfs = 0x01021994;
constexpr std::uint64_t kFuse = 0x65735546;
constexpr std::uint64_t kOverlay = 0x794c7630;
constexpr std::uint64_t kNfs = 0x6969;
constexpr std::uint64_t kProc = 0x9fa0;

struct ModelMount {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::string point;
  std::string type;  // as the table names it
  std::uint64_t magic = 0;  // as statfs gives it
  bool readOnly = false;
  std::string source = "src";                     // as the table names it
  std::optional<std::uint64_t> fileSystemId = {};  // as statfs gives it; none: 0x1000 + minor
};

// A machine's mounts in the order they were made (a later one at a point lies over the earlier), and the paths
// that do not exist; "/" is an ext4 disk, 8:1.
struct World {
  std::vector<ModelMount> mounts{{8, 1, "/", "ext4", kExt4}};
  std::vector<std::string> missing;

  std::string Table() const {
    std::string text;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
      const ModelMount& m = mounts[i];
      text += std::to_string(i + 1) + " 1 " + std::to_string(m.major) + ":" + std::to_string(m.minor) + " / " +
              m.point + (m.readOnly ? " ro" : " rw") + " - " + m.type + " " + m.source + " rw\n";
    }
    return text;
  }
  // The mount a path lies on: the latest of those whose point leads it the longest.
  std::size_t Holder(const std::string& path) const {
    std::size_t holder = 0;
    for (std::size_t i = 0; i < mounts.size(); ++i)
      if (LeadsPath(mounts[i].point, path) && mounts[i].point.size() >= mounts[holder].point.size()) holder = i;
    return holder;
  }
  bool Exists(const std::string& path) const {
    return std::find(missing.begin(), missing.end(), path) == missing.end();
  }
  // What the kernel says of the path itself; distinct figures per mount, so that a wrong one shows.
  VolumeStat StatOf(const std::string& path) const {
    const std::size_t i = Holder(path);
    const ModelMount& m = mounts[i];
    VolumeStat stat{4096, 1000 + i, 400, 300 + i, m.major, m.minor, static_cast<std::int64_t>(i + 1), 100, 50};
    stat.fileSystemType = m.magic;
    stat.fileSystemId = m.fileSystemId.value_or(0x1000 + m.minor);
    stat.readOnly = m.readOnly;
    stat.mountRoot = m.point == path ? VolumeStat::MountRoot::Yes : VolumeStat::MountRoot::No;
    return stat;
  }
  std::optional<VolumeStat> Stat(const std::string& path) const {
    if (!Exists(path)) return std::nullopt;
    return StatOf(path);
  }
  // The look from the kernel's cache: the point's own mount decides, whatever lies on the way.
  PathWalk Look(const std::string& path) const {
    PathWalk look;
    if (!Exists(path)) {
      look.end = PathWalk::End::Missing;
      return look;
    }
    const VolumeStat stat = StatOf(path);
    look.end = stat.major == 0 ? PathWalk::End::MayHang : PathWalk::End::Reached;
    if (stat.major != 0) look.stat = stat;
    look.hangMajor = stat.major;
    look.hangMinor = stat.minor;
    return look;
  }
  // The walk: the mounts it crosses on the way, then the point.
  PathWalk Walk(const std::string& path) const {
    PathWalk walk;
    for (std::size_t end = 1; end < path.size(); end = path.find('/', end + 1)) {
      const ModelMount& crossed = mounts[Holder(path.substr(0, end))];
      if (crossed.major == 0) {
        walk.end = PathWalk::End::MayHang;
        walk.hangMajor = crossed.major;
        walk.hangMinor = crossed.minor;
        return walk;
      }
    }
    if (!Exists(path)) {
      walk.end = PathWalk::End::Missing;
      return walk;
    }
    walk.stat = StatOf(path);
    walk.end = walk.stat.major == 0 ? PathWalk::End::MayHang : PathWalk::End::Reached;
    walk.hangMajor = walk.stat.major;
    walk.hangMinor = walk.stat.minor;
    return walk;
  }
};

struct Situation {
  const char* what;
  std::vector<ModelMount> mounts;
  std::vector<std::string> missing;
  VolumeState expected;
  bool tableNeeded = false;  // a type that statfs cannot tell apart
};

TEST(PinnedPoints, WithoutTheTableEveryAnswerIsTheTables) {
  const ModelMount disk{7, 1, "/mnt/e", "ext4", kExt4};
  const std::vector<Situation> situations = {
      {"its disk mounted", {disk}, {}, VolumeState::Measured},
      {"its disk mounted read-only", {{7, 1, "/mnt/e", "ext4", kExt4, true}}, {}, VolumeState::Measured},
      {"nothing mounted there", {}, {}, VolumeState::NotMounted},
      {"the point gone", {}, {"/mnt/e"}, VolumeState::NotMounted},
      {"a tmpfs mounted over its disk", {disk, {0, 30, "/mnt/e", "tmpfs", kTmpfs}}, {}, VolumeState::NotMounted},
      {"a disk mounted over a tmpfs", {{0, 30, "/mnt/e", "tmpfs", kTmpfs}, disk}, {}, VolumeState::Measured},
      {"a folder of the root's disk bound there", {{8, 1, "/mnt/e", "ext4", kExt4}}, {}, VolumeState::NotMounted},
      {"a folder of another disk bound there", {{7, 2, "/mnt/e", "ext4", kExt4}}, {}, VolumeState::Measured},
      {"a kernel view", {{0, 44, "/mnt/e", "proc", kProc}}, {}, VolumeState::NotMounted},
      {"a network volume", {{0, 43, "/mnt/e", "nfs4", kNfs}}, {}, VolumeState::Measured},
      {"a disk behind a FUSE volume", {{0, 40, "/mnt", "fuse.sshfs", kFuse}, disk}, {}, VolumeState::Measured},
      {"a FUSE volume that carries data", {{0, 40, "/mnt/e", "fuse.sshfs", kFuse}}, {}, VolumeState::Measured, true},
      {"a FUSE view", {{0, 41, "/mnt/e", "fuse.lxcfs", kFuse}}, {}, VolumeState::NotMounted, true},
      {"an overlay", {{0, 42, "/mnt/e", "overlay", kOverlay}}, {}, VolumeState::NotMounted, true},
  };
  const LetterPin pins[] = {{'E', "/mnt/e"}, {'F', "/srv/f"}};
  const std::uint8_t batch[] = {3, 5, 6};  // C:, E: and F:, which is pinned to a point that is not mounted
  // Both ways of looking at a point without the table: the walk, and the one look from the kernel's cache.
  for (const bool cached : {false, true})
  for (const Situation& s : situations) {
    World world;
    world.mounts.insert(world.mounts.end(), s.mounts.begin(), s.mounts.end());
    world.missing = s.missing;
    const StatFunction stat = [&world](const std::string& path) { return world.Stat(path); };

    LinuxVolumes withTable(world.Table(), "/", stat, 1000ms);
    withTable.TakePins(pins);
    withTable.MeasureDrives(batch);

    int reads = 0;
    const WalkFunction look = [&world, cached](const std::string& path) {
      return cached ? world.Look(path) : world.Walk(path);
    };
    LinuxVolumes withoutTable([&] { ++reads; return world.Table(); }, "/",
                              [&world](const std::string& path) { return world.Stat(path); }, stat, 1000ms,
                              MeasurementLocks(), look);
    withoutTable.TakePins(pins);
    withoutTable.MeasureDrives(batch);
    EXPECT_EQ(reads, s.tableNeeded ? 1 : 0) << s.what;

    for (const std::uint8_t drive : batch) {
      const VolumeAnswer expected = withTable.Answer(drive);
      const VolumeAnswer answer = withoutTable.Answer(drive);
      const std::string what =
          std::string(s.what) + ", " + expected.drive.letter + ":" + (cached ? ", from the cache" : ", walked");
      if (drive == 5) {
        EXPECT_EQ(expected.state, s.expected) << what;
      }
      EXPECT_EQ(answer.state, expected.state) << what;
      EXPECT_EQ(answer.drive.letter, expected.drive.letter) << what;
      EXPECT_EQ(answer.drive.mountPoint, expected.drive.mountPoint) << what;
      EXPECT_EQ(answer.drive.pinned, expected.drive.pinned) << what;
      EXPECT_EQ(answer.drive.mounted, expected.drive.mounted) << what;
      EXPECT_EQ(answer.figures.blockSize, expected.figures.blockSize) << what;
      EXPECT_EQ(answer.figures.totalBlocks, expected.figures.totalBlocks) << what;
      EXPECT_EQ(answer.figures.freeBlocks, expected.figures.freeBlocks) << what;
      EXPECT_EQ(answer.figures.totalInodes, expected.figures.totalInodes) << what;
      EXPECT_EQ(answer.readOnly, expected.readOnly) << what;
      EXPECT_EQ(answer.identity, expected.identity) << what;
      EXPECT_EQ(answer.figures.sizeBlocks, expected.figures.sizeBlocks) << what;
      if (answer.Measured()) {
        EXPECT_EQ(answer.drive.device, expected.drive.device) << what;
      }
    }
  }
}

// A pin that knows its volume: the pinned point shows that volume, or another one (both ways say so, and give no
// figures); a pin from before pins knew their volume is taken by its mount point alone.
TEST(PinnedPoints, APinnedPointThatShowsAnotherVolumeIsNotTheLettersVolume) {
  const ModelMount own{7, 1, "/mnt/e", "ext4", kExt4};    // file system id 0x1001
  const ModelMount other{7, 2, "/mnt/e", "ext4", kExt4};  // 0x1002, a folder of another disk bound there
  struct Case {
    const char* what;
    ModelMount mount;
    std::optional<VolumeIdentity> pinned;
    VolumeState expected;
  };
  const std::vector<Case> cases = {
      {"its own volume", own, VolumeIdentity{0x1001}, VolumeState::Measured},
      {"another volume", other, VolumeIdentity{0x1001}, VolumeState::OtherVolume},
      {"another volume, a pin by mount point alone", other, std::nullopt, VolumeState::Measured},
      {"a volume behind a network mount", own, VolumeIdentity{0x1002}, VolumeState::OtherVolume},
  };
  for (const Case& c : cases) {
    World world;
    if (std::string(c.what).find("network") != std::string::npos) world.mounts.push_back({0, 43, "/mnt", "nfs4", kNfs});
    world.mounts.push_back(c.mount);
    const StatFunction stat = [&world](const std::string& path) { return world.Stat(path); };
    const LetterPin pins[] = {{'E', "/mnt/e", c.pinned}};
    const std::uint8_t batch[] = {5};
    LinuxVolumes withTable(world.Table(), "/", stat, 1000ms);
    withTable.TakePins(pins);
    withTable.MeasureDrives(batch);
    LinuxVolumes withoutTable([&world] { return world.Table(); }, "/", stat, stat, 1000ms, MeasurementLocks(),
                              [&world](const std::string& path) { return world.Walk(path); });
    withoutTable.TakePins(pins);
    withoutTable.MeasureDrives(batch);
    for (LinuxVolumes* volumes : {&withTable, &withoutTable}) {
      const VolumeAnswer e = volumes->Answer(5);
      EXPECT_EQ(e.state, c.expected) << c.what;
      EXPECT_EQ(e.figures.totalBlocks == 0, c.expected != VolumeState::Measured) << c.what;
      EXPECT_TRUE(e.drive.mounted) << c.what;
    }
  }
}

// Any letter that no pin holds, or the current folder's drive, needs the table; so does a walk that could not
// look (no permission on the way), which the table's own answer then decides.
TEST(PinnedPoints, AnUnpinnedLetterOrAWalkThatCouldNotLookReadsTheTable) {
  World world;
  world.mounts.push_back({7, 1, "/mnt/e", "ext4", kExt4});
  world.mounts.push_back({7, 2, "/mnt/g", "ext4", kExt4});
  const LetterPin pins[] = {{'E', "/mnt/e"}};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> batch;
    bool walkAnswers;
    int reads;
  };
  const std::vector<Case> cases = {
      {"C: and the pinned E:", {3, 5}, true, 0},
      {"the pinned E: alone", {5}, true, 0},
      {"A:, B: and past Z, which name nothing", {1, 2, 5, 27}, true, 0},
      {"an unpinned D:", {3, 4, 5}, true, 1},
      {"the current folder's drive", {0, 5}, true, 1},
      {"a walk that could not look", {3, 5}, false, 1},
  };
  for (const Case& c : cases) {
    int reads = 0;
    int walks = 0;
    const StatFunction stat = [&world](const std::string& path) { return world.Stat(path); };
    LinuxVolumes volumes([&] { ++reads; return world.Table(); }, "/", stat, stat, 1000ms, MeasurementLocks(),
                         [&](const std::string& path) {
                           ++walks;
                           return c.walkAnswers ? world.Walk(path) : PathWalk{};
                         });
    volumes.TakePins(pins);
    volumes.MeasureDrives(c.batch);
    EXPECT_EQ(reads, c.reads) << c.what;
    const VolumeAnswer e = volumes.Answer(5);
    EXPECT_EQ(e.state, VolumeState::Measured) << c.what;
    EXPECT_EQ(e.figures.totalBlocks, 1000u + 1 - 400 + 300 + 1) << c.what;
    EXPECT_EQ(reads, c.reads) << "the batch's answer serves the letter; " << c.what;
    EXPECT_LE(walks, 1) << c.what;
  }
}

// Every pin knows its volume, also where the file system gives no id (FUSE): saved while its volume is mounted,
// the pin is then shown what is at its point later, with the table and without. A FUSE volume's device changes
// with every mount; its type and source stay. Two FUSE volumes of one type with one fixed source share them.
TEST(PinnedPoints, APinKnowsItsVolumeByItsIdOrByItsTypeAndSource) {
  const ModelMount disk{7, 1, "/mnt/e", "ext4", kExt4, false, "/dev/vdb1", 0xD15C};
  const ModelMount sshfs{0, 40, "/mnt/e", "fuse.sshfs", kFuse, false, "alice@nas:/srv", 0};
  const ModelMount otherDisk{7, 2, "/mnt/e", "ext4", kExt4, false, "/dev/vdc1", 0xD15D};
  const ModelMount otherFuse{0, 41, "/mnt/e", "fuse.sshfs", kFuse, false, "bob@nas:/srv", 0};
  ModelMount diskAgain = disk;
  diskAgain.minor = 3;  // another device number, the same file system
  ModelMount sshfsAgain = sshfs;
  sshfsAgain.minor = 47;
  struct Case {
    const char* what;
    ModelMount pinned;
    std::optional<ModelMount> later;
    VolumeState expected;
  };
  const std::vector<Case> cases = {
      {"ext4, remounted", disk, diskAgain, VolumeState::Measured},
      {"ext4, a bind of another disk", disk, otherDisk, VolumeState::OtherVolume},
      {"ext4, a FUSE volume", disk, otherFuse, VolumeState::OtherVolume},
      {"ext4, nothing", disk, std::nullopt, VolumeState::NotMounted},
      {"FUSE, remounted", sshfs, sshfsAgain, VolumeState::Measured},
      {"FUSE, a bind of another disk", sshfs, otherDisk, VolumeState::OtherVolume},
      {"FUSE, another FUSE volume", sshfs, otherFuse, VolumeState::OtherVolume},
      {"FUSE, nothing", sshfs, std::nullopt, VolumeState::NotMounted},
      {"FUSE, another volume of its type and source", sshfs, ModelMount{sshfsAgain}, VolumeState::Measured},
  };
  const std::string slots[] = {"E50", "-00"};
  for (const Case& c : cases) {
    World then;
    then.mounts.push_back(c.pinned);
    const StatFunction statThen = [&then](const std::string& path) { return then.Stat(path); };
    LinuxVolumes saving(then.Table(), "/", statThen, 1000ms);
    const LetterPin asSaved[] = {{'E', "/mnt/e"}};
    saving.TakePins(asSaved);
    const std::vector<LetterPin> pins = PinsToSave(saving, slots, {});
    ASSERT_EQ(pins.size(), 1u) << c.what;
    ASSERT_TRUE(pins[0].volume && pins[0].volume->Known()) << c.what;
    const std::vector<LetterPin> stored = DecodePins(EncodePins(pins));
    ASSERT_EQ(stored.size(), 1u) << c.what;
    EXPECT_EQ(stored[0].volume, pins[0].volume) << "kept in the pins' room; " << c.what;

    World later;
    if (c.later) later.mounts.push_back(*c.later);
    const StatFunction stat = [&later](const std::string& path) { return later.Stat(path); };
    const std::uint8_t batch[] = {5};
    LinuxVolumes withTable(later.Table(), "/", stat, 1000ms);
    int reads = 0;
    LinuxVolumes withoutTable([&] { ++reads; return later.Table(); }, "/", stat, stat, 1000ms, MeasurementLocks(),
                              [&later](const std::string& path) { return later.Look(path); });
    for (LinuxVolumes* volumes : {&withTable, &withoutTable}) {
      volumes->TakePins(stored);
      volumes->MeasureDrives(batch);
      const VolumeAnswer e = volumes->Answer(5);
      EXPECT_EQ(e.state, c.expected) << c.what;
      EXPECT_EQ(e.figures.totalBlocks == 0, c.expected != VolumeState::Measured) << c.what;
    }
    // Only the table names a type and source, and tells FUSE types apart.
    const bool tableNeeded = pins[0].volume->fileSystemId == 0 || (c.later && c.later->magic == kFuse);
    EXPECT_EQ(reads, tableNeeded ? 1 : 0) << c.what;
  }
}

}  // namespace
}  // namespace brim::linuxpc
