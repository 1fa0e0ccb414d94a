// Cost of the text screen toolkit's busiest calls on the fake machine: a full-screen blank and
// one byte count through the usage report's mask.
#include <benchmark/benchmark.h>

#include "platform/fake/FakeMachine.h"
#include "textui/TextScreen.h"

namespace {

void FullScreenClearArea(benchmark::State& state) {
  brim::fake::FakeMachine fake;
  brim::Machine machine = fake.View();
  brim::TextScreen screen(machine);
  screen.DetectMonitor();
  for (auto _ : state) {
    screen.ClearArea(1, 1, 25, 80, 0x17);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(FullScreenClearArea);

void ByteCountThroughReportMask(benchmark::State& state) {
  brim::fake::FakeMachine fake;
  brim::Machine machine = fake.View();
  brim::TextScreen screen(machine);
  for (auto _ : state) {
    screen.WriteNumberMasked(" 1234567890", "########,###", 9, 0x1F, -1, 5, 11);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ByteCountThroughReportMask);

}  // namespace

BENCHMARK_MAIN();
