// The drawing routines allocate nothing: counted by replacing the global allocation functions.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>

#include "platform/fake/FakeMachine.h"
#include "textui/TextScreen.h"

namespace {
// Counts for the whole test program, the test framework included, so only a difference between two
// readings means anything.
std::size_t allocations = 0;
}

// The standard array form of new calls this one by default, so arrays count too. A size of 0 asks
// for 1 byte, as malloc(0) may return null without having failed.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory from the malloc above has to go back through free, so both forms of delete are replaced
// along with new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace brim {
namespace {

TEST(NoAllocation, DrawingAndNumberWritingAllocateNothing) {
  fake::FakeMachine fake(fake::FakeAdapter::Cga());
  Machine machine = fake.View();
  TextScreen screen(machine);
  std::array<TextCell, 2000> buffer{};
  screen.DetectMonitor();
  // The text memory is made once, at its first access; after that, drawing takes nothing from the heap.
  screen.ClearArea(1, 1, 25, 80, 0x07);

  const std::size_t before = allocations;
  screen.ClearArea(1, 1, 25, 80, 0x17);
  screen.PaintArea(2, 2, 10, 40, 0x1F);
  screen.DrawBox(2, 2, 10, 40, 2, 0x1F);
  screen.SaveRegion(1, 1, 25, 80, buffer);
  screen.RestoreRegion(1, 1, 25, 80, buffer);
  screen.PrintAtCursor("a line of text", 0x1F);
  screen.WriteNumberMasked(" 1234567890", "########,###", 9, 0x1F, -1, 5, 11);
  screen.WriteNumberMasked(" 1.5D+10", "**$##############,###", 9, 0x1F, 1, 5, 11);
  EXPECT_EQ(allocations, before);
}

}  // namespace
}  // namespace brim
