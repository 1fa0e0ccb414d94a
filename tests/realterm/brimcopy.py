"""Copies of the built BRIMWARN.EXE with a chosen record, for the tests of the real program."""

import ctypes
import os
import shutil
import subprocess
import tempfile

RECORD_OFFSET = 44486
RECORD_SIZE = 30
# The drive list and the room for letter pins after it, which an install and the package keep as they stand.
SETTINGS_SIZE = RECORD_SIZE + 12 * 1024


def used_percent(point):
    """The used percentage of the volume at point as the program computes it: df's Used over Used plus Avail,
    rounded down."""
    st = os.statvfs(point)
    used = (st.f_blocks - st.f_bfree) * st.f_frsize
    total = used + st.f_bavail * st.f_frsize
    return (used * 100) // total if total else 0


def root_percent():
    return used_percent("/")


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


def fnv1a(data):
    """FNV-1a, 32 bits: the checksum of a pin list."""
    value = 2166136261
    for byte in data:
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value


def pin_list(pins):
    """These pins [(letter, mount point)] as a save from setup writes their list: "PIN1", the count, each letter in
    letter order with its mount point's length and bytes, then the FNV-1a checksum."""
    area = b"PIN1" + b"%02d" % len(pins)
    for letter, point in sorted(pins):
        point = point.encode() if isinstance(point, str) else point
        area += letter.encode() + b"%04d" % len(point) + point
    return area + b"%08X" % fnv1a(area)


def pin_area(pins):
    """The pins' room holding these pins: their list, then the fill."""
    area = pin_list(pins)
    return area + b"\xb5" * (SETTINGS_SIZE - RECORD_SIZE - len(area))


def write_pins(path, pins):
    """Writes a pin list after the record, as a save from setup writes one."""
    with open(path, "r+b") as f:
        f.seek(RECORD_OFFSET + RECORD_SIZE)
        f.write(pin_area(pins))


def read_record(path):
    with open(path, "rb") as f:
        f.seek(RECORD_OFFSET)
        return f.read(RECORD_SIZE).decode("ascii", errors="replace")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def saver_path(exe):
    """The record_saver test helper built beside exe, or None."""
    candidate = os.path.join(os.path.dirname(exe), "record_saver")
    return candidate if os.access(candidate, os.X_OK) else None


def tty_settings(tty):
    """The stty -a text of a terminal device."""
    return subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True).stdout


def start_stopped(program, cwd):
    """Starts program and holds it just after exec, so that its file is a running program's (ETXTBSY); None
    where ptrace is not permitted."""
    libc = ctypes.CDLL(None, use_errno=True)
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            if libc.ptrace(0, 0, None, None) == 0:  # PTRACE_TRACEME: stop at exec
                os.execv(program, [program, "/U"])
        finally:
            os._exit(99)
    _, status = os.waitpid(pid, 0)
    return pid if os.WIFSTOPPED(status) else None


class Checks:
    """Collects failed checks, so that one run reports all of them."""

    def __init__(self):
        self.failures = []

    def __call__(self, what, ok, detail=""):
        if not ok:
            self.failures.append(what + (("\n" + detail) if detail else ""))

    def report(self):
        """Prints the failures; the exit status for the test."""
        for failure in self.failures:
            print("FAIL:", failure)
        if self.failures:
            return 1
        print("ok")
        return 0
