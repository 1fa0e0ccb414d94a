"""Copies of the built BRIMWARN.EXE with a chosen record, for the tests of the real program."""

import os
import shutil
import tempfile

RECORD_OFFSET = 44486
RECORD_SIZE = 30


def root_percent():
    """The used percentage of / as the program computes it: df's Used over Used plus Avail, rounded down."""
    st = os.statvfs("/")
    used = (st.f_blocks - st.f_bfree) * st.f_frsize
    total = used + st.f_bavail * st.f_frsize
    return (used * 100) // total if total else 0


def copy_with_record(exe, record, name="BRIMWARN.EXE"):
    """A temporary folder holding a copy of exe under name with record at the record's offset."""
    folder = tempfile.mkdtemp(prefix="brimwarn-")
    target = os.path.join(folder, name)
    shutil.copy2(exe, target)
    write_record(target, record)
    return folder


def write_record(path, record):
    with open(path, "r+b") as f:
        f.seek(RECORD_OFFSET)
        f.write(record.encode("ascii"))


def read_record(path):
    with open(path, "rb") as f:
        f.seek(RECORD_OFFSET)
        return f.read(RECORD_SIZE).decode("ascii", errors="replace")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def tty_settings(tty):
    """The stty -a text of a terminal device."""
    import subprocess
    return subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True).stdout
