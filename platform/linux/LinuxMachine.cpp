#include "platform/linux/LinuxMachine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <optional>

#include <array>
#include <utility>

#include "platform/VideoMemory.h"
#include "platform/linux/files/LinuxFiles.h"
#include "platform/linux/files/LinuxWarningState.h"
#include "platform/linux/files/LinuxOutputFiles.h"
#include "platform/linux/volumes/FolderScan.h"
#include "platform/linux/volumes/LinuxVolumes.h"
#include "platform/linux/terminal/TerminalBiosAndPorts.h"
#include "platform/linux/terminal/TerminalConsole.h"
#include "platform/linux/terminal/TerminalEnvironment.h"

namespace brim::linuxpc {

namespace {

// A closed standard descriptor (`>&-`) would be the next file opened, and output meant for the terminal would
// land in BRIMWARN.EXE. /dev/null opened for reading takes its place instead, so that every write to it still
// fails as on a closed descriptor (EBADF) and is told as a write error.
bool HoldStandardDescriptors() {
  // One poll tells all three apart (a closed one answers POLLNVAL): a login check pays one system call here.
  std::array<pollfd, 3> standard{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
  if (poll(standard.data(), standard.size(), 0) <= 0) return true;
  for (const pollfd& entry : standard) {
    if ((entry.revents & POLLNVAL) == 0) continue;
    const int fd = entry.fd;
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
  return true;
}

TerminalConsoleOptions ConsoleOptions(const std::vector<std::string>& arguments, std::string programName) {
  TerminalConsoleOptions options;
  // The environment is read when the terminal is first described: a silent run never asks for it.
  options.describe = [values = std::optional<EnvironmentValues>()](bool onTerminal) mutable {
    if (!values) values = ReadEnvironment();
    return DescribeTerminal(*values, onTerminal);
  };
  options.arguments = arguments;
  options.programName = std::move(programName);
  return options;
}

}  // namespace

struct LinuxMachine::Parts {
  Parts(const std::vector<std::string>& arguments, ProgramPlace programPlace, std::string programName)
      : files(std::move(programPlace)),
        biosAndPorts(console),
        console(video, ConsoleOptions(arguments, std::move(programName))) {}

  bool standardHeld = HoldStandardDescriptors();  // first, before anything is opened
  LinuxFiles files{};
  LinuxOutputFiles outputs{};
  LinuxVolumes volumes{};
  LinuxFolderScan folderScan{};
  LinuxWarningState warningState = LinuxWarningState::ForThisUser();
  TerminalBiosAndPorts biosAndPorts;  // the adapter of the console's terminal, which it only keeps until it is asked
  VideoMemory video{};  // before the console, which takes it; its text memory is made at the first drawing
  // The large one last, with its copy of the page at its end: those pages are written only by a run that draws.
  TerminalConsole console;
};

LinuxMachine::LinuxMachine(const std::vector<std::string>& arguments, std::string programFolder,
                           std::string programName)
    : LinuxMachine(arguments, PlaceOf(std::move(programFolder)), std::move(programName)) {}

LinuxMachine::LinuxMachine(const std::vector<std::string>& arguments, ProgramPlace programPlace,
                           std::string programName)
    : parts_(std::make_unique<Parts>(arguments, std::move(programPlace), std::move(programName))) {}

LinuxMachine::~LinuxMachine() = default;

Machine LinuxMachine::View() {
  Parts& p = *parts_;
  return Machine{.files = p.files,
                 .drives = p.volumes,
                 .bios = p.biosAndPorts,
                 .ports = p.biosAndPorts,
                 .video = p.video,
                 .console = p.console,
                 .warningState = p.warningState,
                 .outputs = p.outputs,
                 .folderScan = p.folderScan};
}

}  // namespace brim::linuxpc
