"""Volumes that hang or vanish never hold up the built BRIMWARN.EXE: with two watched FUSE volumes whose statfs
answers late, or never, the silent run, /S without a terminal, /? and /N each end as their parent sees them (the
end of their output, not only their exit) within 3 s: the first three with status 0 (the report with zeros for
those drives, /? saying they did not answer), /N with status 3 and its one UNKNOWN line saying those drives did
not answer; a volume unmounted
while setup is open reports zeros, not the figures of the file system beneath its mount point.
Across runs, at most one process per hung volume is left in the kernel: 30 /N runs in a row leave one, each run
still within the bound; a SIGTERM during the wait leaves no measuring child that a kill can end (one waiting on a
stopped server), while the one stuck in the kernel stays and keeps its volume's lock.

Usage: test_hung_volumes.py <path of the built BRIMWARN.EXE>
The FUSE file system is tests/volumes/hangfs, built beside the program. The test re-runs itself in a private
mount namespace (unshare -m), so that no other process on the machine sees its mounts.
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
from brimskip import skip  # noqa: E402

EXE = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
INSIDE = "BRIM_HUNG_VOLUMES_NAMESPACE"
BOUND = 3.0
PR_SET_CHILD_SUBREAPER = 36
check = brimcopy.Checks()


def hangfs_path():
    return os.path.join(os.path.dirname(EXE), "hangfs")


def enter_namespace():
    """Runs this test again inside a private mount namespace; its exit status."""
    if os.geteuid() != 0:
        skip("mounting FUSE volumes needs root")
    if not os.path.exists("/dev/fuse"):
        skip("no /dev/fuse")
    if not os.access(hangfs_path(), os.X_OK):
        skip("hangfs was not built (CMake found no fuse3 through pkg-config)")
    unshare = shutil.which("unshare")
    if unshare is None:
        skip("unshare is not installed")
    namespace = [unshare, "-m", "--propagation", "private"]
    if subprocess.run(namespace + ["true"], stderr=subprocess.DEVNULL).returncode != 0:
        skip("unshare -m is not permitted here")
    env = dict(os.environ, **{INSIDE: "1"})
    return subprocess.run(namespace + [sys.executable, os.path.abspath(__file__), EXE], env=env).returncode


def mounted(point):
    with open("/proc/self/mountinfo") as table:
        return any(line.split()[4] == point for line in table)


class Volumes:
    """FUSE volumes served by hangfs under one temporary folder; on the way out the servers are killed (which fails
    every pending request, so that stuck measuring children end), the volumes unmounted and the folder removed."""

    def __init__(self):
        self.base = tempfile.mkdtemp(prefix="bh-")
        self.servers = []
        self.points = []

    def mount(self, mode):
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


def timed_run(args, cwd, env=None):
    """Runs with no terminal and reads stdout and stderr to their end: (seconds until both ended and the process
    was reaped, exit status, stdout text)."""
    start = time.monotonic()
    process = subprocess.Popen([os.path.join(cwd, "BRIMWARN.EXE"), *args], cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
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
        print("skip unmount during setup: tmux is not installed")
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


def held_locks(runtime):
    """The lock files under the runtime folder that some process holds now."""
    folder = os.path.join(runtime, "brimwarn")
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


def runtime_folder():
    """A runtime folder of this test's own, as a session manager makes one (the user's, mode 0700)."""
    return tempfile.mkdtemp(prefix="bh-run-")


def plugin_runs_in_a_row():
    with Volumes() as volumes:
        point = volumes.mount("never")
        folder = brimcopy.copy_with_record(EXE, record_watching([]))
        runtime = runtime_folder()
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        try:
            _, _, out = timed_run(["/?"], folder, env)
            found = help_letters(out, [point])
            check("30 runs: the volume has a letter", point in found, out)
            if point not in found:
                return
            letter = found[point][0]
            place_record(folder, record_watching([letter]))
            slowest = 0.0
            statuses = set()
            for _ in range(30):
                took, status, out = timed_run(["/N"], folder, env)
                slowest = max(slowest, took)
                statuses.add(status)
                if not out.startswith("BRIMWARN UNKNOWN - ") or "%s: " % letter not in out:
                    check("30 runs: each an UNKNOWN line naming %s:" % letter, False, out)
                    break
            check("30 runs: each ends within %g s" % BOUND, slowest < BOUND, "slowest %.2f s" % slowest)
            check("30 runs: each with exit status 3", statuses == {3}, repr(statuses))
            stuck = stuck_measurements()
            check("30 runs: at most one process stuck on the volume", len(stuck) <= 1, repr(stuck))
            check("30 runs: its lock is held", len(held_locks(runtime)) == 1, repr(held_locks(runtime)))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    # With the server gone, the stuck measurement ends and its lock with it.
    check("30 runs: the lock went with the stuck process", held_locks(runtime) == [], repr(held_locks(runtime)))
    shutil.rmtree(runtime, ignore_errors=True)


def terminated_while_waiting():
    with Volumes() as volumes:
        stopped = volumes.mount("answer")
        never = volumes.mount("never")
        folder = brimcopy.copy_with_record(EXE, record_watching([]))
        runtime = runtime_folder()
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        # The letters are looked up with locks of their own, so that /? leaves the run's locks free.
        lookup = runtime_folder()
        try:
            _, _, out = timed_run(["/?"], folder, dict(os.environ, XDG_RUNTIME_DIR=lookup))
            found = help_letters(out, [stopped, never])
            check("SIGTERM: both volumes have letters", len(found) == 2, out)
            if len(found) != 2:
                return
            place_record(folder, record_watching([letter for letter, _ in found.values()]))
            # A server that is stopped leaves its requests unread: a measurement waits on it where a kill ends it.
            server = volumes.servers[volumes.points.index(stopped)]
            server.send_signal(signal.SIGSTOP)
            try:
                run = subprocess.Popen([os.path.join(folder, "BRIMWARN.EXE"), "/N"], cwd=folder, env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
                asking = wait_until(lambda: len(children_of(run.pid)) == 2 and len(held_locks(runtime)) == 2)
                check("SIGTERM: both volumes asked, each by a child holding its lock", asking,
                      repr((children_of(run.pid), held_locks(runtime))))
                measuring = [pid for pid, _ in children_of(run.pid)]
                run.send_signal(signal.SIGTERM)
                status = run.wait(timeout=30)
                check("SIGTERM: the run ends by it", status == -signal.SIGTERM, repr(status))
                # The killable child goes; the one stuck in the kernel stays, as the kernel keeps it.
                alone = wait_until(lambda: len(set(measuring) & set(stuck_measurements())) == 1)
                check("SIGTERM: only the child stuck in the kernel is left", alone,
                      repr((measuring, stuck_measurements())))
                check("SIGTERM: it still holds its volume's lock", len(held_locks(runtime)) == 1,
                      repr(held_locks(runtime)))
            finally:
                server.send_signal(signal.SIGCONT)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(runtime, ignore_errors=True)
    shutil.rmtree(lookup, ignore_errors=True)


def main():
    if EXE is None:
        print("usage: test_hung_volumes.py path/to/BRIMWARN.EXE")
        return 2
    if os.environ.get(INSIDE) != "1":
        return enter_namespace()
    # Children that BRIMWARN.EXE leaves stuck in a FUSE call come to this process when it ends, to be reaped here.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # a timeout still runs the cleanups
    for mode in ("sleep", "never"):
        two_hung_volumes(mode)
    plugin_runs_in_a_row()
    terminated_while_waiting()
    unmounted_during_setup()
    return check.report()


if __name__ == "__main__":
    sys.exit(main())
