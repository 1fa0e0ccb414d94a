/*
 * Runs the drive services against an in-memory set of drives and checks the two questions they
 * answer: whether a text names a known drive, and how many bytes that drive holds in total and
 * free. A new fixture for each test sets up the drives and the current one; a test may then change
 * them through drives, and services answers from the changed state. Drive numbers count from zero
 * at A, so 2 is C and 3 is D.
 */
#include "dos/DriveServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/FakeMachine.h"

namespace brim {
namespace {

constexpr std::uint64_t kMiB = 1024ull * 1024;
constexpr std::uint64_t kTiB = kMiB * kMiB;

// Drives A, C (current) and D; D is a 4 TiB volume, C the old-style 32 MiB one.
class DriveServicesTest : public ::testing::Test {
 protected:
  DriveServicesTest() {
    drives.AddDrive('A', 1'474'560, 1'000'000);
    // Blocks of 2048 bytes: 16384 free of 65535.
    drives.AddDrive('C', 0, 0);
    // Total is 2048 * 65535 = 134215680 bytes, free is 2048 * 16384 = 33554432, the 32 MiB the
    // cases expect.
    drives.drives['C'].figures = VolumeFigures{.blockSize = 4 * 512, .totalBlocks = 65535, .freeBlocks = 16384};
    // Blocks of 4096 bytes, 2^30 of them: no 16- or 32-bit product holds it.
    drives.AddDrive('D', 0, 0);
    drives.drives['D'].figures =
        VolumeFigures{.blockSize = 8 * 512, .totalBlocks = 1ull << 30, .freeBlocks = 1ull << 29};
    drives.current = 2;
  }
  fake::FakeDrives drives;
  // Must stay declared after drives, because members are built in declaration order and this one
  // is built from it.
  DriveServices services{drives};
};

TEST_F(DriveServicesTest, DriveIsValidAcceptsExactlyTheKnownLettersAndKeepsTheCurrentDrive) {
  struct Case {
    std::string text;
    std::int16_t expected;
  };
  const std::vector<Case> cases = {
      {"A", -1}, {"a", -1}, {"C", -1}, {"C:", -1}, {"c:", -1}, {"D", -1}, {"d", -1},
      {"B", 0},  {"E", 0},  {"Z", 0},  {"z", 0},
      {"[", 0},   // the code after Z: one past the last drive number
      {"@", 0},   // 64 - 65 wraps to 255
      {"1", 0},   // below the letters
      {"\xe1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(services.DriveIsValid(c.text), c.expected) << c.text;
    // Checked after each text, since a switch of drives that a later case undoes would otherwise
    // go unnoticed.
    EXPECT_EQ(drives.current, 2) << "current drive after " << c.text;
  }
}

TEST_F(DriveServicesTest, TheCurrentDriveStaysWhenAnotherIsCurrent) {
  drives.current = 0;
  EXPECT_EQ(services.DriveIsValid("D"), -1);
  EXPECT_EQ(services.DriveIsValid("B"), 0);
  EXPECT_EQ(drives.current, 0);
}

TEST_F(DriveServicesTest, TheAnswerOfATextIsItsDrivesWithItsBytesInFull) {
  struct Case {
    std::string text;
    std::int64_t total;
    std::int64_t free;
  };
  const std::vector<Case> cases = {
      {"C", 4 * 512 * 65535ll, static_cast<std::int64_t>(32 * kMiB)},
      {"c:", 4 * 512 * 65535ll, static_cast<std::int64_t>(32 * kMiB)},
      {"", 4 * 512 * 65535ll, static_cast<std::int64_t>(32 * kMiB)},   // the default drive
      {"@", 4 * 512 * 65535ll, static_cast<std::int64_t>(32 * kMiB)},  // code 64 is the default drive too
      {"D", static_cast<std::int64_t>(4 * kTiB), static_cast<std::int64_t>(2 * kTiB)},
      {"A", 1'474'560, 1'000'000},
      {"B", 0, 0},  // no such drive
      {"1", 0, 0},
  };
  for (const Case& c : cases) {
    const VolumeAnswer answer = services.Answer(c.text);
    EXPECT_EQ(answer.figures.TotalBytes(), c.total) << c.text;
    EXPECT_EQ(answer.figures.FreeBytes(), c.free) << c.text;
  }
}

TEST_F(DriveServicesTest, TheDefaultDriveFollowsTheCurrentDrive) {
  drives.current = 3;
  EXPECT_EQ(services.Answer("").drive.letter, 'D');
  EXPECT_EQ(services.Answer("").figures.TotalBytes(), services.Answer("D").figures.TotalBytes());
  EXPECT_EQ(services.Answer("").figures.FreeBytes(), services.Answer("D").figures.FreeBytes());
}

TEST_F(DriveServicesTest, AProductBeyondSixtyFourBitsIsHeldAtTheLargestCount) {
  drives.AddDrive('E', 0, 0);
  // The total would be 2^60 * 2^10 = 2^70, past the signed 64-bit limit of 2^63 - 1, so it is held
  // there; free is 2^60 * 1 and fits, which shows that each figure is limited separately.
  drives.drives['E'].figures = VolumeFigures{.blockSize = 1ull << 60, .totalBlocks = 1ull << 10, .freeBlocks = 1};
  EXPECT_EQ(services.Answer("E").figures.TotalBytes(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(services.Answer("E").figures.FreeBytes(), std::int64_t{1} << 60);
}

}  // namespace
}  // namespace brim
