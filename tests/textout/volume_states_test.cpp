// The one table of volume states, read back through every output that names a state: a drive in each state under
// /N, /? and its JSON, and --prometheus; and the README and manual page, which list every state.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/SettingsRecord.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/WholeRun.h"
#include "textout/VolumeStates.h"

namespace brim {
namespace {

using testing::InstallExe;
using testing::PaddedRecord;
using testing::WholeRun;


struct Outcome {
  int status = -1;
  std::string output;
};

// D in the state of the row (measured: half full), at /mnt/d unless it names no volume; the list watches D at 90.
Outcome RunWithD(const VolumeStateRow& row, const char* tail) {
  WholeRun run(tail);
  run.machine.console.person = false;
  if (row.state == VolumeState::Measured) {
    run.machine.drives.AddDrive('D', 1000, 500);
  } else if (row.state != VolumeState::NoVolume) {
    run.machine.drives.AddUnansweredDrive('D', row.state);
  }
  if (row.state == VolumeState::NotMounted) {
    run.machine.drives.drives['D'].drive.pinned = true;
    run.machine.drives.drives['D'].drive.mounted = false;
  }
  if (run.machine.drives.drives.count('D')) run.machine.drives.drives['D'].drive.mountPoint = "/mnt/d";
  InstallExe(run.machine, PaddedRecord("D90"));
  const int status = run.Run().value_or(-1);
  return {status, run.machine.console.output};
}

TEST(VolumeStates, EveryOutputNamesEachStateAsTheTableSays) {
  for (const VolumeStateRow& row : kVolumeStates) {
    const std::string name(row.name);
    const bool measured = row.state == VolumeState::Measured;
    const bool volume = row.state != VolumeState::NoVolume;
    {
      const Outcome run = RunWithD(row, "/N");
      const std::string& line = run.output;
      if (!measured) {
        EXPECT_EQ(line.substr(0, line.find(" |")), std::string("BRIMWARN UNKNOWN - D:") +
                                                       (volume ? " (/mnt/d) " : " ") + std::string(row.pluginText) +
                                                       (line.find(" |") == std::string::npos ? "\n" : ""))
            << name;
      }
      EXPECT_EQ(run.status, ExitCode(measured ? ExitStatus::PluginOk : row.exitStatus)) << name;
    }
    if (volume) {
      const std::string text = RunWithD(row, "/?").output;
      const std::string dRow = text.substr(text.find("  D:"), text.find('\n', text.find("  D:")) - text.find("  D:"));
      EXPECT_NE(dRow.find(measured ? std::string(" total ") : " " + std::string(row.mapText)), std::string::npos)
          << name << ": " << dRow;
      const std::string json = RunWithD(row, "/? --json").output;
      EXPECT_NE(json.find("{\"letter\":\"D\""), std::string::npos) << name;
      EXPECT_NE(json.find("\"state\":\"" + name + "\""), std::string::npos) << name;
    }
    EXPECT_NE(RunWithD(row, "--prometheus").output.find("state=\"" + name + "\"} 1\n"), std::string::npos) << name;
  }
}

std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The README's table of states and the manual page's VOLUME STATES hold a row for every state of the table, with
// what the drive map and /N say of it.
TEST(VolumeStates, TheDocsListEveryState) {
  const std::string readme = FileText(std::string(BRIM_SOURCE_DIR) + "/README.md");
  const std::string manual = FileText(std::string(BRIM_SOURCE_DIR) + "/doc/brimwarn.1");
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(manual.empty());
  const std::string states = manual.substr(manual.find(".SH VOLUME STATES"));
  for (const VolumeStateRow& row : kVolumeStates) {
    const std::string name(row.name);
    const std::size_t readmeRow = readme.find("| `" + name + "` |");
    ASSERT_NE(readmeRow, std::string::npos) << name;
    const std::string line = readme.substr(readmeRow, readme.find('\n', readmeRow) - readmeRow);
    // A measured volume speaks by its figures.
    const std::string said = row.pluginText.empty() ? "figures" : "`" + std::string(row.pluginText) + "`";
    EXPECT_NE(line.find(std::string(row.mapText)), std::string::npos) << line;
    EXPECT_NE(line.find(said), std::string::npos) << line;

    std::string troffName;
    for (const char c : name) troffName += c == '-' ? std::string("\\-") : std::string(1, c);
    const std::size_t entry = states.find("\n.B " + troffName + "\n");
    ASSERT_NE(entry, std::string::npos) << name;
    const std::string paragraph = states.substr(entry, states.find(".TP", entry + 1) - entry);
    EXPECT_NE(paragraph.find(std::string(row.mapText)), std::string::npos) << paragraph;
    EXPECT_NE(paragraph.find(row.pluginText.empty() ? std::string("figures") : std::string(row.pluginText)),
              std::string::npos)
        << paragraph;
  }
}

}  // namespace
}  // namespace brim
