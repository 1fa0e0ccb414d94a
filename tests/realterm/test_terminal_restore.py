"""The terminal is always given back by the built BRIMWARN.EXE: after Ctrl-C, SIGTERM, SIGHUP, a normal end and
Exit to DOS, the cursor is visible, echo and canonical mode are back, and text written afterwards comes out in
the terminal's default attributes.

Usage: test_terminal_restore.py path/to/BRIMWARN.EXE
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimterm  # noqa: E402

check = brimcopy.Checks()
COLOUR = {"TERM": "xterm-256color", "NO_COLOR": None, "LANG": "C.UTF-8", "LC_ALL": None}


def ending(name, folder, arguments, wait_text, action):
    with brimterm.TmuxSession(["./BRIMWARN.EXE"] + arguments, env=COLOUR, cwd=folder) as t:
        tty = t._tmux("display-message", "-p", "-t", "main", "#{pane_tty}").strip()
        t.wait_for(wait_text)
        action(t)
        status = t.wait_exit()
        settings = " " + brimcopy.tty_settings(tty).replace("\n", " ") + " "
        check(name + ": echo back", " echo " in settings, settings)
        check(name + ": canonical mode back", " icanon " in settings, settings)
        check(name + ": signals still on", " isig " in settings, settings)
        row, column, visible = t.cursor()
        check(name + ": cursor visible", visible)
        # Text written now shows the attributes the terminal was left in.
        with open(tty, "w") as out:
            out.write("\r\nAFTER")
        t.wait_for("AFTER")
        cells = t.cells()
        styles = [style for line in cells for ch, style in line if ch in "AFTER"][-5:]
        check(name + ": default attributes", styles == [{}] * 5, repr(styles))
        return status


def main():
    if not brimterm.tmux_available():
        print("skip: tmux is not installed")
        return 0
    exe = os.path.abspath(sys.argv[1])
    folder = brimcopy.copy_with_record(exe, "C99-00-00-00-00-00-00-00-00-00")
    prompt = "[press any key to continue]"
    try:
        status = ending("Ctrl-C", folder, ["/S"], prompt, lambda t: t.send_keys("C-c"))
        check("Ctrl-C ends the program by its signal", status == 130, repr(status))
        status = ending("SIGTERM", folder, ["/S"], prompt, lambda t: t.signal("TERM"))
        check("SIGTERM ends the program by its signal", status == 143, repr(status))
        status = ending("SIGHUP", folder, ["/S"], prompt, lambda t: t.signal("HUP"))
        check("SIGHUP ends the program by its signal", status == 129, repr(status))
        status = ending("normal end", folder, ["/S"], prompt, lambda t: t.send_keys("x"))
        check("normal end: status 0", status == 0, repr(status))
        status = ending("Exit to DOS", folder, ["/U"], "QUIT", lambda t: t.send_keys("End", "Enter"))
        check("Exit to DOS: status 0", status == 0, repr(status))
        status = ending("Ctrl-C in setup", folder, ["/U"], "QUIT", lambda t: t.send_keys("C-c"))
        check("Ctrl-C in setup ends the program", status == 130, repr(status))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    sys.exit(main())
