"""The terminal is always given back by the built BRIMWARN.EXE: after Ctrl-C, SIGTERM, SIGHUP, a normal end and
Exit to DOS, the cursor is visible, echo and canonical mode are back, flow control is as it was, and text written
afterwards comes out in the terminal's default attributes. Ctrl-S never freezes the program: it is an ordinary key
while the program holds the terminal, and a terminal whose output is stopped does not keep SIGTERM from ending it.

Usage: test_terminal_restore.py path/to/BRIMWARN.EXE
"""

import os
import shutil
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimskip  # noqa: E402
import brimterm  # noqa: E402

check = brimcopy.Checks()
COLOUR = {"TERM": "xterm-256color", "NO_COLOR": None, "LANG": "C.UTF-8", "LC_ALL": None}


def stty(tty):
    return " " + brimcopy.tty_settings(tty).replace("\n", " ") + " "


def flow_control(settings):
    """Ctrl-S and Ctrl-Q stop and start output (a tmux pane starts with it on)."""
    return " ixon " in settings


def ending(name, folder, arguments, wait_text, action, timeout=5.0):
    with brimterm.TmuxSession(["./BRIMWARN.EXE"] + arguments, env=COLOUR, cwd=folder) as t:
        tty = t._tmux("display-message", "-p", "-t", "main", "#{pane_tty}").strip()
        t.wait_for(wait_text)
        check(name + ": no flow control while the program holds the terminal", not flow_control(stty(tty)))
        action(t, tty)
        status = t.wait_exit(timeout)
        settings = stty(tty)
        check(name + ": flow control back", flow_control(settings), settings)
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
        brimskip.skip("tmux is not installed")
    exe = os.path.abspath(sys.argv[1])
    folder = brimcopy.copy_with_record(exe, "C99-00-00-00-00-00-00-00-00-00")
    prompt = "[press any key to continue]"
    try:
        status = ending("Ctrl-C", folder, ["/S"], prompt, lambda t, tty: t.send_keys("C-c"))
        check("Ctrl-C ends the program by its signal", status == 130, repr(status))
        status = ending("SIGTERM", folder, ["/S"], prompt, lambda t, tty: t.signal("TERM"))
        check("SIGTERM ends the program by its signal", status == 143, repr(status))
        status = ending("SIGHUP", folder, ["/S"], prompt, lambda t, tty: t.signal("HUP"))
        check("SIGHUP ends the program by its signal", status == 129, repr(status))
        status = ending("normal end", folder, ["/S"], prompt, lambda t, tty: t.send_keys("x"))
        check("normal end: status 0", status == 0, repr(status))
        status = ending("Exit to DOS", folder, ["/U"], "QUIT", lambda t, tty: t.send_keys("End", "Enter"))
        check("Exit to DOS: status 0", status == 0, repr(status))
        status = ending("Ctrl-C in setup", folder, ["/U"], "QUIT", lambda t, tty: t.send_keys("C-c"))
        check("Ctrl-C in setup ends the program", status == 130, repr(status))

        # Ctrl-S is a key like any other: at the report it ends the wait.
        status = ending("Ctrl-S at the report", folder, ["/S"], prompt, lambda t, tty: t.send_keys("C-s"), timeout=1.0)
        check("Ctrl-S at the report is a key", status == 0, repr(status))

        def ctrl_s_then_term(t, tty):
            t.send_keys("C-s")
            t.send_keys("Down")  # the menu still reads keys after Ctrl-S
            t.wait_for("Delete a Drive")
            t.signal("TERM")

        status = ending("Ctrl-S, then SIGTERM", folder, ["/U"], "QUIT", ctrl_s_then_term, timeout=1.0)
        check("Ctrl-S, then SIGTERM: ended by the signal", status == 143, repr(status))

        def stopped_output_then_term(t, tty):
            # What a Ctrl-S does where flow control is on: the terminal takes no more output.
            with open(tty, "wb", buffering=0) as out:
                termios.tcflow(out.fileno(), termios.TCOOFF)
            t.signal("TERM")

        status = ending("stopped output, then SIGTERM", folder, ["/S"], prompt, stopped_output_then_term, timeout=1.0)
        check("stopped output, then SIGTERM: ended by the signal", status == 143, repr(status))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    sys.exit(main())
