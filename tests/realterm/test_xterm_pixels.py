"""What a person sees of the built BRIMWARN.EXE in a real xterm, judged from screenshot pixels (Xvfb, xterm, xwd,
ImageMagick): in xterm's default palette a flagged row stands out from a normal one with TERM=xterm (8 colours) and
with TERM=xterm-256color; /M on a light theme puts no black bars on it; on a 132 x 43 terminal after 60 lines of
shell output no old text is left once the report is drawn; the report ended gives the earlier screen back, with
no cell left in its colours.

Usage: test_xterm_pixels.py path/to/BRIMWARN.EXE
"""

import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimprocess  # noqa: E402
import brimskip  # noqa: E402
import test_report  # noqa: E402

check = brimcopy.Checks()
TOOLS = ("Xvfb", "xterm", "xwd", "convert")
BORDER = 2  # xterm's inner border, set on its command line
# A flagged row is told from a normal one when its text's colour lies at least this far from the normal text's
# (Euclidean distance in RGB, 0 to 441), or its strokes are at least this much wider (bold).
COLOUR_DISTANCE = 60
STROKE_RATIO = 1.3
# A pixel belongs to a cell's text when it lies this far from the cell's background.
INK_DISTANCE = 60
# A cell lies on a black background when at least this share of its pixels is black.
BLACK_SHARE = 0.85


def distance(a, b):
    return sum((x - y) ** 2 for x, y in zip(a, b)) ** 0.5


class Display:
    """A private X server on the first free display number from :90 up, stopped by its process id."""

    def __init__(self):
        self.number = next(n for n in range(90, 200) if not os.path.exists("/tmp/.X11-unix/X%d" % n)
                           and not os.path.exists("/tmp/.X%d-lock" % n))
        self.name = ":%d" % self.number
        self.server = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-br"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists("/tmp/.X11-unix/X%d" % self.number):
            if time.monotonic() > deadline or self.server.poll() is not None:
                raise RuntimeError("Xvfb did not start on " + self.name)
            time.sleep(0.05)
        self.terminals = []

    def xterm(self, columns, rows, command, cwd, colours=()):
        terminal = subprocess.Popen(["xterm", "-display", self.name, "+sb", "-bw", "0", "-b", str(BORDER),
                                     "-geometry", "%dx%d+0+0" % (columns, rows), *colours, "-e", "sh", "-c", command],
                                    cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.terminals.append(terminal)
        return terminal

    def screenshot(self):
        """The screen as rows of (r, g, b)."""
        xwd = subprocess.run(["xwd", "-display", self.name, "-root", "-silent"], capture_output=True, check=True)
        size = subprocess.run(["convert", "xwd:-", "-format", "%w %h", "info:"], input=xwd.stdout,
                              capture_output=True, check=True).stdout.split()
        width, height = int(size[0]), int(size[1])
        raw = subprocess.run(["convert", "xwd:-", "-depth", "8", "rgb:-"], input=xwd.stdout, capture_output=True,
                             check=True).stdout
        return Picture(raw, width, height)

    def close(self):
        for terminal in self.terminals:
            terminal.kill()
            terminal.wait()
        # SIGTERM, so that the server removes its socket and lock file; what a server that had to be killed
        # left behind is removed here, when the lock names it.
        self.server.terminate()
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        lock = "/tmp/.X%d-lock" % self.number
        try:
            with open(lock) as f:
                ours = int(f.read().strip()) == self.server.pid
        except (OSError, ValueError):
            ours = False
        if ours:
            for path in (lock, "/tmp/.X11-unix/X%d" % self.number):
                try:
                    os.unlink(path)
                except OSError:
                    pass


class Picture:
    def __init__(self, raw, width, height):
        self.width, self.height, self.raw = width, height, raw

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.raw[i], self.raw[i + 1], self.raw[i + 2]

    def window(self):
        """The bounding box of what is not the black root: the xterm window."""
        xs, ys = [], []
        for y in range(0, self.height, 1):
            row = self.raw[y * self.width * 3:(y + 1) * self.width * 3]
            if row.strip(b"\0"):
                ys.append(y)
                first = (len(row) - len(row.lstrip(b"\0"))) // 3
                last = (len(row.rstrip(b"\0")) - 1) // 3
                xs += [first, last]
        return min(xs), min(ys), max(xs), max(ys)


class Cells:
    """The picture of an xterm of columns x rows cells at the top left."""

    def __init__(self, picture, columns, rows):
        self.picture = picture
        left, top, right, bottom = picture.window()
        self.left, self.top = left + BORDER, top + BORDER
        self.width = (right - left + 1 - 2 * BORDER) // columns
        self.height = (bottom - top + 1 - 2 * BORDER) // rows

    def pixels(self, row, column):
        x0 = self.left + (column - 1) * self.width
        y0 = self.top + (row - 1) * self.height
        return [[self.picture.pixel(x, y) for x in range(x0, x0 + self.width)] for y in range(y0, y0 + self.height)]

    def background(self, row, column):
        counts = {}
        for line in self.pixels(row, column):
            for p in line:
                counts[p] = counts.get(p, 0) + 1
        return max(counts, key=counts.get)

    def ink(self, row, first, last):
        """The text of cells first..last of row: its mean colour and its mean stroke width in pixels."""
        colours, runs = [], []
        for column in range(first, last + 1):
            bg = self.background(row, column)
            for line in self.pixels(row, column):
                run = 0
                for p in line + [bg]:
                    if distance(p, bg) > INK_DISTANCE:
                        colours.append(p)
                        run += 1
                    elif run:
                        runs.append(run)
                        run = 0
        if not colours:
            return None, 0
        mean = tuple(sum(c[i] for c in colours) / len(colours) for i in range(3))
        return mean, sum(runs) / len(runs)


def wait_for(predicate, display, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        shot = display.screenshot()
        if predicate(shot):
            time.sleep(0.3)  # the rest of the drawing
            return display.screenshot()
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


def report_drawn(columns, rows):
    """The report's prompt is on row 25."""
    def drawn(shot):
        try:
            cells = Cells(shot, columns, rows)
            ink = cells.ink(25, 27, 53)[0]
        except ValueError:
            return False
        return ink is not None
    return drawn


def highlight(display, exe, folder, term):
    name = "TERM=" + term
    command = "env TERM=%s COLORTERM= NO_COLOR= LANG=C.UTF-8 ./BRIMWARN.EXE; sleep 60" % term
    display.xterm(80, 25, command, folder)
    shot = wait_for(report_drawn(80, 25), display)
    if shot is None:
        check(name + ": the report was drawn", False)
        return
    cells = Cells(shot, 80, 25)
    # Row 7 is the flagged drive C:, row 5 the heads in Normal; both on the same background.
    flagged, flagged_stroke = cells.ink(7, 5, 75)
    normal, normal_stroke = cells.ink(5, 3, 78)
    apart = distance(flagged, normal)
    ratio = flagged_stroke / normal_stroke
    print("%s: text colour %s against %s (distance %.0f), strokes %.2f against %.2f px" % (
        name, tuple(round(v) for v in flagged), tuple(round(v) for v in normal), apart, flagged_stroke,
        normal_stroke))
    check(name + ": the flagged row stands out (distance %.0f, stroke ratio %.2f)" % (apart, ratio),
          apart >= COLOUR_DISTANCE or ratio >= STROKE_RATIO)
    check(name + ": on the same background", cells.background(7, 30) == cells.background(5, 30))


def monochrome_light(display, exe, folder):
    command = "env TERM=xterm-256color COLORTERM= NO_COLOR= LANG=C.UTF-8 ./BRIMWARN.EXE /M; sleep 60"
    display.xterm(80, 25, command, folder, colours=("-fg", "black", "-bg", "white"))
    shot = wait_for(report_drawn(80, 25), display)
    if shot is None:
        check("/M: the report was drawn", False)
        return
    cells = Cells(shot, 80, 25)

    # A cell on a black background is black but for its text; the densest glyphs of the report (a bold double
    # frame line) leave a third of the cell light.
    def on_black(row, column):
        pixels = [p for line in cells.pixels(row, column) for p in line]
        return sum(1 for p in pixels if distance(p, (0, 0, 0)) < INK_DISTANCE) >= BLACK_SHARE * len(pixels)

    black = [(r, c) for r in range(1, 26) for c in range(1, 81) if on_black(r, c)]
    check("/M on a light theme: no cell with a black background", not black, repr(black[:10]))
    check("/M on a light theme: the text is there", cells.ink(7, 5, 75)[0] is not None)


def old_text_gone(display, exe, folder):
    command = ("for i in $(seq 1 60); do echo \"OLD LINE $i $(printf '%0120d' 0)\"; done; "
               "env TERM=xterm-256color COLORTERM= NO_COLOR= LANG=C.UTF-8 ./BRIMWARN.EXE; sleep 60")
    display.xterm(132, 43, command, folder)
    shot = wait_for(report_drawn(132, 43), display)
    if shot is None:
        check("132x43: the report was drawn", False)
        return
    cells = Cells(shot, 132, 43)
    terminal_bg = cells.background(43, 132)
    left = [(r, c) for r in range(1, 44) for c in range(1, 133) if (r > 25 or c > 80)
            and any(distance(p, terminal_bg) > INK_DISTANCE for line in cells.pixels(r, c) for p in line)]
    check("132x43: no old text beside or below the report", not left, repr(left[:10]))
    page_bg = cells.background(1, 1)
    inside = [(r, c) for r in (1, 8, 12, 16) for c in range(1, 81)
              if any(distance(p, page_bg) > INK_DISTANCE for line in cells.pixels(r, c) for p in line)]
    check("132x43: the report's blank rows blank", not inside, repr(inside[:10]))


def earlier_screen_back(display, exe, folder):
    """The report ended (by SIGTERM, one of its ways out) gives the xterm its earlier screen back: the shell's
    lines are there again and no cell keeps the report's blue."""
    earlier = 5
    command = ("for i in $(seq 1 %d); do echo \"EARLIER LINE $i $(printf '%%040d' 0)\"; done; "
               "env TERM=xterm-256color COLORTERM= NO_COLOR= LANG=C.UTF-8 ./BRIMWARN.EXE; sleep 60" % earlier)
    # A light theme: the window stands out from the black root, and a drawing colour left on it would too.
    terminal = display.xterm(80, 25, command, folder, colours=("-fg", "black", "-bg", "white"))
    shot = wait_for(report_drawn(80, 25), display)
    if shot is None:
        check("earlier screen: the report was drawn", False)
        return
    cells = Cells(shot, 80, 25)
    check("earlier screen: out of sight while the report waits", cells.ink(1, 1, 12)[0] is None)
    pid = brimprocess.program_under(terminal.pid)
    check("earlier screen: the program found", pid is not None)
    if pid is None:
        return
    os.kill(pid, signal.SIGTERM)

    def ended(picture):
        try:
            return Cells(picture, 80, 25).ink(25, 27, 53)[0] is None
        except ValueError:
            return False
    shot = wait_for(ended, display)
    if shot is None:
        check("earlier screen: the report ended", False)
        return
    cells = Cells(shot, 80, 25)
    white = (255, 255, 255)
    lines_back = [row for row in range(1, earlier + 1) if cells.ink(row, 1, 12)[0] is not None]
    check("earlier screen: the shell's lines again", lines_back == list(range(1, earlier + 1)), repr(lines_back))
    coloured = [(r, c) for r in range(1, 26) for c in range(1, 81) if distance(cells.background(r, c), white) > INK_DISTANCE]
    check("earlier screen: no cell keeps a drawing colour", not coloured,
          repr([(r, c, cells.background(r, c)) for r, c in coloured[:10]]))


def main():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        brimskip.skip("not installed: " + ", ".join(missing))
    exe = os.path.abspath(sys.argv[1])
    record = test_report.flag_below_root()
    if record is None:
        brimskip.skip("/ is less than 2 % used")
    folder = brimcopy.copy_with_record(exe, record)
    try:
        for test in (lambda d: highlight(d, exe, folder, "xterm"),
                     lambda d: highlight(d, exe, folder, "xterm-256color"),
                     lambda d: monochrome_light(d, exe, folder),
                     lambda d: old_text_gone(d, exe, folder),
                     lambda d: earlier_screen_back(d, exe, folder)):
            display = Display()
            try:
                test(display)
            finally:
                display.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    sys.exit(main())
