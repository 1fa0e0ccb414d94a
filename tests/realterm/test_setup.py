"""Setup in a real terminal: /U, change C's flag value, confirm, Exit to DOS. The running program's own
BRIMWARN.EXE then holds the new record (size and every other byte unchanged), the terminal is sane, and the next
check run uses the new value. Run from its own folder, and by its path from another folder: the program then reads
and saves its own file, and the list read again after a save shows the new record.

Delete all Drives asks first, and only Y empties the list.

Usage: test_setup.py path/to/BRIMWARN.EXE
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimskip  # noqa: E402
import brimterm  # noqa: E402

check = brimcopy.Checks()
COLOUR = {"TERM": "xterm-256color", "NO_COLOR": None, "LANG": "C.UTF-8", "LC_ALL": None}


def change_value(exe, from_elsewhere):
    folder = brimcopy.copy_with_record(exe, "C95-00-00-00-00-00-00-00-00-00")
    path = os.path.join(folder, "BRIMWARN.EXE")
    elsewhere = tempfile.mkdtemp(prefix="brimwarn-elsewhere-")
    program, cwd = (path, elsewhere) if from_elsewhere else ("./BRIMWARN.EXE", folder)
    before = brimcopy.read_bytes(path)
    percent = brimcopy.root_percent()
    new_value = max(10, min(percent - 1, 99)) if percent > 10 else 10
    digits = "%02d" % new_value
    try:
        with brimterm.TmuxSession([program, "/U"], env=COLOUR, cwd=cwd) as t:
            t.wait_for("QUIT")
            t.send_keys("Right")
            t.wait_for("Change a Value")
            t.send_keys("Enter")
            t.wait_for("Enter Drive LETTER")
            t.enter_flag_value("c", digits)
            t.send_keys("y")
            # After the save the dialog starts over for the next drive, with the list re-read.
            t.wait_until(lambda: any(line.startswith("║      1)         C           " + digits) for line in t.capture()),
                         what="the list showing the new value")
            check("record saved while the program runs", brimcopy.read_record(path)[:3] == "C" + digits,
                  brimcopy.read_record(path))
            t.send_keys("Escape")
            t.wait_for("QUIT")
            t.send_keys("End", "Enter")
            tty = t._tmux("display-message", "-p", "-t", "main", "#{pane_tty}").strip()
            status = t.wait_exit()
            check("exit status 0", status == 0, repr(status))
            check("screen blank after Exit to DOS", all(not line.strip() for line in t.capture()))
            settings = " " + brimcopy.tty_settings(tty).replace("\n", " ") + " "
            check("echo and canonical mode back", " echo " in settings and " icanon " in settings, settings)
            check("cursor visible", t.cursor()[2])
        after = brimcopy.read_bytes(path)
        check("size unchanged", len(after) == len(before))
        off = brimcopy.RECORD_OFFSET
        check("only the record changed", after[:off] == before[:off] and after[off + 30:] == before[off + 30:])
        check("new record", after[off:off + 30] == ("C%s-00-00-00-00-00-00-00-00-00" % digits).encode())
        check("no temporary left", os.listdir(folder) == ["BRIMWARN.EXE"], repr(os.listdir(folder)))
        check("nothing written in the current folder", os.listdir(elsewhere) == [], repr(os.listdir(elsewhere)))
        # The next check run uses the new value: without a terminal it prints the report when C is now flagged.
        done = subprocess.run([program, "/S"], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        out = done.stdout.decode("utf-8", errors="replace")
        # As plain text a flagged row is marked with '>' in its first column.
        row = next((line for line in out.splitlines() if line[1:].startswith("   C:")), "")
        check("next run shows the new flag value", row.rstrip().endswith(str(new_value) + " %"), out)
        # The percentage is the row's own: / may have moved since it was read before the session.
        figures = re.findall(r"(\d+) %", row)
        check("next run flags C when its value lies below the percentage",
              len(figures) == 2 and (int(figures[0]) > new_value) == ("EXCEEDS" in out), out)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(elsewhere, ignore_errors=True)


def delete_all(exe):
    """The slip the DISK menu invites: it opens on Add a Disk Drive, and one Up wraps to Delete all Drives. Enter
    there only asks; Esc and other keys wait at the question, N goes back with the list as it was, Y empties it.
    The record bytes after each."""
    start = "C95D80-00-00-00-00-00-00-00-00"
    folder = brimcopy.copy_with_record(exe, start)
    path = os.path.join(folder, "BRIMWARN.EXE")
    try:
        with brimterm.TmuxSession(["./BRIMWARN.EXE", "/U"], env=COLOUR, cwd=folder) as t:
            for keys, record in ((["Escape", "x", "n"], start), (["N"], start), (["y"], "-00" * 10)):
                t.wait_for("Add a Disk Drive")
                t.send_keys("Up", "Enter")
                t.wait_for("ARE YOU SURE?  Y/N")
                check("Delete all: the question where Delete a Drive asks it", "ARE YOU SURE?  Y/N" in t.capture()[9][51:69],
                      "\n".join(t.capture()))
                check("Delete all: nothing saved while it asks", brimcopy.read_record(path) == start)
                for key in keys:
                    t.send_keys(key)
                t.wait_until(lambda: "ARE YOU SURE?" not in "\n".join(t.capture()), what="the answer taken")
                t.wait_until(lambda: brimcopy.read_record(path) == record, what="the record after %r" % keys)
                check("Delete all after %r: the record" % keys, brimcopy.read_record(path) == record,
                      brimcopy.read_record(path))
            # Show all Drives and Show all Values wait under their prompt with the cursor hidden, as the report does.
            for menu_keys, heading, menu_item in ((["Down", "Down"], "Show all Drives", "Add a Disk Drive"),
                                                  (["Right", "Down"], "Show all Values", "Change a Value")):
                t.wait_for("QUIT")
                t.send_keys(*menu_keys, "Enter")
                t.wait_for(heading)
                t.wait_for("[press any key to continue]")
                check(heading + ": the cursor hidden at the prompt", not t.cursor()[2], repr(t.cursor()))
                t.send_keys("Space")
                t.wait_for(menu_item)
            t.send_keys("End", "Enter")
            check("Delete all: setup ends", t.wait_exit() == 0)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if not brimterm.tmux_available():
        brimskip.skip("tmux is not installed")
    for from_elsewhere in (False, True):
        change_value(os.path.abspath(sys.argv[1]), from_elsewhere)
    delete_all(os.path.abspath(sys.argv[1]))
    return check.report()


if __name__ == "__main__":
    sys.exit(main())
