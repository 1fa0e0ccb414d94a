"""The built BRIMWARN.EXE doing its main job: a flagged check run in a real terminal shows the table, the warning
and the prompt, waits for a key and leaves the terminal sane; a copy under another name shows the
missing-executable screen; a run without a terminal prints the report as text and ends at once.

Usage: test_report.py path/to/BRIMWARN.EXE
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimterm  # noqa: E402
import brimskip  # noqa: E402

check = brimcopy.Checks()
COLOUR = {"TERM": "xterm-256color", "NO_COLOR": None, "COLORTERM": None, "LANG": "C.UTF-8", "LC_ALL": None}


def flag_below_root():
    """A record whose flag value for C lies two below the percentage of / now, so that / may move by one while the
    test runs."""
    percent = brimcopy.root_percent()
    if percent < 2:
        return None
    return "C%02d-00-00-00-00-00-00-00-00-00" % min(percent - 2, 99)


def flagged_run(exe):
    record = flag_below_root()
    if record is None:
        brimskip.partial("flagged run", "/ is less than 2 % used")
        return
    folder = brimcopy.copy_with_record(exe, record)
    try:
        with brimterm.TmuxSession(["./BRIMWARN.EXE"], env=COLOUR, cwd=folder) as t:
            t.wait_for("[press any key to continue]")
            lines = t.capture()
            screen = "\n".join(lines)
            check("title in row 3", "BRIMWARN   Version 3.1" in lines[2], screen)
            check("heads in row 5", lines[4].startswith("  Drive    Space Total   Space Free   Space Used"), screen)
            check("C in row 7", lines[6].startswith("    C:"), screen)
            check("warning in row 18", lines[17][27:52] == "W   A   R   N   I   N   G", screen)
            check("exceeds in row 20", lines[19][21:].startswith("Disk Space Used  EXCEEDS  Flag Value!"), screen)
            check("prompt at row 25, column 27", lines[24][26:] == "[press any key to continue]", screen)
            cells = t.cells()
            # The flagged row in Highlight (white on blue), the heads in Normal (grey on blue): the 256-colour
            # palette's entries nearest to the PC's FFFFFF, AAAAAA and 0000AA.
            check("C row highlighted", cells[6][4][1] == {"fg": ("256", 231), "bg": ("256", 19)}, repr(cells[6][4]))
            check("heads in Normal", cells[4][2][1] == {"fg": ("256", 248), "bg": ("256", 19)}, repr(cells[4][2]))
            row, column, visible = t.cursor()
            check("cursor hidden at the prompt", not visible, repr((row, column, visible)))
            time.sleep(0.5)
            check("waits for a key", not t.dead())
            tty = t._tmux("display-message", "-p", "-t", "main", "#{pane_tty}").strip()
            t.send_keys("x")
            status = t.wait_exit()
            check("exit status 0", status == 0, repr(status))
            after = t.capture()
            check("screen blank after the key", all(not line.strip() for line in after), "\n".join(after))
            settings = brimcopy.tty_settings(tty)
            check("echo back", " echo " in " " + settings.replace("\n", " ") + " ", settings)
            check("canonical mode back", " icanon " in " " + settings.replace("\n", " ") + " ", settings)
            check("cursor visible at the end", t.cursor()[2])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def renamed_copy(exe):
    # Run from its own folder, and by its path from another folder that holds no BRIMWARN.EXE either: a program
    # under another name finds its file in neither place.
    folder = brimcopy.copy_with_record(exe, "C95-00-00-00-00-00-00-00-00-00", name="BW.EXE")
    elsewhere = tempfile.mkdtemp(prefix="brimwarn-elsewhere-")
    try:
        for program, cwd in (("./BW.EXE", folder), (os.path.join(folder, "BW.EXE"), elsewhere)):
            with brimterm.TmuxSession([program, "/U"], env=COLOUR, cwd=cwd) as t:
                status = t.wait_exit()
                lines = t.capture()
                screen = "\n".join(lines)
                check(f"{program}: renamed copy ends at once with 1, a failure", status == 1, repr(status))
                check(f"{program}: missing-executable text", len(lines) >= 22
                      and lines[9][19:] == "BRIMWARN  has  detected a  major error."
                      and lines[18][19:] == "program file is corrupt."
                      and lines[20][19:] == "It was looked for in the current directory,"
                      and lines[21][19:] == "then as the running program's own file.", screen)
                check(f"{program}: no setup menu", "DISK" not in lines[0], screen)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(elsewhere, ignore_errors=True)


def no_terminal(exe):
    record = flag_below_root()
    if record is None:
        return
    folder = brimcopy.copy_with_record(exe, record)
    try:
        start = time.monotonic()
        done = subprocess.run(["./BRIMWARN.EXE"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=20)
        seconds = time.monotonic() - start
        out = done.stdout.decode("utf-8", errors="replace")
        check("no terminal: status 0", done.returncode == 0, repr(done.returncode))
        check("no terminal: ends at once", seconds < 5, "%.1f s" % seconds)
        check("no terminal: the warning as text, the flagged row marked",
              "W   A   R   N   I   N   G" in out and "\n>   C:" in out, out)
        check("no terminal: the warning points at the marks", "(marked > above)" in out and "Highlighted" not in out,
              out)
        check("no terminal: no prompt for a key", "press any key" not in out, out)
        check("no terminal: no escape sequences", "\x1b" not in out, repr(out[:200]))
        # Nothing flagged and no switch: nothing at all.
        brimcopy.write_record(os.path.join(folder, "BRIMWARN.EXE"), "C99-00-00-00-00-00-00-00-00-00")
        if brimcopy.root_percent() < 99:
            quiet = subprocess.run(["./BRIMWARN.EXE"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=20)
            check("no terminal, nothing flagged: silent", quiet.stdout == b"" and quiet.returncode == 0,
                  repr(quiet.stdout[:200]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    exe = os.path.abspath(sys.argv[1])
    no_terminal(exe)
    if not brimterm.tmux_available():
        brimskip.partial("terminal checks", "tmux is not installed")
    else:
        flagged_run(exe)
        renamed_copy(exe)
    return check.report()


if __name__ == "__main__":
    sys.exit(brimskip.status(main()))
