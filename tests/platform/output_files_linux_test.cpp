// The Linux output files (--output) on real files: the path's folder found as the path names it, the file saved
// whole with mode 0644 through a link-free replace, and a path that names no file said as the system says it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/linux/files/LinuxOutputFiles.h"
#include "tests/support/TempFolder.h"

namespace brim {
namespace {

namespace fs = std::filesystem;

using testing::FileBytes;

TEST(LinuxOutputFiles, SavesTheWholeFileInThePathsFolder) {
  testing::TempFolder folder("brim-output");
  const fs::path target = folder.path / "textfile" / "brimwarn.prom";
  fs::create_directory(folder.path / "textfile");
  // A link under the name is replaced, never written through.
  std::ofstream(folder.path / "elsewhere") << "kept";
  fs::create_symlink(folder.path / "elsewhere", target);
  // Whatever the umask, node_exporter may read it.
  const mode_t umask = ::umask(077);
  linuxpc::LinuxOutputFiles outputs;
  const FileStatus saved = outputs.SaveWhole(target.string(), "brimwarn_up 1\n");
  ::umask(umask);
  EXPECT_EQ(saved.fault, FileFault::None) << saved.detail;
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(FileBytes(target), "brimwarn_up 1\n");
  EXPECT_EQ(FileBytes(folder.path / "elsewhere"), "kept");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path / "textfile"), fs::directory_iterator{}), 1);
}

TEST(LinuxOutputFiles, APathThatNamesNoFileSaysWhy) {
  testing::TempFolder folder("brim-output");
  struct Case {
    std::string path;
    const char* detail;
  };
  for (const Case& c :
       {Case{(folder.path / "missing" / "x.prom").string(), "No such file or directory"},
        Case{(folder.path).string() + "/", "Is a directory"}, Case{(folder.path / "..").string(), "Is a directory"}}) {
    linuxpc::LinuxOutputFiles outputs;
    const FileStatus saved = outputs.SaveWhole(c.path, "x");
    EXPECT_FALSE(saved.Done()) << c.path;
    EXPECT_EQ(saved.detail, c.detail) << c.path;
  }
}

}  // namespace
}  // namespace brim
