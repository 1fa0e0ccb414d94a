#include "platform/linux/LinuxMachine.h"

#include <utility>

#include "platform/VideoMemory.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/linux/LinuxVolumes.h"
#include "platform/linux/TerminalConsole.h"
#include "platform/linux/TerminalEnvironment.h"

namespace brim::linuxpc {

namespace {

TerminalConsoleOptions ConsoleOptions(const std::vector<std::string>& arguments) {
  TerminalConsoleOptions options;
  options.environment = ClassifyTerminal(ReadEnvironment());
  options.commandTail = CommandTailOf(arguments);
  options.typedCommandTail = TypedCommandTailOf(arguments);
  return options;
}

}  // namespace

struct LinuxMachine::Parts {
  Parts(const std::vector<std::string>& arguments, std::string programFolder)
      : files(std::move(programFolder)), console(video, ConsoleOptions(arguments)) {}

  VideoMemory video;
  LinuxFiles files;
  LinuxVolumes volumes;
  TerminalConsole console;
};

LinuxMachine::LinuxMachine(const std::vector<std::string>& arguments, std::string programFolder)
    : parts_(std::make_unique<Parts>(arguments, std::move(programFolder))) {}

LinuxMachine::~LinuxMachine() = default;

Machine LinuxMachine::View() {
  Parts& p = *parts_;
  return Machine{.files = p.files,
                 .drives = p.volumes,
                 .bios = p.console,
                 .ports = p.console,
                 .video = p.video,
                 .console = p.console};
}

}  // namespace brim::linuxpc
