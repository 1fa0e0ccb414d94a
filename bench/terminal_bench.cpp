// The terminal console's costs: bytes sent for a full screen of mixed attributes and for a one-row change,
// beside a plain full redraw; the bytes of the program's own report screen and of Exit to DOS on the terminals
// people use; CPU used while waiting ten seconds for a key, beside a busy-polling loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/linux/terminal/TerminalConsole.h"
#include "platform/linux/terminal/TerminalCp437.h"
#include "platform/linux/terminal/TerminalFlusher.h"
#include "platform/linux/terminal/TerminalRenderer.h"
#include "tests/support/KeyQueue.h"
#include "tests/support/WholeRun.h"

namespace {

using namespace brim::linuxpc;

void Put(PageCells& page, int row, int column, std::string_view text, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size() && column - 1 + i < 80; ++i) {
    page[(row - 1) * 80 + column - 1 + i] = static_cast<std::uint16_t>((attribute << 8) | static_cast<std::uint8_t>(text[i]));
  }
}

// A screen like the warning report: blank in Normal, double frames in Highlight, a table with one flagged row.
PageCells ReportScreen() {
  PageCells page;
  page.fill(0x1720);
  auto frame = [&](int top, int bottom) {
    Put(page, top, 1, "\xC9" + std::string(78, '\xCD') + "\xBB", 0x1F);
    for (int r = top + 1; r < bottom; ++r) {
      Put(page, r, 1, "\xBA", 0x1F);
      Put(page, r, 80, "\xBA", 0x1F);
    }
    Put(page, bottom, 1, "\xC8" + std::string(78, '\xCD') + "\xBC", 0x1F);
  };
  frame(2, 4);
  Put(page, 3, 2, " BRIMWARN   Version 3.1   Copyright (c) 2026 the BRIMWARN project", 0x1F);
  Put(page, 5, 3, "Drive", 0x17);
  Put(page, 5, 12, "Space Total   Space Free   Space Used", 0x17);
  Put(page, 5, 57, "% Used      Flag Value", 0x17);
  Put(page, 6, 3, std::string(76, '-'), 0x17);
  const char* rows[] = {"C:     258,048 MB   12,345 MB  245,703 MB", "D:   1,907,729 MB  907,729 MB  1,000,000 MB",
                        "E:      16,384 MB    8,192 MB    8,192 MB"};
  for (int i = 0; i < 3; ++i) {
    const std::uint8_t a = i == 0 ? 0x1F : 0x17;
    Put(page, 7 + i, 5, rows[i], a);
    Put(page, 7 + i, 57, i == 0 ? " 95 %" : " 52 %", a);
    Put(page, 7 + i, 71, " 90 %", a);
  }
  frame(17, 24);
  Put(page, 18, 28, "W   A   R   N   I   N   G", 0x1F);
  Put(page, 20, 22, "Disk Space Used  EXCEEDS  Flag Value!", 0x1F);
  Put(page, 21, 27, "(Highlighted line(s) above)", 0x1F);
  Put(page, 23, 10, "Please backup unused files and remove them from the disk now.", 0x17);
  Put(page, 25, 27, "[press any key to continue]", 0x1F);
  return page;
}

const TerminalCursor kPrompt{.row = 25, .column = 27, .visible = false};

void BM_FullScreenMixedAttributes(benchmark::State& state) {
  const PageCells page = ReportScreen();
  std::size_t bytes = 0;
  for (auto _ : state) {
    TerminalRenderer renderer({});
    renderer.SetSize(25, 80);
    std::string out;
    renderer.Flush(out, page, true, kPrompt);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullScreenMixedAttributes);

void BM_SingleRowChange(benchmark::State& state) {
  PageCells page = ReportScreen();
  TerminalRenderer renderer({});
  renderer.SetSize(25, 80);
  std::string out;
  renderer.Flush(out, page, true, kPrompt);
  std::size_t bytes = 0;
  bool flip = false;
  for (auto _ : state) {
    // One table row takes new figures, as one step of a changing screen does.
    Put(page, 8, 5, flip ? "D:   1,907,729 MB  907,729 MB  1,000,000 MB" : "D:   1,907,730 MB  907,728 MB  1,000,002 MB", 0x17);
    flip = !flip;
    out.clear();
    renderer.Flush(out, page, true, kPrompt);
    bytes = out.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SingleRowChange);

// What a renderer without a copy of the screen sends: a clear, then every row placed and every cell written
// with its full style.
void BM_PlainFullRedraw(benchmark::State& state) {
  const PageCells page = ReportScreen();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = "\x1b[m\x1b[2J";
    for (int r = 1; r <= 25; ++r) {
      out += "\x1b[" + std::to_string(r) + ";1H";
      for (int c = 1; c <= 80; ++c) {
        const std::uint16_t v = page[(r - 1) * 80 + c - 1];
        AppendStyle(out, StyleOfAttribute(v >> 8, ColourDepth::Ansi16));
        out += Cp437ToUtf8(v & 0xFF);
      }
    }
    out += "\x1b[25;27H\x1b[?25l";
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PlainFullRedraw);

// The terminals of the byte counts: xterm (16 colours, ECH, bce), xterm-256color, a 24-bit one, and tmux's own
// entry (256 colours, neither ECH nor bce).
RendererOptions TerminalOf(std::int64_t kind) {
  switch (kind) {
    case 0:
      return {.depth = ColourDepth::Ansi16, .utf8 = true, .eraseCharacters = true, .backColourErase = true};
    case 1:
      return {.depth = ColourDepth::Palette256, .utf8 = true, .eraseCharacters = true, .backColourErase = true};
    case 2:
      return {.depth = ColourDepth::TrueColour, .utf8 = true, .eraseCharacters = true, .backColourErase = true};
    default:
      return {.depth = ColourDepth::Palette256, .utf8 = true, .eraseCharacters = false, .backColourErase = false};
  }
}

const char* TerminalName(std::int64_t kind) {
  static const char* const kNames[] = {"xterm", "xterm-256color", "truecolor", "tmux-256color"};
  return kNames[kind];
}

// The page and cursor that the program shows when it first waits for a key (or at its end, with every key
// used), on the fake machine: C: at 97 % against its flag value of 95.
struct ShownScreen {
  PageCells page;
  TerminalCursor cursor;
};

ShownScreen ProgramScreen(std::string_view tail, const std::vector<brim::KeyString>& keys) {
  brim::testing::WholeRun run(tail);
  brim::testing::InstallExe(run.machine);
  run.machine.drives.AddDrive('C', 120000000, 3000000);
  brim::testing::QueueKeys(run.machine, keys);
  const bool ended = run.Run().has_value();
  const brim::fake::FakeConsole& console = run.machine.console;
  TerminalCursor cursor{.row = console.cursor.row + 1,
                        .column = console.cursor.column + 1,
                        .visible = console.cursorVisible,
                        .atStart = ended};
  return {ReadPage0(run.machine.video, run.machine.DisplaySegment()), cursor};
}

// Bytes of one flush of screen through the console's flusher, after the terminal was brought to show before
// (when given, and counted with countBefore); at the end, with what gives the terminal back.
std::size_t FlushBytes(const RendererOptions& options, const ShownScreen* before, const ShownScreen& screen, bool end,
                       bool countBefore = false) {
  brim::VideoMemory video;
  TerminalFlusher flusher;
  flusher.SetOptions(options);
  flusher.SetSize(25, 80);
  auto show = [&](const ShownScreen& s, std::string& out) {
    for (int i = 0; i < brim::kPageCells; ++i) video.WriteCell(brim::kColourSegment, static_cast<std::uint32_t>(i * 2), s.page[i]);
    flusher.PageChanged();
    flusher.PlaceCursor(s.cursor.atStart ? brim::kStartCursor.row : static_cast<std::uint8_t>(s.cursor.row),
                        s.cursor.atStart ? brim::kStartCursor.column : static_cast<std::uint8_t>(s.cursor.column),
                        s.cursor.visible);
    flusher.Flush(out, video, brim::kColourSegment);
  };
  std::string out;
  if (before) {
    show(*before, out);
    if (!countBefore) out.clear();
  }
  show(screen, out);
  if (end) flusher.Release(out);
  return out.size();
}

// The report's first screen, as a login check shows it, from a terminal whose contents are not known.
void BM_ReportFirstScreen(benchmark::State& state) {
  const ShownScreen report = ProgramScreen("", {});
  std::size_t bytes = 0;
  for (auto _ : state) bytes = FlushBytes(TerminalOf(state.range(0)), nullptr, report, false);
  state.SetLabel(TerminalName(state.range(0)));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReportFirstScreen)->DenseRange(0, 3);

// Setup opened with /U, the last menu chosen (End) and Exit to DOS taken (Enter): the bytes from the menu's
// screen to the program's end, or (wholeSession) every byte from a terminal whose contents are not known.
void SetupExitBytes(benchmark::State& state, bool wholeSession) {
  using brim::testing::kEnd;
  using brim::testing::kEnter;
  const ShownScreen menu = ProgramScreen("/U", {kEnd});
  const ShownScreen exit = ProgramScreen("/U", {kEnd, kEnter});
  std::size_t bytes = 0;
  for (auto _ : state) bytes = FlushBytes(TerminalOf(state.range(0)), &menu, exit, true, wholeSession);
  state.SetLabel(TerminalName(state.range(0)));
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ExitToDos(benchmark::State& state) { SetupExitBytes(state, false); }
void BM_SetupOpenAndExit(benchmark::State& state) { SetupExitBytes(state, true); }
BENCHMARK(BM_ExitToDos)->DenseRange(0, 3);
BENCHMARK(BM_SetupOpenAndExit)->DenseRange(0, 3);

double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Ten seconds of waiting for a key on a pseudo-terminal, the key typed at the end by another thread.
void WaitTenSeconds(benchmark::State& state, bool idle) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  winsize size{25, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  std::thread drain([master] {
    char buffer[4096];
    while (read(master, buffer, sizeof buffer) > 0) {}
  });
  const double seconds = std::getenv("BRIM_BENCH_WAIT") ? std::atof(std::getenv("BRIM_BENCH_WAIT")) : 10.0;
  for (auto _ : state) {
    brim::VideoMemory video;
    TerminalConsoleOptions options;
    options.inputFd = slave;
    options.outputFd = slave;
    options.errorFd = slave;
    options.handleSignals = false;
    TerminalConsole console(video, options);
    std::thread typist([master, seconds] {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      ssize_t n = write(master, "x", 1);
      (void)n;
    });
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = ThreadCpuSeconds();
    for (;;) {
      if (!console.PollKey().empty()) break;
      if (idle) console.WaitForInput();
    }
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["cpu_seconds"] = cpu;
    typist.join();
    console.EndProgram();
  }
  close(slave);
  close(master);
  drain.join();
}

void BM_WaitKeyIdle(benchmark::State& state) { WaitTenSeconds(state, true); }
void BM_WaitKeyBusyPolling(benchmark::State& state) { WaitTenSeconds(state, false); }
BENCHMARK(BM_WaitKeyIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_WaitKeyBusyPolling)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
