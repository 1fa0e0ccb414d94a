"""Volumes that hang or vanish never hold up the built BRIMWARN.EXE: with two watched FUSE volumes whose statfs
answers late, or never, the silent run, /S without a terminal, /? and /N each end as their parent sees them (the
end of their output, not only their exit) within 3 s: the first three with status 0 (the report with zeros for
those drives, /? saying they did not answer), /N with status 3 and its one UNKNOWN line saying those drives did
not answer; a volume unmounted
while setup is open reports zeros, not the figures of the file system beneath its mount point.
Across runs, at most one process per hung volume is left in the kernel: 30 /N runs in a row leave one, each run
still within the bound and every run after the first as quick as a normal one; a SIGTERM during the wait leaves no
measuring child that a kill can end (one waiting on a stopped server), while the one stuck in the kernel stays and
keeps its volume's lock.
Another user cannot switch the locks off: a folder that nobody made where root's runs used to keep their locks
(/tmp/brimwarn-0, mode 0777) changes nothing, and one that nobody made in root's own place (/run/brimwarn) is
never used: each run still ends within its bound, and /N says "(no lock folder)" for the volume. The lock files
go once their volume has answered: many FUSE mount cycles leave none.

Usage: test_hung_volumes.py <path of the built BRIMWARN.EXE>
The FUSE file system is tests/volumes/hangfs, built beside the program. The test re-runs itself in a private
mount namespace (unshare -m), so that no other process on the machine sees its mounts; there /run is a folder of
its own (tmpfs), so that the runs' lock folder is the test's alone.
"""
import ctypes
import fcntl
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimterm  # noqa: E402
import brimmount  # noqa: E402
import brimskip  # noqa: E402
from brimmount import mounted  # noqa: E402

EXE = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
INSIDE = "BRIM_HUNG_VOLUMES_NAMESPACE"
BOUND = 3.0
# A run after the first behind a hung volume costs what a normal run costs: far below the answer time.
QUICK = 0.5
LOCKS = "/run/brimwarn"
MOUNT_CYCLES = int(os.environ.get("BRIM_MOUNT_CYCLES", "300"))
PR_SET_CHILD_SUBREAPER = 36
check = brimcopy.Checks()


def hangfs_path():
    return os.path.join(os.path.dirname(EXE), "hangfs")


def fuse_missing():
    """Why hangfs volumes cannot be mounted here, or None."""
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    if not os.access(hangfs_path(), os.X_OK):
        return "hangfs was not built (CMake found no fuse3 through pkg-config)"
    return None


class Volumes:
    """FUSE volumes served by hangfs under one temporary folder; on the way out the servers are killed (which fails
    every pending request, so that stuck measuring children end), the volumes unmounted and the folder removed."""

    def __init__(self):
        self.base = tempfile.mkdtemp(prefix="bh-")
        self.servers = []
        self.points = []

    def mount(self, mode, point=None):
        """A hangfs server in mode on point (by default a new folder under the base); the mount point."""
        if point is None:
            point = os.path.join(self.base, "v%d" % len(self.points))
            os.mkdir(point)
        server = subprocess.Popen([hangfs_path(), mode, point], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.servers.append(server)
        self.points.append(point)
        deadline = time.monotonic() + 10
        while not mounted(point):
            if server.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("hangfs %s did not mount %s" % (mode, point))
            time.sleep(0.02)
        return point

    def unmount(self, point):
        index = self.points.index(point)
        self.servers[index].kill()
        self.servers[index].wait()
        subprocess.run(["umount", "-l", point], stderr=subprocess.DEVNULL)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for server in self.servers:
            if server.poll() is None:
                server.kill()
                server.wait()
        for point in self.points:
            if mounted(point):
                subprocess.run(["umount", "-l", point], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.base, ignore_errors=True)
        reap_orphans()


def reap_orphans():
    """Waits for the measuring children this process inherited as subreaper, now that their servers are gone."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            time.sleep(0.05)


def timed_run(args, cwd, env=None, wrapper=()):
    """Runs with no terminal and reads stdout and stderr to their end: (seconds until both ended and the process
    was reaped, exit status, stdout text). wrapper: words put before the program's path."""
    start = time.monotonic()
    process = subprocess.Popen([*wrapper, os.path.join(cwd, "BRIMWARN.EXE"), *args], cwd=cwd,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    try:
        out, _ = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        out, _ = process.communicate()
    return time.monotonic() - start, process.returncode, out.decode("utf-8", "replace")


def help_letters(text, points):
    """The letters /? gives these mount points, and the rest of each drive's line."""
    found = {}
    for line in text.splitlines():
        fields = line.split()
        if len(fields) >= 3 and len(fields[0]) == 2 and fields[0][1] == ":":
            point = fields[2] if fields[1] == "*" else fields[1]
            if point in points:
                found[point] = (fields[0][0], line)
    return found


def record_watching(letters):
    slots = ["C95"] + [letter + "95" for letter in letters]
    return "".join(slots + ["-00"] * (10 - len(slots)))


def place_record(folder, record):
    """A fresh copy with record put in place by rename: a measuring child stuck in the kernel still maps the old
    file, which therefore cannot be opened for writing (ETXTBSY)."""
    fresh = os.path.join(folder, "BRIMWARN.EXE.new")
    shutil.copy2(EXE, fresh)
    brimcopy.write_record(fresh, record)
    os.replace(fresh, os.path.join(folder, "BRIMWARN.EXE"))


def table_row(text, letter):
    for line in text.splitlines():
        if line.startswith("    %s:" % letter):
            return line
    return None


def shows_nothing(what, out, letters):
    check(what + ": shows nothing", out == "", out)


def table_zeros(what, out, letters):
    for letter in letters:
        row = table_row(out, letter)
        check(what + ": zeros for " + letter, row is not None and row.split()[1:4] == ["0", "0", "0"], repr(row))


def plugin_unknown(what, out, letters):
    lines = out.splitlines()
    check(what + ": one line", len(lines) == 1, out)
    check(what + ": UNKNOWN", out.startswith("BRIMWARN UNKNOWN - "), out)
    text, _, perfdata = out.partition(" | ")
    for letter in letters:
        check(what + ": %s: did not answer" % letter,
              re.search(r"(^|, )%s: \([^)]*\) did not answer" % letter, text.partition(" - ")[2]) is not None, out)
        check(what + ": no figure for " + letter, "'%s:" % letter not in perfdata, out)


# The runs that watch the hung drives: switches, name, exit status, check of stdout.
WATCHING_RUNS = (([], "silent run", 0, shows_nothing),
                 (["/S"], "/S without a terminal", 0, table_zeros),
                 (["/N"], "/N", 3, plugin_unknown))


def two_hung_volumes(mode):
    with Volumes() as volumes:
        points = [volumes.mount(mode), volumes.mount(mode)]
        folder = brimcopy.copy_with_record(EXE, record_watching([]))
        try:
            took, status, out = timed_run(["/?"], folder)
            what = "%s, /?" % mode
            check(what + ": ends within %g s" % BOUND, took < BOUND, "%.2f s" % took)
            check(what + ": exit status 0", status == 0, repr(status))
            found = help_letters(out, points)
            check(what + ": both volumes have letters", len(found) == 2, out)
            for point, (letter, line) in found.items():
                check(what + ": %s: did not answer" % letter, re.search(r" did not answer$", line) is not None and
                      "total" not in line, line)
            letters = [letter for letter, _ in found.values()]

            place_record(folder, record_watching(letters))
            for args, name, expected, check_output in WATCHING_RUNS:
                took, status, out = timed_run(args, folder)
                what = "%s, %s" % (mode, name)
                check(what + ": ends within %g s" % BOUND, took < BOUND, "%.2f s" % took)
                check(what + ": exit status %d" % expected, status == expected, repr(status))
                check_output(what, out, letters)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def unmounted_during_setup():
    if not brimterm.tmux_available():
        brimskip.partial("unmount during setup", "tmux is not installed")
        return
    with Volumes() as volumes:
        point = volumes.mount("answer")
        folder = brimcopy.copy_with_record(EXE, record_watching([]))
        try:
            _, _, out = timed_run(["/?"], folder)
            found = help_letters(out, [point])
            check("answering volume has a letter", point in found, out)
            if point not in found:
                return
            letter, line = found[point]
            check("answering volume measured before", re.search(r"total +3\.9 MiB", line) is not None, line)
            place_record(folder, record_watching([letter]))
            with brimterm.TmuxSession(["./BRIMWARN.EXE", "/U"], env={"TERM": "xterm-256color"}, cwd=folder) as t:
                t.wait_for("QUIT")
                volumes.unmount(point)
                check("unmounted", not mounted(point))
                t.send_keys("Right", "Right", "Enter")
                t.wait_for("[press any key to continue]")
                screen = "\n".join(t.capture())
                row = table_row(screen, letter)
                check("unmounted volume reports zeros", row is not None and row.split()[1:4] == ["0", "0", "0"],
                      screen)
                t.send_keys("x")
                t.wait_for("QUIT")
                t.send_keys("End", "Enter")
                t.wait_exit()
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def children_of(pid):
    """The processes whose parent is pid, with their command names."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                line = stat.read()
        except OSError:
            continue
        command = line[line.index("(") + 1:line.rindex(")")]
        fields = line[line.rindex(")") + 2:].split()
        if int(fields[1]) == pid and fields[0] != "Z":
            found.append((int(entry), command))
    return found


def stuck_measurements():
    """The measuring children that ended runs left behind: they come to this process, their subreaper."""
    return [pid for pid, command in children_of(os.getpid()) if command == "BRIMWARN.EXE"]


def all_stopped(pid):
    """Whether every thread of process pid has stopped. A signal to stop only asks: a thread of a FUSE server that
    has not got round to stopping may still take a request, whose asker then waits in the kernel past any kill."""
    try:
        threads = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return False
    for thread in threads:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, thread)) as stat:
                line = stat.read()
        except OSError:
            continue
        if line[line.rindex(")") + 2] not in "tT":
            return False
    return True


def wait_until(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


F_OFD_GETLK = 36
F_WRLCK = 1
F_UNLCK = 2


def held_locks(folder=LOCKS):
    """The lock files in the lock folder that some process holds now."""
    held = []
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        fd = os.open(os.path.join(folder, name), os.O_RDWR)
        try:
            # struct flock: type, whence, start, len, pid
            answer = fcntl.fcntl(fd, F_OFD_GETLK, struct.pack("hh4xqqi4x", F_WRLCK, 0, 0, 0, 0))
            if struct.unpack("hh4xqqi4x", answer)[0] != F_UNLCK:
                held.append(name)
        finally:
            os.close(fd)
    return held


class OwnLockFolder:
    """A fresh /run (tmpfs, mode 0755 as the system's, or as given) over the one before, for the runs inside, so
    that the locks there are theirs alone; unmounted on the way out."""

    def __init__(self, mode="0755"):
        self.mode = mode

    def __enter__(self):
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=" + self.mode + ",size=1m", "brim-run", "/run"],
                       check=True)
        return self

    def __exit__(self, *exc):
        subprocess.run(["umount", "-l", "/run"], check=True)


# Runs the program with a /run of its own, so that it leaves the locks of the runs under test alone: a lookup of
# the letters with /? leaves its own child stuck on a hung volume, holding that volume's lock.
OWN_LOCKS = ("unshare", "-m", "--propagation", "private", "sh", "-c",
             'mount -t tmpfs -o size=1m brim-lookup /run && exec "$@"', "lookup")


def as_nobody():
    """setpriv's words for running a command as nobody, or None."""
    setpriv = shutil.which("setpriv")
    return None if setpriv is None else [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"]


class NobodysFolder:
    """A folder made by nobody (mode 0777) at path, for as long as the object lasts: made there where path is
    free, else made beside and bound over what stands there, seen in this namespace only."""

    def __init__(self, nobody, path):
        self.nobody = nobody
        self.path = path
        self.base = None

    def __enter__(self):
        if os.path.lexists(self.path):
            self.base = tempfile.mkdtemp(prefix="bh-nobody-")
            os.chmod(self.base, 0o1777)
            made = os.path.join(self.base, "made")
            subprocess.run(self.nobody + ["mkdir", "-m", "0777", made], check=True)
            subprocess.run(["mount", "--bind", made, self.path], check=True)
        else:
            subprocess.run(self.nobody + ["mkdir", "-m", "0777", self.path], check=True)
        return self

    def __exit__(self, *exc):
        if self.base is None:
            os.rmdir(self.path)
        else:
            subprocess.run(["umount", "-l", self.path], check=True)
            shutil.rmtree(self.base, ignore_errors=True)


def no_runtime_folder():
    """The environment of cron or of a monitoring agent: no runtime folder."""
    env = dict(os.environ)
    env.pop("XDG_RUNTIME_DIR", None)
    return env


def watch_volume(what, folder, point, env=None, wrapper=()):
    """Looks up the letter of the volume at point with /? and makes the copy in folder watch it beside C:: the
    seconds the lookup took and the letter, None when the volume has none."""
    took, _, out = timed_run(["/?"], folder, env, wrapper)
    found = help_letters(out, [point])
    check(what + ": the volume has a letter", point in found, out)
    if point not in found:
        return took, None
    place_record(folder, record_watching([found[point][0]]))
    return took, found[point][0]


def plugin_runs_in_a_row():
    with Volumes() as volumes, OwnLockFolder():
        point = volumes.mount("never")
        folder = brimcopy.copy_with_record(EXE, record_watching([]))
        try:
            # The lookup is the first run behind the hung volume: it leaves the child stuck on it, with its lock.
            took, letter = watch_volume("30 runs", folder, point)
            check("30 runs: the first waits for the volume", took >= 1.5, "%.2f s" % took)
            if letter is None:
                return
            slowest = 0.0
            statuses = set()
            for _ in range(30):
                took, status, out = timed_run(["/N"], folder)
                slowest = max(slowest, took)
                statuses.add(status)
                if not out.startswith("BRIMWARN UNKNOWN - ") or "%s: " % letter not in out:
                    check("30 runs: each an UNKNOWN line naming %s:" % letter, False, out)
                    break
            check("30 runs: each ends within %g s" % QUICK, slowest < QUICK, "slowest %.2f s" % slowest)
            check("30 runs: each with exit status 3", statuses == {3}, repr(statuses))
            check("30 runs: with a lock folder", "(no lock folder)" not in out, out)
            stuck = stuck_measurements()
            check("30 runs: at most one process stuck on the volume", len(stuck) <= 1, repr(stuck))
            check("30 runs: its lock is held", len(held_locks()) == 1, repr(held_locks()))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        # With the server gone, the stuck measurement ends and its lock with it.
        volumes.unmount(point)
        reap_orphans()
        check("30 runs: the lock went with the stuck process", held_locks() == [], repr(held_locks()))


def locks_nobody_made(nobody):
    """Another user's folders in the places of root's locks: at the old place, /tmp/brimwarn-0 made by nobody
    with mode 0777, changes nothing; at root's own, /run/brimwarn made by nobody, is never used, and said."""
    with Volumes() as volumes:
        point = volumes.mount("never")
        folder = brimcopy.copy_with_record(EXE, record_watching([]))
        env = no_runtime_folder()
        old_place = "/tmp/brimwarn-0"
        try:
            with OwnLockFolder(), NobodysFolder(nobody, old_place):
                status = os.stat(old_place)
                check("nobody made " + old_place, status.st_uid == 65534 and status.st_mode & 0o777 == 0o777)
                # The lookup is the first run behind the hung volume, the six after it are quick.
                took, letter = watch_volume("nobody's folders", folder, point, env)
                if letter is None:
                    return
                times = [took]
                for _ in range(6):
                    took, status, out = timed_run(["/N"], folder, env)
                    times.append(took)
                check("%s by nobody: each run within %g s, every one after the first within %g s"
                      % (old_place, BOUND, QUICK), max(times) < BOUND and max(times[1:]) < QUICK,
                      " ".join("%.2f" % t for t in times))
                check("%s by nobody: one process stuck on the volume" % old_place, len(stuck_measurements()) == 1,
                      repr(stuck_measurements()))
                check("%s by nobody: root's own lock holds it" % old_place, len(held_locks()) == 1,
                      repr(held_locks()))
                check("%s by nobody: /N has a lock folder" % old_place, "(no lock folder)" not in out, out)
            volumes.unmount(point)
            reap_orphans()
            point = volumes.mount("never")
            _, letter = watch_volume("nobody's folders, mounted again", folder, point, wrapper=OWN_LOCKS)
            if letter is None:
                return
            # A /run that anyone may write to, as no system has it, so that nobody can make root's folder first.
            with OwnLockFolder("1777"):
                made = subprocess.run(nobody + ["mkdir", "-m", "0700", LOCKS]).returncode == 0
                check("nobody made " + LOCKS, made and os.stat(LOCKS).st_uid == 65534)
                for run in range(3):
                    took, status, out = timed_run(["/N"], folder, env)
                    what = "%s by nobody, run %d" % (LOCKS, run + 1)
                    check(what + ": ends within %g s" % BOUND, took < BOUND, "%.2f s" % took)
                    check(what + ": UNKNOWN", status == 3 and out.startswith("BRIMWARN UNKNOWN - "), out)
                    check(what + ": says there is no lock folder",
                          re.search(r"%s: \([^)]*\) did not answer \(no lock folder\)" % letter, out) is not None,
                          out)
                check(LOCKS + " by nobody: never used", os.listdir(LOCKS) == [], repr(os.listdir(LOCKS)))
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def mount_cycles():
    """A FUSE volume mounted, measured and unmounted again and again: its lock files go as they are answered."""
    with OwnLockFolder():
        folder = brimcopy.copy_with_record(EXE, record_watching([]))
        try:
            start = time.monotonic()
            measured = 0
            for cycle in range(MOUNT_CYCLES):
                with Volumes() as volumes:
                    point = volumes.mount("answer")
                    _, status, out = timed_run(["/?"], folder)
                    found = help_letters(out, [point])
                    if point in found and re.search(r"total +3\.9 MiB", found[point][1]):
                        measured += 1
            check("%d mount cycles: the volume measured in each" % MOUNT_CYCLES, measured == MOUNT_CYCLES,
                  "%d of %d" % (measured, MOUNT_CYCLES))
            check("%d mount cycles: the runs had their lock folder" % MOUNT_CYCLES, os.path.isdir(LOCKS))
            left = os.listdir(LOCKS) if os.path.isdir(LOCKS) else []
            check("%d mount cycles: no lock file left" % MOUNT_CYCLES, left == [], repr(left))
            print("%d mount cycles in %.1f s" % (MOUNT_CYCLES, time.monotonic() - start))
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def terminated_while_waiting():
    with Volumes() as volumes, OwnLockFolder():
        stopped = volumes.mount("answer")
        never = volumes.mount("never")
        folder = brimcopy.copy_with_record(EXE, record_watching([]))
        env = None
        try:
            _, _, out = timed_run(["/?"], folder, wrapper=OWN_LOCKS)
            found = help_letters(out, [stopped, never])
            check("SIGTERM: both volumes have letters", len(found) == 2, out)
            if len(found) != 2:
                return
            place_record(folder, record_watching([letter for letter, _ in found.values()]))
            # A server that is stopped leaves its requests unread: a measurement waits on it where a kill ends it.
            server = volumes.servers[volumes.points.index(stopped)]
            server.send_signal(signal.SIGSTOP)
            try:
                check("SIGTERM: the server has stopped", wait_until(lambda: all_stopped(server.pid)))
                run = subprocess.Popen([os.path.join(folder, "BRIMWARN.EXE"), "/N"], cwd=folder, env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
                asking = wait_until(lambda: len(children_of(run.pid)) == 2 and len(held_locks()) == 2)
                check("SIGTERM: both volumes asked, each by a child holding its lock", asking,
                      repr((children_of(run.pid), held_locks())))
                measuring = [pid for pid, _ in children_of(run.pid)]
                run.send_signal(signal.SIGTERM)
                status = run.wait(timeout=30)
                check("SIGTERM: the run ends by it", status == -signal.SIGTERM, repr(status))
                # The killable child goes; the one stuck in the kernel stays, as the kernel keeps it.
                alone = wait_until(lambda: len(set(measuring) & set(stuck_measurements())) == 1)
                check("SIGTERM: only the child stuck in the kernel is left", alone,
                      repr((measuring, stuck_measurements())))
                check("SIGTERM: it still holds its volume's lock", len(held_locks()) == 1,
                      repr(held_locks()))
            finally:
                server.send_signal(signal.SIGCONT)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    if EXE is None:
        print("usage: test_hung_volumes.py path/to/BRIMWARN.EXE")
        return 2
    if os.environ.get(INSIDE) != "1":
        return brimmount.run_in_private_namespace(__file__, EXE, INSIDE, [], fuse_missing, loop_devices=False)
    # Children that BRIMWARN.EXE leaves stuck in a FUSE call come to this process when it ends, to be reaped here.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # a timeout still runs the cleanups
    # A /run of the namespace's own, gone with it: the runs' lock folder is the test's alone.
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755,size=1m", "brim-run", "/run"], check=True)
    # The machine's /tmp stays: the program under test and this script may live there (a clone in /tmp), and a
    # folder bound over it would hide them. Nobody's folder at the old place of root's locks is then the machine's
    # /tmp/brimwarn-0, which two runs of this test at once would share: run it once at a time.
    return hung_volumes()


def hung_volumes():
    for mode in ("sleep", "never"):
        with OwnLockFolder():
            two_hung_volumes(mode)
    plugin_runs_in_a_row()
    terminated_while_waiting()
    nobody = as_nobody()
    if nobody is None:
        brimskip.partial("the lock folders made by nobody", "setpriv is not installed")
    else:
        locks_nobody_made(nobody)
    mount_cycles()
    unmounted_during_setup()
    return check.report()


if __name__ == "__main__":
    sys.exit(brimskip.status(main()))
