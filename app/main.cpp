// BRIMWARN: warns when a watched volume is fuller than its flag value.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/Program.h"
#include "mainline/MainLine.h"
#include "mainline/MonitoringCheck.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/ProgramFolder.h"
#include "platform/linux/TerminalConsole.h"

namespace {

// The folder that holds the list for every user of an installed program, named by the build (the package's
// /var/lib/brimwarn; empty for a plain build, whose list lives in the program's own file).
constexpr const char* kSettingsFolder = BRIMWARN_SETTINGS_FOLDER;

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    // The machine is gone, and the terminal given back, before a failure is reported below.
    brim::linuxpc::LinuxMachine machine(arguments, brim::linuxpc::FindProgramFolder(brim::kExeName, kSettingsFolder));
    brim::Machine view = machine.View();
    return brim::RunProgram(view);
  } catch (const std::exception& failure) {
    // A monitoring system reads only the one line and the status, and 1 would say a disk is full.
    if (brim::AsksForMonitoring(brim::linuxpc::CommandTailOf(arguments))) {
      std::fputs(brim::FailedCheckLine(failure.what()).c_str(), stdout);
      return static_cast<int>(brim::MonitoringStatus::Unknown);
    }
    std::fprintf(stderr, "BRIMWARN: %s\n", failure.what());
    return 1;
  }
}
