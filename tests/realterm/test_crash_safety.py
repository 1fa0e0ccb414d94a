"""Saves of the drive list killed with SIGKILL at random moments never tear BRIMWARN.EXE.

Usage: test_crash_safety.py <path of the built BRIMWARN.EXE>
Environment: BRIM_CRASH_ROUNDS (default 150) and BRIM_CRASH_SEED (default: from the clock, printed) to repeat a run.

Each round starts record_saver on a copy of the program in a temporary directory, saving two records in turn
through the program's own file layer, and kills it after a random delay. In every other round a copy of the program
is held running meanwhile, so that the saves meet a busy text file as they do from the setup screens. After each kill:
the file runs, has its size, mode and every byte outside the record as before, and its record is one of the two
records whole; anything else in the directory is a temporary of the killed save. A save that then runs to its end
adds no file of its own.
"""
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402

RECORD_OFFSET = brimcopy.RECORD_OFFSET
RECORD_SIZE = brimcopy.RECORD_SIZE
OLD_RECORD = b"C95-00-00-00-00-00-00-00-00-00"
# Differs from OLD_RECORD in every byte, so that any mix of the two shows.
NEW_RECORD = b"B11D22F33H44J55L66N77P88R99T18"
MAJOR_ERROR = "BRIMWARN  has  detected a  major error."
TEMPORARY = re.compile(r"^\.BRIMWARN\.EXE\.[A-Za-z0-9]{6}$")
RUN_TIMEOUT = 30


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)




def outside_record(data):
    return data[:RECORD_OFFSET] + data[RECORD_OFFSET + RECORD_SIZE:]


def saver_path(exe):
    saver = brimcopy.saver_path(exe)
    if saver is None:
        raise Failure("record_saver was not built beside BRIMWARN.EXE (it needs BUILD_TESTING)")
    return saver



def end_stopped(pid):
    if pid is not None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)


def save(saver, workdir, count, *records):
    return subprocess.run([saver, "save", str(count), *(r.decode() for r in records)], cwd=workdir,
                          capture_output=True, timeout=RUN_TIMEOUT)


def timed_saves(saver, workdir, count):
    start = time.monotonic()
    done = save(saver, workdir, count, NEW_RECORD, OLD_RECORD)
    check(done.returncode == 0, f"a save without interruption failed: {done.stderr!r}")
    return time.monotonic() - start


def others_in(workdir):
    return {name for name in os.listdir(workdir) if name != "BRIMWARN.EXE"}


def check_after_kill(copy, workdir, pristine, mode):
    data = brimcopy.read_bytes(copy)
    check(len(data) == len(pristine), f"size {len(data)} after a kill, was {len(pristine)}")
    record = data[RECORD_OFFSET:RECORD_OFFSET + RECORD_SIZE]
    check(record in (OLD_RECORD, NEW_RECORD), f"torn record after a kill: {record!r}")
    check(outside_record(data) == outside_record(pristine), "bytes outside the record changed")
    check(stat.S_IMODE(os.stat(copy).st_mode) == mode, "the file lost its mode")
    strays = {name for name in others_in(workdir) if not TEMPORARY.match(name)}
    check(not strays, f"unexpected files beside the program: {sorted(strays)}")
    done = subprocess.run(["./BRIMWARN.EXE"], cwd=workdir, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=RUN_TIMEOUT)
    check(done.returncode == 0, f"the program no longer runs cleanly (status {done.returncode}): {done.stderr!r}")
    check(MAJOR_ERROR not in done.stdout.decode(errors="replace"), "the program finds its file corrupted")
    return record


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: test_crash_safety.py <path of BRIMWARN.EXE>")
    exe = os.path.abspath(sys.argv[1])
    rounds = int(os.environ.get("BRIM_CRASH_ROUNDS", "150"))
    seed = int(os.environ.get("BRIM_CRASH_SEED", str(time.time_ns() % 1_000_000_007)))
    rng = random.Random(seed)
    print(f"seed {seed}, {rounds} rounds")

    workdir = tempfile.mkdtemp(prefix="brim-crash-")
    try:
        saver = saver_path(exe)
        copy = os.path.join(workdir, "BRIMWARN.EXE")
        shutil.copy2(exe, copy)
        pristine = brimcopy.read_bytes(copy)
        mode = stat.S_IMODE(os.stat(copy).st_mode)
        check(pristine[RECORD_OFFSET:RECORD_OFFSET + RECORD_SIZE] == OLD_RECORD, "the built file holds another record")

        # Kill moments span the saver's start-up and several whole saves.
        first = timed_saves(saver, workdir, 1)
        per_save = max((timed_saves(saver, workdir, 21) - first) / 20, 1e-4)
        window = first + 4 * per_save
        print(f"start-up and one save {first * 1000:.1f} ms, one more save {per_save * 1000:.1f} ms")
        held_running = True

        seen = {OLD_RECORD: 0, NEW_RECORD: 0}
        killed_mid_save = 0
        for n in range(rounds):
            runner = brimcopy.start_stopped(copy, workdir) if n % 2 == 1 else None
            if n % 2 == 1 and runner is None:
                held_running = False
            try:
                saver_run = subprocess.Popen([saver, "save", "1000000", OLD_RECORD.decode(), NEW_RECORD.decode()],
                                             cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(rng.uniform(0, window))
                saver_run.send_signal(signal.SIGKILL)
                saver_run.wait()
            finally:
                end_stopped(runner)

            try:
                seen[check_after_kill(copy, workdir, pristine, mode)] += 1
                left = others_in(workdir)
                killed_mid_save += bool(left)
                done = save(saver, workdir, 1, NEW_RECORD)
                check(done.returncode == 0, f"a save after the kill failed: {done.stderr!r}")
                check(brimcopy.read_bytes(copy)[RECORD_OFFSET:RECORD_OFFSET + RECORD_SIZE] == NEW_RECORD,
                      "a save after the kill did not take")
                after = others_in(workdir)
                check(not after, f"a whole save after the kill left files behind: {sorted(after)}")
            except Failure as failure:
                raise Failure(f"round {n} (seed {seed}): {failure}") from None

        print(f"after the kills: old record {seen[OLD_RECORD]}, new record {seen[NEW_RECORD]}; "
              f"{killed_mid_save} kills left a temporary, each cleared by the next whole save")
        if not held_running:
            print("note: ptrace is not permitted here, so no round had the program running during its saves")
        check(rounds < 20 or (seen[OLD_RECORD] and seen[NEW_RECORD]),
              "the kills never landed between the two records: the kill window is off")
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
