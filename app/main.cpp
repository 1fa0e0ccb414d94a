// BRIMWARN: warns when a watched volume is fuller than its flag value.
#include <string>
#include <vector>

#include "core/MainLine.h"
#include "platform/linux/LinuxMachine.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  brim::linuxpc::LinuxMachine machine(arguments);
  brim::Machine view = machine.View();
  return brim::RunProgram(view);
}
