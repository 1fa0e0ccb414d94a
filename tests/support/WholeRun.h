#pragma once
// A whole run of the program on the fake machine, as one start of BRIMWARN.EXE: the test sets up the machine
// (BRIMWARN.EXE, drives, command tail, keys), runs the program from the command tail to its end, and reads back
// the machine and the program the run left.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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
    stages.clear();
    try {
      return RunProgram(*program, stages);
    } catch (const fake::KeysExhausted&) {
      return std::nullopt;
    }
  }

  fake::FakeMachine machine;
  std::optional<Machine> view;
  std::optional<Program> program;  // the last run's, its screen as the run left it
  StageTrail stages;               // the stages the last run passed through, as far as it came

  // The last menu bar or action of the last run: the no-drives notice as the run last carried it.
  bool NoticeAtLastMenu() const {
    for (auto it = stages.rbegin(); it != stages.rend(); ++it) {
      if (const auto* menu = std::get_if<MenuStage>(&*it)) return menu->NoDrivesNotice;
      if (const auto* action = std::get_if<ActionStage>(&*it)) return action->NoDrivesNotice;
    }
    return false;
  }
  // True when the last run reached the menu bar.
  bool ReachedSetup() const {
    for (const Stage& stage : stages)
      if (std::holds_alternative<MenuStage>(stage)) return true;
    return false;
  }
};

}  // namespace brim::testing
