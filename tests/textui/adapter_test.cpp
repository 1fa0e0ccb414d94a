// Adapter detection and the guarded access, on the fake machine.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/FakeMachine.h"
#include "textui/TextScreen.h"

namespace brim {
namespace {

using fake::FakeAdapter;
using fake::FakeMachine;

// Runs the text screen against a simulated adapter and checks what it detects and how it touches
// video memory. Each test builds a Toolkit from one adapter description, calls the screen, then
// reads the counters and cells of the same fake, so the calls and their evidence share one object.
// Members initialise in declaration order: the fake must stand before the machine view taken from
// it, and the view before the screen built on it. The detection tests compare kind, segment,
// retrace port and read counts with a table. The guard tests run a second table of drawing calls
// and count waits and masks per cell.
struct Toolkit {
  explicit Toolkit(FakeAdapter adapter) : fake(std::move(adapter)), machine(fake.View()), screen(machine) {}
  FakeMachine fake;
  Machine machine;
  TextScreen screen;
};

// Port 3BAh with bit 7 changing from this read on (read 0 is the reference).
FakeAdapter MonoTogglingAt(std::uint64_t read) {
  FakeAdapter a = FakeAdapter::Mda();
  // The lambda holds its own copy of the threshold, so it stays valid after this function returns
  // and when the adapter is copied into a Toolkit.
  a.monoStatus = [read](std::uint64_t n) -> std::uint8_t { return n >= read ? 0x80 : 0x00; };
  return a;
}

// Takes the adapter by value, so the change lands on a copy and a table row can alter one answer
// of a ready-made adapter in a single expression.
FakeAdapter With(FakeAdapter a, const std::function<void(FakeAdapter&)>& change) {
  change(a);
  return a;
}

struct DetectionCase {
  std::string name;
  FakeAdapter adapter;
  MonitorKind type;
  std::uint16_t segment;
  // Zero where drawing has no retrace to wait for; in the table only the rows that end as a CGA
  // expect a port.
  std::uint16_t retracePort;
  // Counts the reference read too: a toggle first visible at read 100 ends the sampling after
  // reads 0 to 100, which makes 101.
  std::uint64_t monoReads;
};

// The sampling of the monochrome status follows the port in use, not the kind of monitor: a
// monochrome VGA or EGA goes through all the samples, while VGA code 7 on the colour port makes no
// such read. The EGA switch rows show that bits 1 and 2 must both be set to fail the test: 0x06
// and 0x0E fail, 0x02 passes.
std::vector<DetectionCase> DetectionCases() {
  // Reads are numbered from 0, so the last one is number 32768. A toggle there is still seen; one
  // at 32769 is never reached, and the adapter stays a plain monochrome one.
  constexpr std::uint64_t kAllSamples = 32769;  // the reference and 32768 more
  return {
      {"colour VGA", FakeAdapter::ColourVga(), MonitorKind::VgaColour, kColourSegment, 0, 0},
      {"monochrome VGA", FakeAdapter::MonoVga(), MonitorKind::VgaMono, kMonoSegment, 0, kAllSamples},
      {"VGA code 7 on the colour port keeps B800h", FakeAdapter::VgaMonoOnColourPort(), MonitorKind::VgaMono,
       kColourSegment, 0, 0},
      {"colour EGA", FakeAdapter::ColourEga(), MonitorKind::EgaColour, kColourSegment, 0, 0},
      {"monochrome EGA", FakeAdapter::MonoEga(), MonitorKind::EgaMono, kMonoSegment, 0, kAllSamples},
      {"CGA", FakeAdapter::Cga(), MonitorKind::Cga, kColourSegment, kCgaStatusPort, 0},
      {"Hercules toggling at read 100", FakeAdapter::Hercules(), MonitorKind::Hercules, kMonoSegment, 0, 101},
      {"Hercules toggling at the last sample", MonoTogglingAt(32768), MonitorKind::Hercules, kMonoSegment, 0,
       kAllSamples},
      {"toggling one read too late is no Hercules", MonoTogglingAt(32769), MonitorKind::Monochrome, kMonoSegment, 0,
       kAllSamples},
      {"MDA, status never toggles", FakeAdapter::Mda(), MonitorKind::Monochrome, kMonoSegment, 0, kAllSamples},
      {"MDA, status bit 7 set throughout",
       With(FakeAdapter::Mda(),
            [](FakeAdapter& a) { a.monoStatus = [](std::uint64_t) -> std::uint8_t { return 0x80; }; }),
       MonitorKind::Monochrome, kMonoSegment, 0, kAllSamples},
      {"only bits other than 7 change",
       With(FakeAdapter::Mda(),
            [](FakeAdapter& a) {
              // The low seven bits differ from one read to the next but bit 7 stays clear, so
              // comparing the whole byte instead of that bit would wrongly report a Hercules.
              a.monoStatus = [](std::uint64_t n) -> std::uint8_t { return static_cast<std::uint8_t>(n & 0x7F); };
            }),
       MonitorKind::Monochrome, kMonoSegment, 0, kAllSamples},
      {"VGA code 4 goes on to the EGA test, colour",
       With(FakeAdapter::ColourVga(), [](FakeAdapter& a) { a.combination = {.al = 0x1A, .activeCode = 4}; }),
       MonitorKind::EgaColour, kColourSegment, 0, 0},
      {"VGA code 4 goes on to the EGA test, monochrome",
       With(FakeAdapter::MonoEga(), [](FakeAdapter& a) { a.combination = {.al = 0x1A, .activeCode = 4}; }),
       MonitorKind::EgaMono, kMonoSegment, 0, kAllSamples},
      {"code 8 without the 1Ah answer is not a VGA",
       With(FakeAdapter::ColourEga(), [](FakeAdapter& a) { a.combination = {.al = 0x00, .activeCode = 8}; }),
       MonitorKind::EgaColour, kColourSegment, 0, 0},
      {"EGA with switch bits 1 and 2 set on the colour port is a CGA",
       With(FakeAdapter::ColourEga(), [](FakeAdapter& a) { a.ega.cl = 0x06; }), MonitorKind::Cga, kColourSegment,
       kCgaStatusPort, 0},
      {"EGA with switch bits 1, 2 and 3 set is a CGA",
       With(FakeAdapter::ColourEga(), [](FakeAdapter& a) { a.ega.cl = 0x0E; }), MonitorKind::Cga, kColourSegment,
       kCgaStatusPort, 0},
      {"EGA with only switch bit 1 set passes", With(FakeAdapter::ColourEga(), [](FakeAdapter& a) { a.ega.cl = 0x02; }),
       MonitorKind::EgaColour, kColourSegment, 0, 0},
      {"EGA with switch bits 1 and 2 set on the monochrome port is an MDA",
       With(FakeAdapter::MonoEga(), [](FakeAdapter& a) { a.ega.cl = 0x06; }), MonitorKind::Monochrome, kMonoSegment, 0,
       kAllSamples},
  };
}

TEST(DetectMonitor, ClassifiesEveryAdapterOnceAndForAll) {
  for (DetectionCase& c : DetectionCases()) {
    SCOPED_TRACE(c.name);
    Toolkit t(c.adapter);
    EXPECT_EQ(t.screen.DetectMonitor(), c.type);
    EXPECT_EQ(t.screen.MonitorType(), c.type);
    EXPECT_EQ(t.screen.VideoSegment(), c.segment);
    EXPECT_EQ(t.screen.RetracePort(), c.retracePort);
    EXPECT_EQ(t.fake.biosPorts.monoReads, c.monoReads);
    // Holds for the CGA rows as well: detection settles on the retrace port without reading it.
    EXPECT_EQ(t.fake.biosPorts.cgaReads, 0u);

    // Taken after the first detection, so any growth below comes from the second call, which must
    // answer from the stored result.
    const std::uint64_t biosCalls = t.fake.biosPorts.biosCalls;
    const std::uint64_t portReads = t.fake.biosPorts.PortReads();
    EXPECT_EQ(t.screen.DetectMonitor(), c.type);
    EXPECT_EQ(t.fake.biosPorts.biosCalls, biosCalls) << "a second call asks the BIOS again";
    EXPECT_EQ(t.fake.biosPorts.PortReads(), portReads) << "a second call reads a port again";
  }
}

TEST(DetectMonitor, RegionRoutineBeforeDetectionDetects) {
  Toolkit t(FakeAdapter::Cga());
  // Segment 0 stands for "not detected yet"; without this check the test could pass on a screen
  // that detects when it is constructed.
  EXPECT_EQ(t.screen.VideoSegment(), 0);
  t.screen.ClearArea(1, 1, 1, 1, 0x1E);
  EXPECT_EQ(t.screen.MonitorType(), MonitorKind::Cga);
  EXPECT_EQ(t.screen.RetracePort(), kCgaStatusPort);

  // The clear has already paid for detection, so an explicit call afterwards must cost no BIOS
  // call and no port read.
  const std::uint64_t biosCalls = t.fake.biosPorts.biosCalls;
  const std::uint64_t portReads = t.fake.biosPorts.PortReads();
  EXPECT_EQ(t.screen.DetectMonitor(), MonitorKind::Cga);
  EXPECT_EQ(t.fake.biosPorts.biosCalls, biosCalls);
  EXPECT_EQ(t.fake.biosPorts.PortReads(), portReads);
}

TEST(DetectMonitor, VgaMonochromeCodeOnColourPortDrawsAtB800) {
  Toolkit t(FakeAdapter::VgaMonoOnColourPort());
  t.screen.ClearArea(1, 1, 1, 1, 0x70);
  EXPECT_EQ(t.screen.MonitorType(), MonitorKind::VgaMono);
  // A cell holds the attribute in its high byte and the character in its low byte: 0x70 over a
  // blank, 0x20. The monochrome segment must keep its initial 0x0720.
  EXPECT_EQ(t.fake.video.ReadCell(kColourSegment, 0), 0x7020);
  EXPECT_EQ(t.fake.video.ReadCell(kMonoSegment, 0), 0x0720);
}

// ---- the guarded access ------------------------------------------------------------------

struct GuardCase {
  std::string name;
  std::function<void(TextScreen&)> call;
  // Video memory accesses expected, one per cell, reads included.
  std::uint64_t cells;
};

// The counts follow from the arguments, given as top, left, bottom, right: two rows of five make
// 10 for PaintArea, and a 3 by 3 box has 8 border cells because its middle is left alone. The
// number writer touches all 12 cells of its mask, blanks included.
std::vector<GuardCase> GuardCases() {
  return {
      {"ClearArea", [](TextScreen& s) { s.ClearArea(3, 1, 3, 10, 0x1E); }, 10},
      {"ClearArea keeping attributes", [](TextScreen& s) { s.ClearArea(3, 1, 3, 10, -1); }, 10},
      {"PaintArea", [](TextScreen& s) { s.PaintArea(3, 1, 4, 5, 0x1E); }, 10},
      {"SaveRegion reads", [](TextScreen& s) {
         std::array<TextCell, 10> buffer{};
         s.SaveRegion(3, 1, 3, 10, buffer);
       }, 10},
      {"RestoreRegion", [](TextScreen& s) {
         const std::array<TextCell, 10> buffer{};
         s.RestoreRegion(3, 1, 3, 10, buffer);
       }, 10},
      {"PrintAtCursor", [](TextScreen& s) { s.PrintAtCursor("hello", 0x1E); }, 5},
      {"DrawBox", [](TextScreen& s) { s.DrawBox(2, 2, 4, 4, 1, 0x1E); }, 8},
      {"WriteNumberMasked", [](TextScreen& s) { s.WriteNumberMasked(" 0", "########,###", 9, 0x1E, -1, 1, 1); }, 12},
  };
}

TEST(RetraceGuard, WaitsAndMasksOncePerCellOnCga) {
  for (const GuardCase& c : GuardCases()) {
    SCOPED_TRACE(c.name);
    Toolkit t(FakeAdapter::Cga());
    t.screen.DetectMonitor();
    c.call(t.screen);
    // The fake's 3DAh alternates 0, 1: one read ends the running retrace, one sees the next begin.
    EXPECT_EQ(t.fake.biosPorts.cgaReads, 2 * c.cells);
    // One mask and one unmask for each cell, not one pair around the whole routine, so the masked
    // stretch stays as short as a single access.
    EXPECT_EQ(t.fake.biosPorts.masks, c.cells);
    EXPECT_EQ(t.fake.biosPorts.unmasks, c.cells);
    EXPECT_FALSE(t.fake.biosPorts.masked);
  }
}

TEST(RetraceGuard, NoWaitingWhereAnEgaAnswers) {
  for (const GuardCase& c : GuardCases()) {
    SCOPED_TRACE(c.name);
    Toolkit t(FakeAdapter::ColourEga());
    // No DetectMonitor call comes first, so this also covers routines that must find out about the
    // adapter by themselves.
    c.call(t.screen);
    EXPECT_EQ(t.fake.biosPorts.cgaReads, 0u);
    EXPECT_EQ(t.fake.biosPorts.masks, 0u);
  }
}

// An EGA whose switches fail the test is detected as a CGA and the detected routines wait; DrawBox and
// the number writer ask the EGA call themselves, get an answer, and do not.
TEST(RetraceGuard, QuickTestAndDetectionDisagreeOnEgaWithFailingSwitches) {
  FakeAdapter adapter = FakeAdapter::ColourEga();
  // Bits 1 and 2 set together, the combination that fails the switch test.
  adapter.ega.cl = 0x06;
  Toolkit t(adapter);
  // Detection runs first so that a stored CGA result exists, which the next two routines must not
  // rely on.
  ASSERT_EQ(t.screen.DetectMonitor(), MonitorKind::Cga);
  t.screen.DrawBox(2, 2, 4, 4, 1, 0x1E);
  t.screen.WriteNumberMasked(" 1", "#", 9, 0x1E, -1, 1, 1);
  EXPECT_EQ(t.fake.biosPorts.masks, 0u);
  t.screen.ClearArea(1, 1, 1, 3, 0x1E);
  // Three cells, three masks; the total would be higher had the box or the number added one.
  EXPECT_EQ(t.fake.biosPorts.masks, 3u);
}

// Reads of the first wait come before the mask, reads of the second inside it, and the access waits
// through a retrace already under way.
TEST(RetraceGuard, WaitsForTheEndOfARunningRetraceBeforeMasking) {
  FakeAdapter adapter = FakeAdapter::Cga();
  Toolkit t(adapter);
  std::string trace;
  const std::array<std::uint8_t, 6> status{1, 1, 0, 0, 0, 1};
  // Installed after construction because it looks at the mask flag of this very fake. Detection
  // does not read this port, so the first read made by the clear is number 0 of the status list.
  t.fake.biosPorts.adapter.cgaStatus = [&](std::uint64_t n) -> std::uint8_t {
    trace += t.fake.biosPorts.masked ? 'M' : 'u';
    return status[n % status.size()];
  };
  t.screen.DetectMonitor();
  t.screen.ClearArea(1, 1, 1, 1, 0x1E);
  // Statuses 1, 1, 0 are read unmasked until the running retrace ends; then 0, 0, 1 are read
  // masked until the next one begins, and the cell is written at its start.
  EXPECT_EQ(trace, "uuuMMM");
  EXPECT_EQ(t.fake.biosPorts.masks, 1u);
  EXPECT_EQ(t.fake.biosPorts.unmasks, 1u);
  EXPECT_EQ(t.fake.Cell(1, 1), 0x1E20);
}

}  // namespace
}  // namespace brim
