"""The built BRIMWARN.EXE inside GNU screen (itself in tmux): with screen's altscreen off, which ignores the alternate
screen, a report ended by its key or by SIGTERM leaves the window clean (what it drew erased in the default
colours, no cell in a drawing colour, the shell's next line on a line of its own); with altscreen on the shell's
earlier lines come back.

Usage: test_gnu_screen.py path/to/BRIMWARN.EXE
"""

import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimskip  # noqa: E402
import brimterm  # noqa: E402
import test_terminal_ways_out as ways  # noqa: E402

check = brimcopy.Checks()


def run_in_screen(exe, folder, altscreen, end):
    name = "altscreen %s, %s" % (altscreen, end)
    config = tempfile.NamedTemporaryFile("w", suffix=".screenrc", delete=False)
    # No detaching on the hang-up that ends the test: screen ends with its tmux pane and leaves no session behind.
    config.write("startup_message off\nautodetach off\naltscreen %s\nterm screen\nhardstatus off\n" % altscreen)
    config.close()
    command = ways.SHOW_EARLIER + "./BRIMWARN.EXE /S; echo \"STATUS $?\"; sleep 100"
    try:
        with brimterm.TmuxSession(["screen", "-q", "-c", config.name, "sh", "-c", command],
                                  env={"TERM": "tmux-256color", "LANG": "C.UTF-8", "LC_ALL": None, "NO_COLOR": None,
                                       "COLORTERM": None, "STY": None}, cwd=folder) as t:
            t.wait_for(ways.PROMPT)
            time.sleep(0.3)
            if end == "a key":
                t.send_keys("x")
            else:
                ways.signal_program(t, signal.SIGTERM)
            t.wait_for("STATUS")
            time.sleep(0.3)
            lines = t.capture()
            status = "STATUS 0" if end == "a key" else "STATUS 143"
            row = next((i for i, line in enumerate(lines) if "STATUS" in line), None)
            check(name + ": the shell's next line on a line of its own", row is not None and lines[row] == status,
                  ways.screen_of(lines))
            others = [line for i, line in enumerate(lines) if line.strip() and i != row and line != "Terminated"]
            if altscreen == "on":
                check(name + ": the earlier lines again", others == ways.EARLIER, ways.screen_of(lines))
            else:
                check(name + ": the drawing erased", others == [], ways.screen_of(lines))
            coloured = ways.coloured_cells(t)
            check(name + ": no cell keeps a drawing colour", not coloured, repr(coloured[:10]))
    finally:
        os.unlink(config.name)


def main():
    if not brimterm.tmux_available():
        brimskip.skip("tmux is not installed")
    if shutil.which("screen") is None:
        brimskip.skip("GNU screen is not installed")
    exe = os.path.abspath(sys.argv[1])
    folder = brimcopy.copy_with_record(exe, "C99-00-00-00-00-00-00-00-00-00")
    try:
        for altscreen in ("off", "on"):
            for end in ("a key", "SIGTERM"):
                run_in_screen(exe, folder, altscreen, end)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    sys.exit(main())
