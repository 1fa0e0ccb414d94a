"""Saves of the drive list that others try to turn: a folder swapped mid-save by another user, the program file
rewritten in place while it is saved, and ending signals at random moments of a save.

Usage: test_save_races.py <path of the built BRIMWARN.EXE>
Environment: BRIM_RACE_SEED (default: from the clock, printed) to repeat a run.

Saves go through record_saver (built beside the program), which calls the program's own file layer.
- Folder swap (root only): root saves 200 times, in a folder that nobody owns, into nobody's BRIMWARN.EXE, while a
  process of nobody's swaps that folder for a link to a folder of root's and back, as fast as it can. No file
  outside the swapped folder changes, appears or goes.
- In-place rewrite: 40 times, a save runs while another process rewrites BRIMWARN.EXE in place over and over (as
  cp does: cut to nothing, then written from the start). Whatever the save does, the file under the name is never
  a program cut short.
- Ending signals: 60 saves ended by SIGTERM at random moments, and 20 each by SIGHUP and SIGINT: no copy is ever
  left beside the program, and the record is always whole.
"""
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimskip  # noqa: E402

RECORD_OFFSET = brimcopy.RECORD_OFFSET
RECORD_SIZE = brimcopy.RECORD_SIZE
OLD_RECORD = b"C95-00-00-00-00-00-00-00-00-00"
NEW_RECORD = b"B11D22F33H44J55L66N77P88R99T18"
NOBODY = 65534
RUN_TIMEOUT = 60

check = brimcopy.Checks()

# Runs as nobody: swaps the folder work under home for a link to victim and back until killed.
SWAPPER = r"""
import os, sys
home, victim = sys.argv[1], sys.argv[2]
work, real = os.path.join(home, "work"), os.path.join(home, "work.real")
print("ready", flush=True)
while True:
    os.rename(work, real)
    os.symlink(victim, work)
    os.unlink(work)
    os.rename(real, work)
"""

# Rewrites the file in place over and over, as cp onto an existing file does, until killed.
REWRITER = r"""
import os, sys
path, source = sys.argv[1], sys.argv[2]
with open(source, "rb") as f:
    data = f.read()
fd = os.open(path, os.O_WRONLY)
print("ready", flush=True)
while True:
    os.ftruncate(fd, 0)
    for at in range(0, len(data), 128 * 1024):
        os.pwrite(fd, data[at:at + 128 * 1024], at)
"""


def saver_path(exe):
    saver = brimcopy.saver_path(exe)
    if saver is None:
        sys.exit("record_saver was not built beside BRIMWARN.EXE (it needs BUILD_TESTING)")
    return saver


def outside_record(data):
    return data[:RECORD_OFFSET] + data[RECORD_OFFSET + RECORD_SIZE:]


def start_helper(args, **kwargs):
    """Starts a helper that prints "ready" once it runs; returns the process."""
    helper = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    line = helper.stdout.readline()
    if line.strip() != b"ready":
        helper.kill()
        helper.wait()
        raise RuntimeError(f"helper did not start: {helper.stderr.read()!r}")
    return helper


def stop(process):
    process.kill()
    process.wait()
    process.stdout.close()
    process.stderr.close()


def snapshot(top, skip):
    """Every entry under top but the folder skip: its kind, identity, owner, mode, size, time and content."""
    seen = {}
    for folder, folders, files in os.walk(top):
        if os.path.abspath(folder) == os.path.abspath(skip):
            folders[:] = []
            continue
        folders[:] = [d for d in folders if os.path.abspath(os.path.join(folder, d)) != os.path.abspath(skip)]
        for name in folders + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            digest = hashlib.sha256(brimcopy.read_bytes(path)).hexdigest() if os.path.isfile(path) and \
                not os.path.islink(path) else None
            seen[os.path.relpath(path, top)] = (st.st_mode, st.st_ino, st.st_uid, st.st_gid, st.st_size,
                                                st.st_mtime_ns, digest)
    return seen


def folder_swap(exe, saver):
    if os.geteuid() != 0:
        brimskip.partial("folder swap", "running a process as another user needs root")
        return
    if shutil.which("setpriv") is None:
        brimskip.partial("folder swap", "setpriv is not installed")
        return
    base = tempfile.mkdtemp(prefix="brim-swap-")
    swapper = None
    try:
        os.chmod(base, 0o755)
        home = os.path.join(base, "home")
        work = os.path.join(home, "work")
        victim = os.path.join(base, "victim")
        os.makedirs(work)
        os.mkdir(victim)
        for path in (home, work):
            os.chown(path, NOBODY, NOBODY)
        ours = os.path.join(work, "BRIMWARN.EXE")
        shutil.copy2(exe, ours)
        os.chown(ours, NOBODY, NOBODY)
        shutil.copy2(exe, os.path.join(victim, "BRIMWARN.EXE"))
        with open(os.path.join(victim, "notes.txt"), "w") as f:
            f.write("root's own file\n")
        before = snapshot(base, home)

        # The saver works in the real folder whatever its name means meanwhile: it starts there by a descriptor.
        folder_fd = os.open(work, os.O_RDONLY | os.O_DIRECTORY)
        swapper = start_helper(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                                sys.executable, "-c", SWAPPER, home, victim])
        start = time.monotonic()
        done = subprocess.run([saver, "chain", "1", "200"],
                              cwd=f"/proc/self/fd/{folder_fd}", pass_fds=(folder_fd,), capture_output=True,
                              timeout=RUN_TIMEOUT * 5)
        elapsed = time.monotonic() - start
        stop(swapper)
        swapper = None
        os.close(folder_fd)
        # The swapper may have stopped anywhere in its round: the real folder goes back under its name.
        if os.path.islink(work):
            os.unlink(work)
        if not os.path.lexists(work):
            os.rename(os.path.join(home, "work.real"), work)
        after = snapshot(base, home)
        changed = sorted(name for name in set(before) | set(after) if before.get(name) != after.get(name))
        check("folder swap: no file outside the swapped folder changes", not changed,
              f"changed: {changed}")
        lines = done.stdout.decode().splitlines()
        saved = [line.split()[1].encode() for line in lines if line.endswith(" saved")]
        check("folder swap: 200 saves tried", len(lines) == 200, done.stdout.decode())
        record = brimcopy.read_bytes(ours)[RECORD_OFFSET:RECORD_OFFSET + RECORD_SIZE]
        check("folder swap: the saved file holds the last record saved", not saved or record == saved[-1],
              repr(record))
        print(f"folder swap: 200 saves in {elapsed:.1f} s, {len(saved)} saved, {len(lines) - len(saved)} refused; "
              f"{len(changed)} files changed outside the swapped folder")
    finally:
        if swapper is not None:
            stop(swapper)
        shutil.rmtree(base, ignore_errors=True)


def in_place_rewrite(exe, saver):
    folder = tempfile.mkdtemp(prefix="brim-rewrite-")
    try:
        pristine = brimcopy.read_bytes(exe)
        source = os.path.join(folder, "source.bin")
        shutil.copy2(exe, source)
        work = os.path.join(folder, "work")
        os.mkdir(work)
        path = os.path.join(work, "BRIMWARN.EXE")
        saved = refused = 0
        for n in range(40):
            if os.path.exists(path):
                os.unlink(path)
            shutil.copy2(exe, path)
            inode = os.stat(path).st_ino
            rewriter = start_helper([sys.executable, "-c", REWRITER, path, source])
            try:
                done = subprocess.run([saver, "save", "1", NEW_RECORD.decode()], cwd=work, capture_output=True,
                                      timeout=RUN_TIMEOUT)
            finally:
                stop(rewriter)
            if os.stat(path).st_ino == inode:
                refused += 1  # the name still holds the rewritten file: this save did not replace it
                check(f"rewrite round {n}: a save that left the file reports failure", done.returncode == 1)
                continue
            saved += 1
            data = brimcopy.read_bytes(path)
            check(f"rewrite round {n}: the saved file is the whole program", len(data) == len(pristine) and
                  outside_record(data) == outside_record(pristine),
                  f"{len(data)} of {len(pristine)} bytes, or bytes outside the record changed")
            check(f"rewrite round {n}: the saved record", data[RECORD_OFFSET:RECORD_OFFSET + RECORD_SIZE] == NEW_RECORD)
            check(f"rewrite round {n}: no copy left", os.listdir(work) == ["BRIMWARN.EXE"], repr(os.listdir(work)))
        print(f"in-place rewrite: 40 saves, {saved} replaced the file, {refused} refused")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def ending_signals(exe, saver, rng):
    folder = tempfile.mkdtemp(prefix="brim-signals-")
    try:
        path = os.path.join(folder, "BRIMWARN.EXE")
        shutil.copy2(exe, path)
        start = time.monotonic()
        subprocess.run([saver, "save", "1", NEW_RECORD.decode()], cwd=folder, check=True, timeout=RUN_TIMEOUT)
        first = time.monotonic() - start
        start = time.monotonic()
        subprocess.run([saver, "save", "21", OLD_RECORD.decode(), NEW_RECORD.decode()], cwd=folder, check=True,
                       timeout=RUN_TIMEOUT)
        per_save = max((time.monotonic() - start - first) / 20, 1e-4)
        window = first + 4 * per_save
        rounds = [signal.SIGTERM] * 60 + [signal.SIGHUP] * 20 + [signal.SIGINT] * 20
        ended = 0
        for n, sent in enumerate(rounds):
            run = subprocess.Popen([saver, "save", "1000000", OLD_RECORD.decode(), NEW_RECORD.decode()], cwd=folder,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, window))
            run.send_signal(sent)
            run.wait(timeout=RUN_TIMEOUT)
            ended += run.returncode == -sent
            left = sorted(name for name in os.listdir(folder) if name != "BRIMWARN.EXE")
            check(f"signal round {n} ({signal.Signals(sent).name}): no copy left", not left, repr(left))
            record = brimcopy.read_bytes(path)[RECORD_OFFSET:RECORD_OFFSET + RECORD_SIZE]
            check(f"signal round {n}: a whole record", record in (OLD_RECORD, NEW_RECORD), repr(record))
            for name in left:
                os.unlink(os.path.join(folder, name))
        print(f"ending signals: {len(rounds)} saves ended by a signal ({ended} by the signal itself), "
              f"window {window * 1000:.1f} ms")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: test_save_races.py <path of BRIMWARN.EXE>")
    exe = os.path.abspath(sys.argv[1])
    saver = saver_path(exe)
    seed = int(os.environ.get("BRIM_RACE_SEED", str(time.time_ns() % 1_000_000_007)))
    print(f"seed {seed}")
    folder_swap(exe, saver)
    in_place_rewrite(exe, saver)
    ending_signals(exe, saver, random.Random(seed))
    return check.report()


if __name__ == "__main__":
    sys.exit(brimskip.status(main()))
