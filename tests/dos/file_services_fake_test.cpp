// The file services' own rules, on the in-memory files: what reaches the system and what does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/FileServices.h"
#include "platform/fake/FakeMachine.h"

namespace brim {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class FileServicesFakeTest : public ::testing::Test {
 protected:
  // Names of both 64 and 65 characters exist, so when the longer one is refused the cause is its
  // length and not a missing file.
  FileServicesFakeTest() {
    files.entries["DATA.BIN"].bytes = Bytes("ABCDE");
    files.entries[std::string(64, 'N')].bytes = Bytes("x");
    files.entries[std::string(65, 'N')].bytes = Bytes("x");
    files.entries[".HIDDEN"] = {.bytes = Bytes("h"), .directory = false, .hidden = true, .readOnly = false};
    files.entries["SUBDIR"] = {.bytes = {}, .directory = true, .hidden = false, .readOnly = false};
  }
  fake::FakeFiles files;
  FileServices services{files};
};

TEST_F(FileServicesFakeTest, HandleZeroNeverReachesTheSystem) {
  // Set back to 0 before each call, so each -1 seen below was written by that call and not left by
  // the one before.
  ErrorFlag error = 0;
  std::string buffer = "abc";
  services.FileSeek(0, 44486, error);
  EXPECT_EQ(error, -1);
  error = 0;
  services.FileRead(0, buffer, error);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(buffer, "abc");
  error = 0;
  services.FileWrite(0, buffer, error);
  EXPECT_EQ(error, -1);
  error = 0;
  services.FileClose(0, error);
  EXPECT_EQ(error, -1);
  EXPECT_TRUE(files.calls.empty());
}

TEST_F(FileServicesFakeTest, NamesOutsideOneToSixtyFourCharactersAreRefusedWithoutASystemCall) {
  EXPECT_EQ(services.FileOpen(""), 0);
  EXPECT_EQ(services.FileOpen(std::string(65, 'N')), 0);
  EXPECT_EQ(services.FileExists(""), 0);
  EXPECT_EQ(services.FileExists(std::string(65, 'N')), 0);
  EXPECT_TRUE(files.calls.empty());

  // 64 is the last accepted length. The two calls counted afterwards are one for each use of the
  // accepted name.
  EXPECT_NE(services.FileOpen(std::string(64, 'N')), 0);
  EXPECT_EQ(services.FileExists(std::string(64, 'N')), -1);
  EXPECT_EQ(files.calls.size(), 2u);
}

TEST_F(FileServicesFakeTest, FileExistsFindsHiddenFilesButNotDirectories) {
  struct Case {
    std::string spec;
    std::int16_t expected;
  };
  // Wildcards follow the same rule as plain names: D?TA.* matches the file DATA.BIN, while SUB*
  // matches only the directory SUBDIR and so finds nothing.
  const std::vector<Case> cases = {
      {"DATA.BIN", -1}, {".HIDDEN", -1}, {"SUBDIR", 0}, {"NOPE", 0}, {"D?TA.*", -1}, {"SUB*", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(services.FileExists(c.spec), c.expected) << c.spec;
}

TEST_F(FileServicesFakeTest, EmptyBuffersTransferNothing) {
  const Handle handle = services.FileOpen("DATA.BIN");
  ASSERT_NE(handle, 0);
  // Drops the record of the open, so the final check sees only what the read and the write caused.
  files.calls.clear();
  ErrorFlag error = 0;
  std::string empty;
  services.FileRead(handle, empty, error);
  EXPECT_EQ(error, -1);
  EXPECT_TRUE(empty.empty());
  error = 0;
  services.FileWrite(handle, empty, error);
  EXPECT_EQ(error, -1);
  EXPECT_TRUE(files.calls.empty());
}

TEST_F(FileServicesFakeTest, AShortReadKeepsTheRestOfTheBufferAndSucceeds) {
  const Handle handle = services.FileOpen("DATA.BIN");
  // Starts at -1 so that the 0 expected next shows that a successful call clears the flag.
  ErrorFlag error = -1;
  services.FileSeek(handle, 3, error);
  EXPECT_EQ(error, 0);
  // From position 3 of ABCDE only D and E are left, two bytes for a buffer of three: they replace
  // x and y, z stays, and the length does not change.
  std::string buffer = "xyz";
  error = -1;
  services.FileRead(handle, buffer, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(buffer, "DEz");
}

TEST_F(FileServicesFakeTest, TheSystemsFailuresComeBackAsMinusOne) {
  // Only the first write is to fail; the second succeeds on the same handle. The close reports a
  // failure too, yet the seek after it shows that the handle is gone all the same.
  files.failWriteNumber = 1;
  files.closeFault = {.fault = FileFault::Failed, .detail = ""};
  const Handle handle = services.FileOpen("DATA.BIN");
  ErrorFlag error = 0;
  services.FileWrite(handle, "123", error);
  EXPECT_EQ(error, -1);
  services.FileWrite(handle, "123", error);
  EXPECT_EQ(error, 0);
  services.FileClose(handle, error);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(files.entries["DATA.BIN"].bytes, Bytes("ABCDE"));

  error = 0;
  services.FileSeek(handle, 0, error);  // the handle is closed now
  EXPECT_EQ(error, -1);
}

}  // namespace
}  // namespace brim
