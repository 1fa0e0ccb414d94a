"""The terminal renderer in a real terminal (tmux): the screens that term_demo draws through the Linux
console show the right characters and styles on colour, 24-bit, monochrome and ASCII terminals, on an 80 x 24
terminal, after resizes, after Ctrl-Z and fg, and the terminal is sane after every way out.

Usage: test_renderer.py path/to/BRIMWARN.EXE  (term_demo is built beside it)
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimskip  # noqa: E402
import brimterm  # noqa: E402

failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s:\n    got  %r\n    want %r" % (what, got, want))


# The labels of row 3: attribute, column, and the style tmux shows for it by kind of terminal.
LABELS = [0x07, 0x17, 0x1F, 0x30, 0x70, 0x4E, 0x0F, 0x08, 0x01, 0x87]
# With 8 or 16 colours (TERM=xterm) a bright foreground is also bold.
ANSI_STYLE = {0x07: {}, 0x17: {"fg": 7, "bg": 4}, 0x1F: {"fg": 15, "bg": 4, "bold": True}, 0x30: {"fg": 0, "bg": 6},
              0x70: {"fg": 0, "bg": 7}, 0x4E: {"fg": 11, "bg": 1, "bold": True},
              0x0F: {"fg": 15, "bg": 0, "bold": True}, 0x08: {"fg": 8, "bg": 0, "bold": True},
              0x01: {"fg": 4, "bg": 0}, 0x87: {"blink": True}}


def _p(fg, bg):
    return {"fg": ("256", fg), "bg": ("256", bg)}


# With 256 colours (TERM=xterm-256color) the palette's nearest entries: grey A8A8A8, blue 0000AF, white FFFFFF.
PALETTE_STYLE = {0x07: {}, 0x17: _p(248, 19), 0x1F: _p(231, 19), 0x30: _p(16, 37), 0x70: _p(16, 248),
                 0x4E: _p(227, 124), 0x0F: _p(231, 16), 0x08: _p(240, 16), 0x01: _p(19, 16), 0x87: {"blink": True}}
GREY, BLUE, WHITE, CYAN, BLACK = (170, 170, 170), (0, 0, 170), (255, 255, 255), (0, 170, 170), (0, 0, 0)
RGB_STYLE = {0x07: {}, 0x17: {"fg": GREY, "bg": BLUE}, 0x1F: {"fg": WHITE, "bg": BLUE},
             0x30: {"fg": BLACK, "bg": CYAN}, 0x4E: {"fg": (255, 255, 85), "bg": (170, 0, 0)}}
MONO_STYLE = {0x07: {}, 0x17: {}, 0x1F: {"bold": True}, 0x30: {"reverse": True}, 0x70: {"reverse": True},
              0x4E: {"bold": True}, 0x0F: {"bold": True}, 0x08: {"dim": True}, 0x01: {"underline": True},
              0x87: {"blink": True}}

SCREEN_ONE_UTF8 = {1: "SCREEN ONE", 2: "TAIL[/S X]", 3: "  ".join("ATTR%02X" % a for a in LABELS),
                   5: "         ╔═══╗", 6: "         ║░▒█║", 7: "         ╚═══╝", 8: "         ☺↑↓→←ß£",
                   24: "═" * 80, 25: " " * 26 + "[press any key to continue]"}
SCREEN_ONE_ASCII = dict(SCREEN_ONE_UTF8)
SCREEN_ONE_ASCII.update({5: "         +---+", 6: "         |###|", 7: "         +---+", 8: "         o^v><BL",
                         24: "-" * 80})


def expect_rows(t, name, rows, height=25):
    # A loaded machine may still be drawing: the rows are given a few seconds to arrive before they are judged.
    wanted = {row: text for row, text in rows.items() if row <= height}

    def shown(lines):
        return {row: lines[row - 1] if row <= len(lines) else None for row in wanted}

    deadline = time.monotonic() + 5
    lines = t.capture()
    while shown(lines) != wanted and time.monotonic() < deadline:
        time.sleep(0.05)
        lines = t.capture()
    for row, text in wanted.items():
        check("%s: row %d" % (name, row), shown(lines)[row], text)


def expect_label_styles(t, name, styles):
    cells = t.cells()
    for i, attribute in enumerate(LABELS):
        if attribute not in styles:
            continue
        got = [style for _, style in cells[2][i * 8:i * 8 + 6]]
        check("%s: style of attribute %02Xh" % (name, attribute), got, [styles[attribute]] * 6)


def demo_command(demo, *arguments):
    quoted = " ".join([demo] + list(arguments))
    # After the demo, the shell reports the terminal's mode on the line where the demo left the cursor.
    return (quoted + "; status=$?; stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon -e echo -e -echo"
            " | tr '\\n' ' '; (exit $status)")


def run_colour(demo):
    env = {"TERM": "xterm", "LANG": "C.UTF-8", "LC_ALL": None, "COLORTERM": None, "NO_COLOR": None}
    with brimterm.TmuxSession(demo_command(demo, "/s", "x"), env=env) as t:
        t.wait_for("SCREEN ONE")
        expect_rows(t, "colour", SCREEN_ONE_UTF8)
        expect_label_styles(t, "colour", ANSI_STYLE)
        check("colour: frame style", t.cells()[4][9][1], {"fg": 15, "bg": 4, "bold": True})
        check("colour: cursor at the prompt, hidden", t.cursor(), (25, 27, False))
        t.send_keys("Up")
        t.wait_for("SCREEN TWO")
        check("colour: Up", t.capture()[11], "KEY 00 48")
        check("colour: row 10 style", t.cells()[9][0][1], {"fg": 11, "bg": 1, "bold": True})
        check("colour: cursor shown at row 10", t.cursor(), (10, 11, True))
        expect_rows(t, "colour after one row", {k: v for k, v in SCREEN_ONE_UTF8.items() if k != 10})
        t.send_keys("Escape")
        t.wait_for("KEY 1B")
        t.send_keys("F1")
        t.wait_for("SCREEN THREE")
        check("colour: F1", t.capture()[11], "KEY 00 3B")
        lines = t.capture()
        check("colour: cleared screen", [l for i, l in enumerate(lines) if i not in (0, 11)], [""] * 23)
        check("colour: cleared in the default colours", t.cells()[0][0][1], {})
        t.send_keys("a")
        t.wait_until(t.dead, 5, "the demo to end")
        check("colour: exit status", t.exit_status(), 0)
        # A run that waits for keys draws on the alternate screen: the end gives the earlier screen back (a blank
        # one here), with the cursor where the run began, and nothing of the drawing left.
        lines = t.capture()
        check("colour: nothing of the drawing left", [l for l in lines if "SCREEN" in l], [])
        check("colour: terminal mode given back, where the run began", lines[0], "icanon echo")
        check("colour: cursor visible at the end", t.cursor()[2], True)


def run_palette(demo):
    env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": None, "COLORTERM": None, "NO_COLOR": None}
    with brimterm.TmuxSession([demo], env=env) as t:
        t.wait_for("SCREEN ONE")
        expect_label_styles(t, "256 colours", PALETTE_STYLE)


def run_truecolour(demo):
    env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": None, "COLORTERM": "truecolor", "NO_COLOR": None}
    with brimterm.TmuxSession([demo], env=env) as t:
        t.wait_for("SCREEN ONE")
        expect_label_styles(t, "truecolor", RGB_STYLE)


def run_monochrome(demo):
    env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": None, "NO_COLOR": "1"}
    with brimterm.TmuxSession([demo, "/s", "x"], env=env) as t:
        t.wait_for("SCREEN ONE")
        expect_rows(t, "monochrome", SCREEN_ONE_UTF8)
        expect_label_styles(t, "monochrome", MONO_STYLE)


def run_ascii(demo):
    env = {"TERM": "xterm-256color", "LANG": "C", "LC_ALL": "C", "LC_CTYPE": None}
    with brimterm.TmuxSession([demo, "/s", "x"], env=env) as t:
        t.wait_for("SCREEN ONE")
        expect_rows(t, "ascii", SCREEN_ONE_ASCII)


def run_24_rows(demo):
    env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": None}
    with brimterm.TmuxSession([demo, "/s", "x"], env=env, height=24) as t:
        t.wait_for("SCREEN ONE")
        rows = dict(SCREEN_ONE_UTF8)
        rows[24] = "═" * 26 + "[press any key to continue]" + "═" * 27
        expect_rows(t, "80x24", rows, height=24)
        check("80x24: cursor on the last row", t.cursor(), (24, 27, False))


def run_resize(demo):
    env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": None}
    with brimterm.TmuxSession([demo, "/s", "x"], env=env) as t:
        t.wait_for("SCREEN ONE")
        t.resize(60, 20)
        t.wait_until(lambda: len(t.capture()) == 20 and t.capture()[0] == "SCREEN ONE", 5, "the small window")
        time.sleep(0.3)
        expect_rows(t, "60x20", {r: v[:60].rstrip() if r != 3 else v[:60] for r, v in SCREEN_ONE_UTF8.items()},
                    height=20)
        t.resize(100, 30)
        t.wait_until(lambda: len(t.capture()) == 30, 5, "the large window")
        time.sleep(0.3)
        expect_rows(t, "100x30", SCREEN_ONE_UTF8, height=30)
        check("100x30: nothing below the page", t.capture()[25:], [""] * 5)


def run_suspend(demo):
    env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": None}
    # A job-control shell: Ctrl-Z stops the demo; the shell clears the screen, shows the mode the demo left and
    # waits for a line before fg takes the demo up again, so that the test sees each step however slow the machine.
    command = ("set -m; " + demo + " /s x; clear; stty -a | tr ' ;' '\\n\\n'"
               " | grep -x -e icanon -e -icanon -e echo -e -echo | tr '\\n' ' '; echo SUSPENDED; read -r _; fg")
    with brimterm.TmuxSession(["bash", "-c", command], env=env) as t:
        t.wait_for("SCREEN ONE")
        # The job-control shell hands the terminal to the demo's process group on its own time; a Ctrl-Z typed
        # before that goes to the shell. Wait until the demo is the terminal's foreground, and settled.
        t.wait_until(lambda: t._tmux("display-message", "-p", "-t", "main", "#{pane_current_command}").strip()
                     == "term_demo", 5, "the demo in the foreground")
        time.sleep(0.3)
        t.send_keys("C-z")
        t.wait_for("SUSPENDED")
        lines = t.capture()
        check("stopped: the shell's screen", any("SCREEN ONE" in line for line in lines), False)
        check("stopped: terminal mode given back", lines[0].split(), ["icanon", "echo", "SUSPENDED"])
        t.send_keys("Enter")
        t.wait_for("SCREEN ONE")  # redrawn in full after fg
        time.sleep(0.3)
        expect_rows(t, "after fg", {r: v for r, v in SCREEN_ONE_UTF8.items()})
        expect_label_styles(t, "after fg", PALETTE_STYLE)
        check("after fg: cursor", t.cursor(), (25, 27, False))
        t.send_keys("Down")
        t.wait_for("KEY 00 50")


def run_interrupt(demo, how):
    env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": None}
    with brimterm.TmuxSession(demo_command(demo), env=env) as t:
        t.wait_for("SCREEN ONE")
        if how == "C-c":
            t.send_keys("C-c")
        else:
            t.signal(how)
        t.wait_until(t.dead, 5, "the demo to end on " + how)
        signals = {"C-c": 2, "TERM": 15, "HUP": 1}
        check("%s: ended by the signal" % how, t.exit_status(), 128 + signals[how])
        # The shell then writes the mode where the cursor stands (after its own word on the signal, if any),
        # in the terminal's default style.
        lines = t.capture()
        found = [(r, line.find("icanon echo")) for r, line in enumerate(lines)
                 if "icanon echo" in line and "-icanon" not in line and "-echo" not in line]
        check("%s: terminal mode given back" % how, bool(found), True)
        check("%s: cursor visible" % how, t.cursor()[2], True)
        if found:
            row, column = found[-1]
            check("%s: default style after the end" % how,
                  [s for _, s in t.cells()[row][column:column + 6]], [{}] * 6)


def main():
    if not brimterm.tmux_available():
        brimskip.skip("tmux is not installed")
    if len(sys.argv) < 2:
        print("usage: test_renderer.py path/to/BRIMWARN.EXE")
        return 2
    demo = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "term_demo")
    if not os.access(demo, os.X_OK):
        print("FAIL: term_demo not found beside %s (build the term_demo target)" % sys.argv[1])
        return 1
    cases = [("colour", run_colour), ("256 colours", run_palette), ("truecolour", run_truecolour), ("monochrome", run_monochrome),
             ("ascii", run_ascii), ("80x24", run_24_rows), ("resize", run_resize), ("suspend", run_suspend),
             ("Ctrl-C", lambda d: run_interrupt(d, "C-c")), ("SIGTERM", lambda d: run_interrupt(d, "TERM")),
             ("SIGHUP", lambda d: run_interrupt(d, "HUP"))]
    for name, case in cases:
        before = len(failures)
        try:
            case(demo)
        except brimterm.TmuxError as error:
            failures.append("%s: %s" % (name, error))
        print("%-12s %s" % (name, "ok" if len(failures) == before else "FAILED"))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
