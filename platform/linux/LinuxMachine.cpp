#include "platform/linux/LinuxMachine.h"
#include "platform/fake/FakeMachine.h"
namespace brim::linuxpc {
struct LinuxMachine::Parts { fake::FakeMachine m; };
LinuxMachine::LinuxMachine(const std::vector<std::string>&) : parts_(std::make_unique<Parts>()) {}
LinuxMachine::~LinuxMachine() = default;
Machine LinuxMachine::View() { return parts_->m.View(); }
}  // namespace brim::linuxpc
