// The adapter a terminal presents: for each kind of terminal environment, adapter detection run over the answers
// of the console's emulated BIOS and ports finds the VGA it stands for, at the segment the renderer shows, and
// never samples the Hercules status port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/fake/FakeMachine.h"
#include "platform/linux/terminal/TerminalBiosAndPorts.h"
#include "platform/linux/terminal/TerminalConsole.h"
#include "textui/TextScreen.h"
#include "tests/support/TerminalAbilitiesOf.h"

namespace brim::linuxpc {
namespace {

// The console's ports, with the reads of each status port counted.
class CountedPorts : public Ports {
 public:
  explicit CountedPorts(Ports& ports) : ports_(ports) {}
  // Only reads of the mono status port raise the count, and each read is still forwarded, so
  // detection gets the same answers as it would without the wrapper.
  std::uint8_t In(std::uint16_t port) override {
    if (port == kMonoStatusPort) ++monoReads;
    return ports_.In(port);
  }
  void MaskInterrupts() override { ports_.MaskInterrupts(); }
  void UnmaskInterrupts() override { ports_.UnmaskInterrupts(); }
  int monoReads = 0;

 private:
  // Held by reference and not owned: the wrapped ports must outlive this object, which is why the
  // test declares pc before ports.
  Ports& ports_;
};

TEST(TerminalAdapter, DetectionFindsTheVgaOfEachTerminalWithoutSamplingHercules) {
  using S = std::optional<std::string>;
  const TerminalAbilities xterm256 = Abilities(256, true, true);
  const TerminalAbilities linuxConsole = Abilities(8, true, true);
  const TerminalAbilities vt100 = Abilities(0, true, false);
  const struct {
    const char* name;
    S noColor, term, colorTerm;
    // Empty where the terminal has no entry, so that classification has only the environment
    // values to go by; the two vt100 rows expect the same kind with an entry and without.
    std::optional<TerminalAbilities> entry;
    MonitorKind kind;
  } cases[] = {
      {"xterm-256color", {}, "xterm-256color", {}, xterm256, MonitorKind::VgaColour},
      {"truecolor", {}, "xterm-256color", "truecolor", xterm256, MonitorKind::VgaColour},
      {"linux console", {}, "linux", {}, linuxConsole, MonitorKind::VgaColour},
      {"NO_COLOR", "1", "xterm-256color", {}, xterm256, MonitorKind::VgaMono},
      {"vt100 entry", {}, "vt100", {}, vt100, MonitorKind::VgaMono},
      {"vt100 by name", {}, "vt100", {}, {}, MonitorKind::VgaMono},
      {"xterm-mono by name", {}, "xterm-mono", {}, {}, MonitorKind::VgaMono},
      {"TERM unset", {}, {}, {}, {}, MonitorKind::VgaMono},
      {"a new terminal's name", {}, "brandnew-term", {}, {}, MonitorKind::VgaColour},
  };
  for (const auto& c : cases) {
    const TerminalEnvironment environment =
        ClassifyTerminal({.noColor = c.noColor, .term = c.term, .colorTerm = c.colorTerm, .codeset = "UTF-8"}, c.entry);
    // Both descriptors belong to one pipe, so the console runs without a real terminal; a failed
    // pipe() ends the whole test, not just this case.
    int nothing[2];
    ASSERT_EQ(pipe(nothing), 0);
    TerminalConsoleOptions options;
    options.inputFd = nothing[0];
    options.outputFd = nothing[1];
    options.errorFd = nothing[1];
    options.handleSignals = false;
    // The argument, whether a terminal is there, is ignored: the pipe would otherwise count
    // against the case's environment.
    options.describe = [environment](bool) { return environment; };
    fake::FakeMachine rest;
    TerminalConsole console(rest.video, options);
    TerminalBiosAndPorts pc(console);
    CountedPorts ports(pc);
    // The BIOS answers come straight from pc, while port reads pass through the counter to the
    // same pc. The video memory is the one the console was given, so both sides share one page.
    Machine machine{.files = rest.memoryFiles, .drives = rest.drives, .bios = pc, .ports = ports, .video = rest.video,
                    .console = console, .warningState = rest.warningState,
                    .outputs = rest.outputs, .folderScan = rest.folderScan};
    TextScreen screen(machine);
    EXPECT_EQ(screen.DetectMonitor(), c.kind) << c.name;
    // Checks the table against the classification too: in the NO_COLOR row the entry is still
    // xterm256, yet colour must be false to match VgaMono.
    EXPECT_EQ(IsMonochrome(c.kind), !environment.colour) << c.name << ": the palette follows the colour class";
    EXPECT_EQ(screen.VideoSegment(), console.Segment()) << c.name << ": the program draws where the renderer reads";
    EXPECT_EQ(screen.RetracePort(), 0) << c.name;
    // The counter is new for each case and is read after detection, so a single sample of the port
    // during this case fails it.
    EXPECT_EQ(ports.monoReads, 0) << c.name;
    close(nothing[0]);
    close(nothing[1]);
  }
}

}  // namespace
}  // namespace brim::linuxpc
