#pragma once
// A whole run of the program on the fake machine, as one start of BRIMWARN.EXE: the test sets up the machine
// (BRIMWARN.EXE, drives, command tail, keys), runs the program from the command tail to its end, and reads back
// the machine and the program the run left.
#include <optional>
#include <string>
#include <string_view>

#include "mainline/MainLine.h"
#include "core/Program.h"
#include "platform/fake/FakeMachine.h"
#include "tests/support/FakeExe.h"
#include "tests/support/KeyQueue.h"

namespace brim::testing {

struct WholeRun {
  explicit WholeRun(std::string_view tail = "", fake::FakeAdapter adapter = fake::FakeAdapter::ColourVga())
      : machine(adapter) {
    machine.console.commandTail = std::string(tail);
  }

  // Runs the program once, on a program of its own as each start is: the exit status, or nothing when the
  // program waited for a key that the queue did not hold.
  std::optional<int> Run() {
    program.reset();
    view.emplace(machine.View());
    program.emplace(*view);
    try {
      return RunProgram(*program);
    } catch (const fake::KeysExhausted&) {
      return std::nullopt;
    }
  }

  fake::FakeMachine machine;
  std::optional<Machine> view;
  std::optional<Program> program;  // the last run's, its state as the run left it
};

}  // namespace brim::testing
