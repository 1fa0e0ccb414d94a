"""Every way out of a run that waits for a key leaves the terminal as the built BRIMWARN.EXE found it, in tmux, on
terminals with an alternate screen (xterm-256color, tmux-256color) and on one without (a terminfo entry of the
test's own, compiled by tic, with smcup and rmcup cancelled): after /S and a key, a warning and a key, Exit to DOS,
Ctrl-C and SIGTERM the shell's earlier lines are on screen again (without an alternate screen: erased with the
drawing), the shell's next line starts a line of its own and no cell keeps a drawing colour. Ctrl-Z gives the
shell its screen while the program is stopped, and fg draws the report again. Keys typed after the key that ends
the report reach the shell.

Usage: test_terminal_ways_out.py path/to/BRIMWARN.EXE
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimprocess  # noqa: E402
import brimskip  # noqa: E402
import brimterm  # noqa: E402
import test_report  # noqa: E402

check = brimcopy.Checks()
PROMPT = "[press any key to continue]"
EARLIER = ["EARLIER 1", "EARLIER 2", "EARLIER 3"]
# The shell outlives a Ctrl-C meant for the program, as brimterm's own does.
SHOW_EARLIER = "trap : INT; printf '%s\\n'; " % "\\n".join(EARLIER)
NO_ALTERNATE = "brimtest-nosmcup"
# xterm-256color as it stands but for the alternate screen: what the terminals that lack one leave to the program.
NO_ALTERNATE_SOURCE = NO_ALTERNATE + "|xterm-256color without an alternate screen,\n\tsmcup@, rmcup@, use=xterm-256color,\n"
TERMS = ("xterm-256color", "tmux-256color", NO_ALTERNATE)


def screen_of(lines):
    return "\n".join(lines)


def environment(term, terminfo):
    return {"TERM": term, "TERMINFO": terminfo, "NO_COLOR": None, "COLORTERM": None, "LANG": "C.UTF-8",
            "LC_ALL": None}


def signal_program(t, signal):
    """Sends signal to the BRIMWARN.EXE under the pane's shells (the program is not the shell's own child here)."""
    pid = brimprocess.program_under(t._tmux("display-message", "-p", "-t", "main", "#{pane_pid}").strip())
    if pid is None:
        raise brimterm.TmuxError("the program is not running")
    os.kill(pid, signal)


def coloured_cells(t):
    """The cells that show a background colour, as (row, column) from 1."""
    return [(r + 1, c + 1) for r, row in enumerate(t.cells()) for c, (_, style) in enumerate(row) if "bg" in style]


def given_back(name, t, term, status_line):
    """The screen after the run: the shell's line alone on its own line, the earlier lines back where the terminal
    has an alternate screen (else nothing of them or of the drawing), and no cell in a drawing colour."""
    lines = t.capture()
    row = next((i for i, line in enumerate(lines) if status_line in line), None)
    check(name + ": the shell's next line on a line of its own", row is not None and lines[row] == status_line,
          screen_of(lines))
    # The shell's own word on a signal ("Terminated") aside.
    others = [line for i, line in enumerate(lines) if line.strip() and i != row and line != "Terminated"]
    if term == NO_ALTERNATE:
        check(name + ": the drawing erased", others == [], screen_of(lines))
    else:
        check(name + ": the earlier lines again, above it", row is not None and row >= len(EARLIER)
              and lines[:len(EARLIER)] == EARLIER and others == EARLIER, screen_of(lines))
    coloured = coloured_cells(t)
    check(name + ": no cell keeps a drawing colour", not coloured, repr(coloured[:10]))
    check(name + ": the cursor visible", t.cursor()[2])


def ways_out(exe, terminfo, record):
    plain = brimcopy.copy_with_record(exe, "C99-00-00-00-00-00-00-00-00-00")
    flagged = brimcopy.copy_with_record(exe, record)
    ways = [
        ("/S and a key", plain, ["/S"], PROMPT, lambda t: t.send_keys("x"), 0),
        ("a warning and a key", flagged, [], "EXCEEDS", lambda t: t.send_keys("x"), 0),
        ("Exit to DOS", plain, ["/U"], "QUIT", lambda t: t.send_keys("End", "Enter"), 0),
        ("Ctrl-C", plain, ["/S"], PROMPT, lambda t: t.send_keys("C-c"), 130),
        ("SIGTERM", plain, ["/S"], PROMPT, lambda t: signal_program(t, signal.SIGTERM), 143),
    ]
    try:
        for term in TERMS:
            for way, folder, arguments, wait_text, action, status in ways:
                name = "%s, %s" % (term, way)
                command = SHOW_EARLIER + " ".join(["./BRIMWARN.EXE"] + arguments) + "; echo \"STATUS $?\""
                with brimterm.TmuxSession(["sh", "-c", command], env=environment(term, terminfo), cwd=folder) as t:
                    t.wait_for(wait_text)
                    time.sleep(0.2)
                    check(name + ": the earlier lines out of sight while it waits",
                          EARLIER[0] not in screen_of(t.capture()), screen_of(t.capture()))
                    action(t)
                    t.wait_for("STATUS")
                    given_back(name, t, term, "STATUS %d" % status)
    finally:
        shutil.rmtree(plain, ignore_errors=True)
        shutil.rmtree(flagged, ignore_errors=True)


def stopped_and_resumed(exe, terminfo):
    folder = brimcopy.copy_with_record(exe, "C99-00-00-00-00-00-00-00-00-00")
    command = ("set -m; " + SHOW_EARLIER + "./BRIMWARN.EXE /S; echo STOPPED; read -r _; fg >/dev/null; "
               "echo \"STATUS $?\"")
    try:
        for term in TERMS:
            name = term + ", Ctrl-Z"
            with brimterm.TmuxSession(["bash", "-c", command], env=environment(term, terminfo), cwd=folder) as t:
                t.wait_for(PROMPT)
                t.wait_until(lambda: t._tmux("display-message", "-p", "-t", "main", "#{pane_current_command}")
                             .strip().endswith("BRIMWARN.EXE"), 5, "the program in the foreground")
                time.sleep(0.3)
                t.send_keys("C-z")
                t.wait_for("STOPPED")
                lines = t.capture()
                stopped = next((i for i, line in enumerate(lines) if "Stopped" in line), None)
                check(name + ": Stopped on a line of its own", stopped is not None
                      and lines[stopped].lstrip().startswith("["), screen_of(lines))
                if term != NO_ALTERNATE:
                    check(name + ": the shell's screen while stopped", lines[:len(EARLIER)] == EARLIER
                          and PROMPT not in screen_of(lines), screen_of(lines))
                check(name + ": the shell's lines in its own colours", not any(
                    "bg" in style for r in range(stopped or 0, len(lines)) for _, style in t.cells()[r]),
                    screen_of(lines))
                t.send_keys("Enter")
                t.wait_until(lambda: "STOPPED" not in screen_of(t.capture()) and PROMPT in screen_of(t.capture()),
                             5, "the report drawn again after fg")
                time.sleep(0.3)
                lines = t.capture()
                check(name + ": after fg the report whole", lines[24][26:53] == PROMPT and
                      lines[6].startswith("    C:"), screen_of(lines))
                t.send_keys("x")
                t.wait_for("STATUS")
                lines = t.capture()
                row = next(i for i, line in enumerate(lines) if "STATUS" in line)
                check(name + ": after fg and a key, the shell's next line on its own", lines[row] == "STATUS 0",
                      screen_of(lines))
                check(name + ": nothing of the drawing left", PROMPT not in screen_of(lines), screen_of(lines))
                check(name + ": no cell keeps a drawing colour", not coloured_cells(t), repr(coloured_cells(t)[:10]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def typed_ahead(exe, terminfo):
    """The key that ends the report is the program's; what is typed after it is the shell's."""
    folder = brimcopy.copy_with_record(exe, "C99-00-00-00-00-00-00-00-00-00")
    command = "./BRIMWARN.EXE /S; read -r line; echo \"GOT:$line\""
    try:
        for keys in ("xhello", "\x1b[Ahello"):  # a letter, and an arrow: an escape sequence is one key
            name = "typed ahead after %r" % keys[:-5]
            with brimterm.TmuxSession(["sh", "-c", command], env=environment("xterm-256color", terminfo),
                                      cwd=folder) as t:
                t.wait_for(PROMPT)
                t.send_text(keys)  # in one go: all there before the program reads the first key
                t.wait_until(lambda: PROMPT not in screen_of(t.capture()), 5, "the end of the report")
                t.send_text(" world")
                t.send_keys("Enter")
                t.wait_for("GOT:")
                line = next(line for line in t.capture() if "GOT:" in line)
                check(name + ": the keys after it reach the shell", line == "GOT:hello world", line)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if not brimterm.tmux_available():
        brimskip.skip("tmux is not installed")
    if shutil.which("tic") is None:
        brimskip.skip("tic is not installed")
    # The warning needs a drive over its value: / with a flag value below its use.
    record = test_report.flag_below_root()
    if record is None:
        brimskip.skip("/ is less than 2 % used")
    exe = os.path.abspath(sys.argv[1])
    terminfo = tempfile.mkdtemp(prefix="brimwarn-terminfo-")
    try:
        source = os.path.join(terminfo, "entries.src")
        with open(source, "w") as f:
            f.write(NO_ALTERNATE_SOURCE)
        subprocess.run(["tic", "-x", "-o", terminfo, source], check=True, capture_output=True)
        ways_out(exe, terminfo, record)
        stopped_and_resumed(exe, terminfo)
        typed_ahead(exe, terminfo)
    finally:
        shutil.rmtree(terminfo, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    sys.exit(main())
