// The command tail as the program sees it: one clean-up, the same on Linux and on the fake machine.
#include <gtest/gtest.h>

#include <string>

#include "platform/Console.h"
#include "platform/VideoMemory.h"
#include "platform/fake/FakeMachine.h"
#include "platform/linux/terminal/TerminalConsole.h"

namespace brim {
namespace {

TEST(CommandTail, LeadingBlanksAndTabsDroppedLettersRaisedOnBothMachines) {
  const struct {
    std::string text;
    std::string tail;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"/s", "/S"},
      {"  /u /c", "/U /C"},
      {"\t/s", "/S"},
      {" \t \t--help", "--HELP"},
      {"/s\t/u ", "/S\t/U "},    // blanks inside and after stay
      {"x\t\xe4z", "X\t\xe4Z"},  // only a to z change
  };
  for (const auto& c : cases) {
    std::string made = c.text;
    MakeCommandTail(made);
    EXPECT_EQ(made, c.tail) << c.text;
    EXPECT_EQ(linuxpc::CommandTailOf({c.text}), c.tail) << c.text;
    fake::FakeMachine machine;
    machine.console.commandTail = c.text;
    EXPECT_EQ(machine.console.CommandTail(), c.tail) << c.text;
  }
}

}  // namespace
}  // namespace brim
