"""What a save costs: time and peak memory of one save through the program's own file layer (record_saver), on
the built BRIMWARN.EXE and on sparse files of 1 and 4 GiB with its head and record (which must be refused at once,
with no copy made). Run by hand:

    python3 bench/saves.py build/BRIMWARN.EXE [rounds]

Prints one line per case: the median wall time, the largest peak memory, the saves that reported success, and the
disk blocks of the folder before and after.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "realterm"))
import brimcopy  # noqa: E402

RECORDS = ("A50C80-00-00-00-00-00-00-00-00", "C95-00-00-00-00-00-00-00-00-00")


def blocks(folder):
    return sum(os.lstat(os.path.join(folder, name)).st_blocks for name in os.listdir(folder))


def one_save(saver, folder, record):
    start = time.monotonic()
    child = subprocess.Popen([saver, "save", "1", record], cwd=folder, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _pid, status, usage = os.wait4(child.pid, 0)
    return time.monotonic() - start, usage.ru_maxrss, os.waitstatus_to_exitcode(status) == 0


def main():
    exe = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    saver = brimcopy.saver_path(exe)
    if saver is None:
        sys.exit("record_saver is not built beside BRIMWARN.EXE")
    for label, size in (("built file", None), ("sparse 1 GiB", 1 << 30), ("sparse 4 GiB", 4 << 30)):
        folder = tempfile.mkdtemp(prefix="brim-bench-saves-")
        try:
            path = os.path.join(folder, "BRIMWARN.EXE")
            shutil.copy2(exe, path)
            if size is not None:
                os.truncate(path, size)
            before = blocks(folder)
            times, memory, saved = [], 0, 0
            for n in range(rounds):
                elapsed, peak, ok = one_save(saver, folder, RECORDS[n % 2])
                times.append(elapsed)
                memory = max(memory, peak)
                saved += ok
            print(f"{label:14} median {statistics.median(times) * 1000:8.1f} ms  peak {memory // 1024:5} MiB  "
                  f"saved {saved}/{rounds}  disk blocks {before} -> {blocks(folder)}")
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
