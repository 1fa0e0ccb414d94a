"""Two setups on one BRIMWARN.EXE never lose a saved change.

Usage: test_two_setups.py <path of the built BRIMWARN.EXE>
Environment: BRIM_OVERLAP_SAVERS (default 4) and BRIM_OVERLAP_SAVES (default 60 per saver).

In two real terminals, setup B deletes every drive while setup A has C on its panel; A's change of C, based on the
list it read before, is then refused with "Settings NOT saved" and why, its panel shows the emptied list, and the file
keeps B's record. Then several savers (record_saver chain) save at once, each based on the record it read:
every save reported saved is the base of the next one (none is overwritten unseen), every record read is whole,
and after the last successful save no copy is left in the directory.
"""
import collections
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimterm  # noqa: E402

check = brimcopy.Checks()
COLOUR = {"TERM": "xterm-256color", "NO_COLOR": None, "LANG": "C.UTF-8", "LC_ALL": None}
START = "C95-00-00-00-00-00-00-00-00-00"
EMPTY = "-00" * 10


def listed(t, row):
    """Letter and value of list line row (1 to 10) as the panel shows them."""
    line = t.capture()[row + 5]
    return line[18:19] + line[30:32]


def stale_save(exe):
    folder = brimcopy.copy_with_record(exe, START)
    path = os.path.join(folder, "BRIMWARN.EXE")
    try:
        with brimterm.TmuxSession(["./BRIMWARN.EXE", "/U"], env=COLOUR, cwd=folder) as a, \
                brimterm.TmuxSession(["./BRIMWARN.EXE", "/U"], env=COLOUR, cwd=folder) as b:
            # A opens Change a Value: its panel has read C95.
            a.wait_for("QUIT")
            a.send_keys("Right")
            a.wait_for("Change a Value")
            a.send_keys("Enter")
            a.wait_for("Enter Drive LETTER")
            check("A lists C95", listed(a, 1) == "C95", listed(a, 1))
            # B deletes every drive and is told nothing went wrong.
            b.wait_for("Delete all Drives")  # the DISK menu opens at start
            b.send_keys("Down", "Down", "Down", "Enter")
            b.wait_for("ARE YOU SURE?  Y/N")
            b.send_keys("y")
            b.wait_until(lambda: brimcopy.read_record(path) == EMPTY, what="B's save")
            b.wait_until(lambda: listed(b, 10) == "-00" and "Add a Disk Drive" in "\n".join(b.capture()),
                         what="the menu back over B's emptied list")
            check("B reports no failure", not any("NOT saved" in line for line in b.capture()))
            # A's change of C is based on the list from before B's save.
            a.enter_flag_value("c", "50")
            a.send_keys("y")
            a.wait_for("Settings NOT saved")
            a.wait_for("[press any key to continue]")
            said = "\n".join(a.capture())
            check("A is told that another setup changed the list",
                  "Another setup changed the list;" in said and "this is the list on file" in said, said)
            check("A's panel shows the record on file", [listed(a, row) for row in range(1, 11)] == ["-00"] * 10,
                  "\n".join(a.capture()))
            check("B's record stays", brimcopy.read_record(path) == EMPTY, brimcopy.read_record(path))
            for t in (a, b):
                t.send_keys("Escape")
            a.send_keys("End", "Enter")
            b.send_keys("End", "Enter")
            check("A ends", a.wait_exit() == 0)
            check("B ends", b.wait_exit() == 0)
        check("no copy left", os.listdir(folder) == ["BRIMWARN.EXE"], repr(os.listdir(folder)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def overlapping_saves(exe):
    saver = brimcopy.saver_path(exe)
    if saver is None:
        check("record_saver was built beside BRIMWARN.EXE", False)
        return
    savers = int(os.environ.get("BRIM_OVERLAP_SAVERS", "4"))
    saves = int(os.environ.get("BRIM_OVERLAP_SAVES", "60"))
    folder = brimcopy.copy_with_record(exe, START)
    try:
        running = [subprocess.Popen([saver, "chain", str(n), str(saves)], cwd=folder, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True) for n in range(savers)]
        lines = []
        for process in running:
            out, err = process.communicate(timeout=300)
            check("saver %d ends" % process.pid, process.returncode == 0, err)
            lines += out.split("\n")[:-1]
        results = [line.split(" ") for line in lines]
        check("one line per save", len(results) == savers * saves and all(len(r) == 3 for r in results),
              "\n".join(lines[:20]))
        produced = {r[1] for r in results}
        torn = [r[0] for r in results if r[0] != START and r[0] not in produced]
        check("every record read is one that was saved whole", not torn, repr(torn[:5]))
        saved = [(r[0], r[1]) for r in results if r[2] == "saved"]
        check("some saves were refused, so they did overlap", len(saved) < len(results), "no save was ever refused")
        # The saved records form one chain from the start record: each is the base of at most one later save.
        following = collections.defaultdict(list)
        for base, record in saved:
            following[base].append(record)
        lost = {base: records for base, records in following.items() if len(records) > 1}
        check("no save reported saved was overwritten unseen", not lost, repr(list(lost.items())[:3]))
        record, chain = START, 0
        while following.get(record):
            record, chain = following[record][0], chain + 1
        check("the chain covers every save reported saved", chain == len(saved), "%d of %d" % (chain, len(saved)))
        on_file = brimcopy.read_record(os.path.join(folder, "BRIMWARN.EXE"))
        check("the file holds the last save of the chain", on_file == record, on_file + " vs " + record)
        check("no copy left after the last save", os.listdir(folder) == ["BRIMWARN.EXE"], repr(os.listdir(folder)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    exe = os.path.abspath(sys.argv[1])
    overlapping_saves(exe)
    if brimterm.tmux_available():
        stale_save(exe)
    else:
        print("skip two setups in terminals: tmux is not installed")
    return check.report()


if __name__ == "__main__":
    sys.exit(main())
