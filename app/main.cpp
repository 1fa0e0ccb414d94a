// BRIMWARN: warns when a watched volume is fuller than its flag value.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "core/CommandLine.h"
#include "core/ExitStatus.h"
#include "core/OutsideText.h"
#include "core/ProgramFile.h"
#include "mainline/MainLine.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/files/ProgramFolder.h"
#include "platform/linux/terminal/TerminalConsole.h"
#include "textout/PluginLine.h"

namespace {

// The folder that holds the list for every user of an installed program, named by the build (the package's
// /var/lib/brimwarn; empty for a plain build, whose list lives in the program's own file).
constexpr const char* kSettingsFolder = BRIMWARN_SETTINGS_FOLDER;

// The installed program's own file (by the install prefix the build was configured with, and the package's), whose
// list is never a private copy's: a run in its folder goes on to the settings folder.
constexpr std::string_view kInstalledPrograms[] = {BRIMWARN_INSTALLED_PROGRAMS};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string programName = brim::linuxpc::ProgramNameOf(argc > 0 ? argv[0] : "");
  // Read once, here, so that a failure below is reported as the line asked (under /N, in the plugin's line).
  const brim::CommandLine line = brim::CommandLine::Of(arguments, programName);
  try {
    // The machine is gone, and the terminal given back, before a failure is reported below.
    brim::linuxpc::LinuxMachine machine(
        arguments, brim::linuxpc::FindProgramFolder(brim::kExeName, kSettingsFolder, kInstalledPrograms,
                                                     brim::linuxpc::StartingUser()), programName);
    brim::Machine view = machine.View();
    return brim::RunProgram(view, line);
  } catch (const std::exception& failure) {
    // A monitoring system reads only the one line and the status, and 1 would say a disk is full. The console
    // that knew the locale is gone, so the reason is written in ASCII alone; a reader that went away is no
    // SIGPIPE here either (see TerminalConsole::Write).
    std::signal(SIGPIPE, SIG_IGN);
    if (line.Monitoring) {
      const brim::TextOutput answer = brim::FailedCheckAnswer(failure.what(), brim::Charset::Ascii);
      std::fputs(answer.output.c_str(), stdout);
      return brim::ExitCode(answer.status);
    }
    const std::string reason = brim::OutsideText(failure.what(), brim::OutsideTextUse::Terminal, brim::Charset::Ascii);
    std::fprintf(stderr, "BRIMWARN: %s\n", reason.c_str());
    return brim::ExitCode(brim::ExitStatus::Failed);
  }
}
