#include "platform/linux/LinuxMachine.h"

#include "platform/VideoMemory.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/linux/TerminalConsole.h"
#include "platform/linux/TerminalEnvironment.h"

// The volume map is wired once its implementation is part of the tree; until then drive C alone stands in.
#if __has_include("platform/linux/LinuxVolumes.cpp")
#include "platform/linux/LinuxVolumes.h"
#define BRIM_HAVE_LINUX_VOLUMES 1
#else
#include "platform/fake/FakeMachine.h"
#endif

namespace brim::linuxpc {

namespace {

TerminalConsoleOptions ConsoleOptions(const std::vector<std::string>& arguments) {
  TerminalConsoleOptions options;
  options.environment = ClassifyTerminal(ReadEnvironment());
  options.commandTail = CommandTailOf(arguments);
  return options;
}

}  // namespace

struct LinuxMachine::Parts {
  explicit Parts(const std::vector<std::string>& arguments) : console(video, ConsoleOptions(arguments)) {}

  VideoMemory video;
  LinuxFiles files{"."};
#ifdef BRIM_HAVE_LINUX_VOLUMES
  LinuxVolumes volumes;
#else
  fake::FakeDrives volumes;
#endif
  TerminalConsole console;
};

LinuxMachine::LinuxMachine(const std::vector<std::string>& arguments)
    : parts_(std::make_unique<Parts>(arguments)) {}

LinuxMachine::~LinuxMachine() = default;

Machine LinuxMachine::View() {
  Parts& p = *parts_;
  return Machine{p.files, p.volumes, p.console, p.console, p.video, p.console};
}

}  // namespace brim::linuxpc
