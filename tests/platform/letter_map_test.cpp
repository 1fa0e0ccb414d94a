// Letters that keep their volume: the letter rule over given mount tables and pins, and the Linux drive service
// once it has taken the pins (a pinned letter that is away names no volume but keeps its mount point).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/volumes/LinuxVolumes.h"
#include "platform/linux/volumes/MountTable.h"

namespace brim::linuxpc {
namespace {

std::uint8_t FreeNumber(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }

// A mountinfo line of a mount of device 7:minor (a loop device) at point.
std::string Line(int id, int minor, const std::string& point, const std::string& type = "ext4") {
  return std::to_string(id) + " 1 7:" + std::to_string(minor) + " / " + point + " rw,relatime - " + type +
         " /dev/loop" + std::to_string(minor) + " rw\n";
}

const std::string kRoot = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";

// The letters as "C=/ D=/mnt/d E=(/mnt/e)": a pinned letter marked with a star, a letter that is away in brackets.
std::string Letters(std::span<const Volume> volumes) {
  std::string text;
  for (const Volume& volume : volumes) {
    if (!text.empty()) text += ' ';
    text += std::string(1, volume.drive.letter) + (volume.drive.pinned ? "*=" : "=") +
            (volume.drive.mounted ? volume.drive.mountPoint : "(" + volume.drive.mountPoint + ")");
  }
  return text;
}

std::string Assigned(const std::string& table, const std::vector<LetterPin>& pins) {
  const std::vector<Mount> mounts = ParseMountInfo(table);
  return Letters(AssignLetters(mounts, pins));
}

// Three volumes mounted D, E, F in table order; E saved with a flag value, so pinned to /mnt/e.
TEST(LetterPins, ThePinnedLetterKeepsItsVolumeWhateverTheTableDoes) {
  const std::string d = Line(2, 0, "/mnt/d"), e = Line(3, 1, "/mnt/e"), f = Line(4, 2, "/mnt/f");
  const std::vector<LetterPin> pinE = {{.letter = 'E', .mountPoint = "/mnt/e"}};
  struct Case {
    const char* what;
    std::string table;
    std::vector<LetterPin> pins;
    const char* letters;
  };
  const std::vector<Case> cases = {
      {"all mounted, as when E was saved", kRoot + d + e + f, pinE, "C=/ D=/mnt/d E*=/mnt/e F=/mnt/f"},
      {"an earlier volume unmounted", kRoot + e + f, pinE, "C=/ D=/mnt/f E*=/mnt/e"},
      {"its own volume unmounted", kRoot + d + f, pinE, "C=/ D=/mnt/d E*=(/mnt/e) F=/mnt/f"},
      {"all mounted again in the other order", kRoot + f + e + d, pinE, "C=/ D=/mnt/f E*=/mnt/e F=/mnt/d"},
      {"a file without pins: today's letters", kRoot + f + e + d, {}, "C=/ D=/mnt/f E=/mnt/e F=/mnt/d"},
      {"a file without pins, one unmounted", kRoot + e + f, {}, "C=/ D=/mnt/e E=/mnt/f"},
      {"nothing but the root mounted", kRoot, pinE, "C=/ E*=(/mnt/e)"},
      {"two pins, one away", kRoot + d + f, {{'E', "/mnt/e"}, {'D', "/mnt/f"}},
       "C=/ D*=/mnt/f E*=(/mnt/e) F=/mnt/d"},
      {"a pin far down the alphabet", kRoot + d + e + f, {{'Z', "/mnt/d"}}, "C=/ D=/mnt/e E=/mnt/f Z*=/mnt/d"},
      {"a bind mount of the pinned volume shares its letter", kRoot + Line(2, 1, "/srv/bind") + e + f, pinE,
       "C=/ D=/mnt/f E*=/mnt/e"},
      {"a disk mounted over the pinned point: what is visible there", kRoot + e + Line(5, 7, "/mnt/e") + f, pinE,
       "C=/ D=/mnt/f E*=/mnt/e"},
      {"a tmpfs over the pinned point: not mounted", kRoot + e + "5 3 0:40 / /mnt/e rw - tmpfs tmpfs rw\n" + f, pinE,
       "C=/ D=/mnt/f E*=(/mnt/e)"},
      {"the pinned point holds the root's own device: not mounted",
       kRoot + "5 1 8:1 /srv /mnt/e rw - ext4 /dev/sda1 rw\n" + f, pinE, "C=/ D=/mnt/f E*=(/mnt/e)"},
      {"a pinned point with a blank, as the table escapes it", kRoot + d + Line(3, 1, "/mnt/my\\040disk"),
       {{'E', "/mnt/my disk"}}, "C=/ D=/mnt/d E*=/mnt/my disk"},
  };
  for (const Case& c : cases) EXPECT_EQ(Assigned(c.table, c.pins), c.letters) << c.what;
}

// Pins that the map cannot honour are passed over as if they were not there; the first of a letter or of a mount
// point counts.
TEST(LetterPins, PinsThatAreNotSoundAreIgnored) {
  const std::string table = kRoot + Line(2, 0, "/mnt/d") + Line(3, 1, "/mnt/e") + Line(4, 2, "/mnt/f");
  const char* today = "C=/ D=/mnt/d E=/mnt/e F=/mnt/f";
  struct Case {
    const char* what;
    std::vector<LetterPin> pins;
    const char* letters;
  };
  const std::vector<Case> cases = {
      {"C: is always /", {{.letter = 'C', .mountPoint = "/mnt/e"}}, today},
      {"A: and B: name no volume",
       {{.letter = 'A', .mountPoint = "/mnt/e"}, {.letter = 'B', .mountPoint = "/mnt/f"}},
       today},
      {"not a letter", {{.letter = 'e', .mountPoint = "/mnt/e"}, {.letter = '[', .mountPoint = "/mnt/e"}}, today},
      {"a relative mount point", {{.letter = 'E', .mountPoint = "mnt/e"}}, today},
      {"the root", {{.letter = 'E', .mountPoint = "/"}}, today},
      {"an empty mount point", {{.letter = 'E', .mountPoint = ""}}, today},
      {"the second pin of a letter",
       {{.letter = 'E', .mountPoint = "/mnt/f"}, {.letter = 'E', .mountPoint = "/mnt/d"}},
       "C=/ D=/mnt/d E*=/mnt/f F=/mnt/e"},
      {"the second pin of a mount point",
       {{.letter = 'E', .mountPoint = "/mnt/f"}, {.letter = 'G', .mountPoint = "/mnt/f"}},
       "C=/ D=/mnt/d E*=/mnt/f F=/mnt/e"},
  };
  for (const Case& c : cases) EXPECT_EQ(Assigned(table, c.pins), c.letters) << c.what;
}

// No letter past Z, and the pinned letters are skipped when the others are given.
TEST(LetterPins, OtherVolumesTakeTheLettersThatNoPinHolds) {
  std::string table = kRoot;
  for (int disk = 0; disk < 30; ++disk) table += Line(disk + 2, disk, "/disk" + std::to_string(disk));
  const std::vector<Mount> mounts = ParseMountInfo(table);
  const std::vector<Volume> volumes = AssignLetters(
      mounts, std::vector<LetterPin>{{.letter = 'D', .mountPoint = "/disk29"}, {.letter = 'F', .mountPoint = "/gone"}});
  ASSERT_EQ(volumes.size(), 24u);  // C to Z
  EXPECT_EQ(Letters(std::span(volumes).first(5)), "C=/ D*=/disk29 E=/disk0 F*=(/gone) G=/disk1");
  EXPECT_EQ(volumes.back().drive.letter, 'Z');
  EXPECT_EQ(volumes.back().drive.mountPoint, "/disk20");
}

TEST(LetterPins, KernelViewsGetNoLetterAndDataCarryingFuseTypesDo) {
  for (const char* view : {"erofs", "nfsd", "apparmorfs", "resctrl", "binder", "rpc_pipefs", "tracefs", "pstore",
                           "squashfs", "fuse.lxcfs", "fuse.portal", "fuse.gvfsd-fuse"})
    EXPECT_TRUE(IsVirtualFileSystem(view)) << view;
  for (const char* data : {"fuse", "fuse.sshfs", "virtiofs", "vboxsf", "ext4", "nfs4", "cifs", "btrfs"})
    EXPECT_FALSE(IsVirtualFileSystem(data)) << data;
}

// The mount point the map gives a letter, without asking its volume; empty for none.
std::string MapPointOf(LinuxVolumes& volumes, char letter) {
  for (const DriveDescription& drive : volumes.DriveMap())
    if (drive.letter == letter) return drive.mountPoint;
  return {};
}

// The drive service takes the pins before any letter is used, and gives the map again with them.
TEST(LetterPins, TheDriveServiceNamesAPinnedLetterThatIsAwayButMeasuresNothingThere) {
  const std::string table = kRoot + Line(2, 0, "/mnt/d") + Line(4, 2, "/mnt/f");
  std::vector<std::string> asked;
  const StatFunction stat = [&asked](const std::string& mountPoint) -> std::optional<VolumeStat> {
    asked.push_back(mountPoint);
    return VolumeStat{.fragmentSize = 4096,
                      .blocks = 100,
                      .freeBlocks = 50,
                      .availableBlocks = 50,
                      .major = 7,
                      .minor = mountPoint == "/mnt/d" ? 0u : 2u,
                      .mountId = -1};
  };
  LinuxVolumes volumes(table, "/mnt/e/work", stat);
  const LetterPin pins[] = {{.letter = 'E', .mountPoint = "/mnt/e"}};
  volumes.TakePins(pins);

  const VolumeAnswer away = volumes.Answer(FreeNumber('E'));
  EXPECT_FALSE(away.drive.mounted);
  EXPECT_EQ(away.state, VolumeState::NotMounted);
  EXPECT_EQ(away.figures.totalBlocks, 0u);
  EXPECT_EQ(away.drive.mountPoint, "/mnt/e");
  EXPECT_EQ(volumes.Answer(FreeNumber('G')).state, VolumeState::NoVolume);
  EXPECT_EQ(volumes.Answer(FreeNumber('G')).drive.mountPoint, "");
  EXPECT_EQ(MapPointOf(volumes, 'F'), "/mnt/f");

  // Not a drive that can be made current: the current directory below its mount point lies on C.
  EXPECT_EQ(volumes.CurrentDrive(), 'C' - 'A');
  volumes.SelectDrive('E' - 'A');
  EXPECT_EQ(volumes.CurrentDrive(), 'C' - 'A');

  const std::uint8_t batch[] = {FreeNumber('D'), FreeNumber('E'), FreeNumber('F')};
  volumes.MeasureDrives(batch);
  EXPECT_EQ(asked, (std::vector<std::string>{"/mnt/d", "/mnt/f"})) << "nothing is asked at the away mount point";

  const std::vector<DriveDescription> map = volumes.DriveMap();
  ASSERT_EQ(map.size(), 4u);
  EXPECT_EQ(map[2].letter, 'E');
  EXPECT_EQ(map[2].mountPoint, "/mnt/e");
  EXPECT_TRUE(map[2].pinned);
  EXPECT_FALSE(map[2].mounted);
  for (const std::size_t other : {0u, 1u, 3u}) {
    EXPECT_FALSE(map[other].pinned) << map[other].letter;
    EXPECT_TRUE(map[other].mounted) << map[other].letter;
  }

  // Without pins again, the table's order alone.
  volumes.TakePins({});
  EXPECT_EQ(MapPointOf(volumes, 'E'), "/mnt/f");
  EXPECT_EQ(volumes.DriveMap().size(), 3u);
}

TEST(LetterPins, APinnedLetterThatIsMountedIsMarkedAndMeasured) {
  const std::string table = kRoot + Line(2, 0, "/mnt/d") + Line(3, 1, "/mnt/e");
  LinuxVolumes volumes(table, "/mnt/d/x", [](const std::string&) -> std::optional<VolumeStat> {
    return VolumeStat{.fragmentSize = 4096,
                      .blocks = 100,
                      .freeBlocks = 50,
                      .availableBlocks = 50,
                      .major = 7,
                      .minor = 0,
                      .mountId = -1};
  });
  const LetterPin pins[] = {{.letter = 'E', .mountPoint = "/mnt/d"}};
  volumes.TakePins(pins);
  EXPECT_EQ(volumes.CurrentDrive(), 'E' - 'A');
  const VolumeAnswer e = volumes.Answer(FreeNumber('E'));
  EXPECT_TRUE(e.drive.mounted);
  EXPECT_EQ(e.state, VolumeState::Measured);
  const std::vector<DriveDescription> map = volumes.DriveMap();
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[1].mountPoint, "/mnt/e");  // D: the next volume in table order
  EXPECT_FALSE(map[1].pinned);
  EXPECT_EQ(map[2].mountPoint, "/mnt/d");
  EXPECT_TRUE(map[2].pinned);
  EXPECT_TRUE(map[2].mounted);
}

}  // namespace
}  // namespace brim::linuxpc

namespace brim::linuxpc {
namespace {

// A reader that takes points is given the pins' points and the current folder, and is asked again when pins come
// for other points after the table was read; a reader of the whole table is asked once.
TEST(LetterPins, TheTableCutDownToOtherPointsIsReadAgainForNewPins) {
  const std::string table = kRoot + Line(2, 0, "/mnt/d") + Line(3, 1, "/mnt/e");
  std::vector<std::vector<std::string>> asked;
  LinuxVolumes volumes(
      [&](std::span<const std::string> points) {
        asked.emplace_back(points.begin(), points.end());
        return table;
      },
      "/mnt/d/work", [](const std::string&) { return std::nullopt; }, StatVolume, LinuxVolumes::kAnswerTime,
      MeasurementLocks());
  const LetterPin pinE[] = {{.letter = 'E', .mountPoint = "/mnt/d"}};
  volumes.TakePins(pinE);
  EXPECT_EQ(MapPointOf(volumes, 'E'), "/mnt/d");
  const LetterPin pinF[] = {{.letter = 'F', .mountPoint = "/mnt/d"}};
  volumes.TakePins(pinF);  // the same point: the table holds it
  const LetterPin pinG[] = {{.letter = 'G', .mountPoint = "/mnt/e"}};
  volumes.TakePins(pinG);
  EXPECT_EQ(MapPointOf(volumes, 'G'), "/mnt/e");
  EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"/mnt/d", "/mnt/d/work"}, {"/mnt/e", "/mnt/d/work"}}));

  int wholeReads = 0;
  LinuxVolumes whole([&] { ++wholeReads; return table; }, "/", [](const std::string&) { return std::nullopt; },
                     StatVolume, LinuxVolumes::kAnswerTime, MeasurementLocks());
  EXPECT_EQ(MapPointOf(whole, 'D'), "/mnt/d");
  whole.TakePins(pinG);
  EXPECT_EQ(MapPointOf(whole, 'G'), "/mnt/e");
  EXPECT_EQ(wholeReads, 1);
}

}  // namespace
}  // namespace brim::linuxpc
