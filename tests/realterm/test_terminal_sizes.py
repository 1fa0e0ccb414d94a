"""The built BRIMWARN.EXE on terminals of other sizes than the PC's screen, in tmux: larger ones keep no old text
beside or below the drawing, and get the earlier screen back at the end; smaller ones get the report in words and
setup's request for room, which gives way to setup once the terminal has grown; a report that shrinks while it
waits says its words and draws its table again once grown; after Ctrl-C and Ctrl-Z in setup the shell's screen
comes back; after the missing-executable screen the shell starts on a line of its own below its last line; in a
locale that is not UTF-8 the frames join.

Usage: test_terminal_sizes.py path/to/BRIMWARN.EXE
"""

import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimskip  # noqa: E402
import brimterm  # noqa: E402
import test_report  # noqa: E402

check = brimcopy.Checks()
COLOUR = {"TERM": "xterm-256color", "NO_COLOR": None, "COLORTERM": None, "LANG": "C.UTF-8", "LC_ALL": None}
# Sixty lines of shell output, each longer than the page is wide, ahead of the program.
OLD_TEXT = "for i in $(seq 1 60); do echo \"OLD LINE $i $(printf '%0110d' 0)\"; done; "


def screen_of(lines):
    return "\n".join(lines)


def beyond_page(lines):
    """The text of the terminal outside the page's 80 x 25 cells."""
    return [line[80:] for line in lines[:25]] + lines[25:]


def larger_terminal(exe, width, height):
    record = test_report.flag_below_root()
    if record is None:
        print("skip larger terminal: / is less than 2 % used")
        return
    folder = brimcopy.copy_with_record(exe, record)
    name = "%dx%d" % (width, height)
    try:
        with brimterm.TmuxSession(["sh", "-c", OLD_TEXT + "./BRIMWARN.EXE"], env=COLOUR, cwd=folder,
                                  width=width, height=height) as t:
            t.wait_for("[press any key to continue]")
            lines = t.capture()
            check(name + ": no old text while the report waits", "OLD LINE" not in screen_of(lines), screen_of(lines))
            check(name + ": nothing beside or below the page", all(not part.strip() for part in beyond_page(lines)),
                  screen_of(lines))
            check(name + ": the report in place", lines[6].startswith("    C:") and
                  lines[24][26:53] == "[press any key to continue]", screen_of(lines))
            t.send_keys("Enter")
            check(name + ": exit status", t.wait_exit() == 0)
            lines = t.capture()
            # Drawn on the alternate screen: the shell's earlier output comes back, down to its last line.
            check(name + ": at the end the earlier screen again", "OLD LINE 60 " in screen_of(lines)
                  and "press any key" not in screen_of(lines), screen_of(lines))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def smaller_terminal_report(exe):
    record = test_report.flag_below_root()
    if record is None:
        print("skip smaller terminal: / is less than 2 % used")
        return
    folder = brimcopy.copy_with_record(exe, record)
    try:
        with brimterm.TmuxSession(["sh", "-c", "./BRIMWARN.EXE; echo PROMPT"], env=COLOUR, cwd=folder,
                                  width=60, height=20) as t:
            t.wait_for("[press any key to continue]")
            lines = [line for line in t.capture() if line.strip()]
            # The drive over its value marked; the terminal wraps the line at its width.
            words = re.compile(r"^> BRIMWARN: C: \(/\) is \d+ %% used \(flag %d %%\), over its flag value$"
                               % int(record[1:3]))
            check("60x20: the report in words", len(lines) >= 2 and words.match("".join(lines[:-1])) is not None
                  and lines[-1] == "[press any key to continue]", screen_of(t.capture()))
            check("60x20: no frame cut off", "═" not in screen_of(t.capture()))
            t.send_keys("x")
            check("60x20: exit status", t.wait_exit() == 0)
            lines = [line for line in t.capture() if line.strip()]
            check("60x20: the shell on the line below", lines[-2:] == ["[press any key to continue]", "PROMPT"],
                  screen_of(t.capture()))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def smaller_terminal_setup(exe):
    folder = brimcopy.copy_with_record(exe, "C95-00-00-00-00-00-00-00-00-00")
    try:
        with brimterm.TmuxSession(["./BRIMWARN.EXE", "/U"], env=COLOUR, cwd=folder, width=60, height=20) as t:
            t.wait_for("needs a terminal of at least 80 x 24")
            lines = t.capture()
            check("setup 60x20: says how large it is", "This one is 60 x 20." in lines, screen_of(lines))
            check("setup 60x20: no menu cut off", "DISK" not in screen_of(lines), screen_of(lines))
            t.send_keys("Right")  # typed at a screen that cannot be seen: dropped
            time.sleep(0.3)
            t.resize(70, 22)
            t.wait_for("This one is 70 x 22.")
            t.resize(80, 25)
            t.wait_for("QUIT")
            time.sleep(0.3)
            lines = t.capture()
            check("setup 80x25: drawn once large enough, the first menu open", "Add a Disk Drive" in screen_of(lines)
                  and "needs a terminal" not in screen_of(lines), screen_of(lines))
            t.resize(100, 30)
            t.wait_until(lambda: len(t.capture()) == 30, 5, "the larger window")
            time.sleep(0.3)
            lines = t.capture()
            check("setup 100x30: nothing beside or below the page", all(not p.strip() for p in beyond_page(lines))
                  and "QUIT" in lines[0], screen_of(lines))
            t.send_keys("C-c")
            check("setup 100x30: Ctrl-C ends it", t.wait_exit() == 130, repr(t.exit_status()))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def shrunk_report(exe):
    """A report that waits while the terminal shrinks to 60 x 20 says its drives in words, the request for a key in
    sight; grown back it draws the table again; the key ends it and the earlier screen comes back."""
    record = test_report.flag_below_root()
    if record is None:
        print("skip shrunk report: / is less than 2 % used")
        return
    folder = brimcopy.copy_with_record(exe, record)
    try:
        with brimterm.TmuxSession(["sh", "-c", "printf 'EARLIER LINE\\n'; ./BRIMWARN.EXE; printf PROMPT"],
                                  env=COLOUR, cwd=folder) as t:
            t.wait_for("[press any key to continue]")
            t.resize(60, 20)
            t.wait_until(lambda: any(line.startswith("> BRIMWARN: C: (/)") for line in t.capture()), 5,
                         "the words on the small terminal")
            lines = t.capture()
            check("shrunk to 60x20: the words, the request for a key in sight", len(lines) == 20 and
                  "[press any key to continue]" in lines and "over its flag" in screen_of(lines), screen_of(lines))
            check("shrunk to 60x20: nothing of the table cut off", "Flag Value" not in screen_of(lines)
                  and "═" not in screen_of(lines), screen_of(lines))
            t.resize(80, 25)
            t.wait_until(lambda: len(t.capture()) == 25 and "Flag Value" in screen_of(t.capture()), 5,
                         "the table again")
            time.sleep(0.3)
            lines = t.capture()
            check("grown to 80x25: the table and its prompt again", lines[24][26:53] == "[press any key to continue]"
                  and "BRIMWARN:" not in screen_of(lines), screen_of(lines))
            t.send_keys("x")
            check("shrunk and grown: exit status", t.wait_exit() == 0)
            t.wait_for("PROMPT")
            lines = t.capture()
            check("shrunk and grown: the earlier screen again", lines[:2] == ["EARLIER LINE", "PROMPT"],
                  screen_of(lines))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def interrupted_setup(exe, width, height):
    """Ctrl-C in setup: the earlier screen comes back, and the shell's next words start the line below its text."""
    folder = brimcopy.copy_with_record(exe, "C95-00-00-00-00-00-00-00-00-00")
    name = "Ctrl-C %dx%d" % (width, height)
    try:
        with brimterm.TmuxSession(["sh", "-c", "trap : INT; printf 'EARLIER 1\\nEARLIER 2\\n'; ./BRIMWARN.EXE /U; printf PROMPT"],
                                  env=COLOUR, cwd=folder, width=width, height=height) as t:
            t.wait_for("QUIT")
            time.sleep(0.2)
            t.send_keys("C-c")
            t.wait_for("PROMPT")
            lines = t.capture()
            check(name + ": the earlier lines, the prompt alone on the next", lines[:3] == ["EARLIER 1", "EARLIER 2",
                                                                                          "PROMPT"], screen_of(lines))
            check(name + ": nothing of the drawing left", not any(line.strip() for line in lines[3:]),
                  screen_of(lines))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def suspended_setup(exe):
    folder = brimcopy.copy_with_record(exe, "C95-00-00-00-00-00-00-00-00-00")
    command = "set -m; echo EARLIER; ./BRIMWARN.EXE /U; echo PROMPT; read -r _; fg"
    try:
        with brimterm.TmuxSession(["bash", "-c", command], env=COLOUR, cwd=folder, width=100, height=30) as t:
            t.wait_for("QUIT")
            t.wait_until(lambda: t._tmux("display-message", "-p", "-t", "main", "#{pane_current_command}").strip()
                         .endswith("BRIMWARN.EXE"), 5, "the program in the foreground")
            time.sleep(0.3)
            t.send_keys("C-z")
            t.wait_for("PROMPT")
            lines = t.capture()
            stopped = next((i for i, line in enumerate(lines) if "Stopped" in line), None)
            # Ctrl-Z leaves the alternate screen: the shell's screen while the program is stopped.
            check("Ctrl-Z: the earlier screen, Stopped on a line of its own below it",
                  lines[0] == "EARLIER" and stopped is not None and lines[stopped].lstrip().startswith("["),
                  screen_of(lines))
            check("Ctrl-Z: nothing of the drawing while stopped", "QUIT" not in screen_of(lines), screen_of(lines))
            t.send_keys("Enter")
            time.sleep(0.5)
            t.wait_until(lambda: "Stopped" not in screen_of(t.capture()), 5, "the redraw after fg")
            lines = t.capture()
            check("after fg: redrawn, nothing beside or below", "QUIT" in lines[0]
                  and all(not p.strip() for p in beyond_page(lines)), screen_of(lines))
            t.send_keys("C-c")
            t.wait_exit()
            lines = t.capture()
            check("after fg and Ctrl-C: the shell's screen again", lines[0] == "EARLIER"
                  and "QUIT" not in screen_of(lines), screen_of(lines))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def missing_screen(exe, width, height):
    """The missing-executable screen ends by itself and stays; the shell starts on the line below its last line of
    text (worked out from what it shows), and no row below keeps a drawing colour."""
    folder = brimcopy.copy_with_record(exe, "C95-00-00-00-00-00-00-00-00-00", name="BW.EXE")
    name = "missing screen %dx%d" % (width, height)
    try:
        with brimterm.TmuxSession("./BW.EXE; printf PROMPT", env=COLOUR, cwd=folder, width=width, height=height) as t:
            t.wait_for("PROMPT")
            lines = t.capture()
            row = next(i for i, line in enumerate(lines) if "PROMPT" in line)
            text = [i for i, line in enumerate(lines) if line.strip() and i != row]
            check(name + ": the message whole", "BRIMWARN  has  detected a  major error." in lines[9]
                  and lines[18][19:] == "program file is corrupt.", screen_of(lines))
            check(name + ": the prompt alone on the line below the last text", lines[row] == "PROMPT"
                  and row == max(text) + 1, "%d\n%s" % (row, screen_of(lines)))
            cells = t.cells()
            coloured = [r for r in range(row, len(cells)) if any("bg" in style for _, style in cells[r])]
            check(name + ": no drawing colour from the prompt's row down", not coloured, repr(coloured))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def ascii_frames(exe):
    folder = brimcopy.copy_with_record(exe, "C95-00-00-00-00-00-00-00-00-00")
    env = dict(COLOUR, LANG="C", LC_ALL="C", LC_CTYPE=None)
    try:
        with brimterm.TmuxSession(["./BRIMWARN.EXE", "/U"], env=env, cwd=folder) as t:
            t.wait_for("QUIT")
            t.send_keys("Enter")
            t.wait_for("Enter Drive LETTER")
            lines = t.capture()
            frame_rows = [line for line in lines if line.strip().startswith("+")]
            check("ascii: only ASCII", all(ord(ch) < 128 for ch in screen_of(lines)), screen_of(lines))
            check("ascii: the divider meets the frame at a +", len(lines) > 17 and lines[3][39] == "+"
                  and lines[17][39] == "+", screen_of(lines))
            check("ascii: corners +, lines - and |", frame_rows and all(set(r.strip()) <= set("+-") for r in frame_rows)
                  and any("|" in line for line in lines), screen_of(lines))
            t.send_keys("C-c")
            t.wait_exit()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if not brimterm.tmux_available():
        brimskip.skip("tmux is not installed")
    exe = os.path.abspath(sys.argv[1])
    larger_terminal(exe, 100, 30)
    larger_terminal(exe, 132, 43)
    smaller_terminal_report(exe)
    smaller_terminal_setup(exe)
    shrunk_report(exe)
    interrupted_setup(exe, 80, 25)
    interrupted_setup(exe, 100, 30)
    suspended_setup(exe)
    for width, height in ((80, 24), (80, 25), (100, 30)):
        missing_screen(exe, width, height)
    ascii_frames(exe)
    return check.report()


if __name__ == "__main__":
    sys.exit(main())
