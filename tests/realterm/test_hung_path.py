"""A disk below a hung path never holds up the built BRIMWARN.EXE: a loop ext4 volume mounted on <FUSE volume>/sub,
where the FUSE server takes every lookup of "sub" and never answers it, watched as a letter of the mount table and
as a pinned letter (measured without the table). The way to the disk crosses a volume that can hang, so the disk
is asked in a child under the deadline: /N, the silent run, /S and /? each end within 3 s (/N: UNKNOWN, the
letter did not answer), and a SIGKILL during the wait ends the run at once (it is never stuck in the kernel).
With the current folder itself on that disk, every mode ends within 3 s and SIGKILL ends it at once, whether the
folder's BRIMWARN.EXE is there, missing or not sound: every name of the folder's file is looked up from the folder
the run holds, never by its absolute path again (which would wait on the hung lookup).

Usage: test_hung_path.py <path of the built BRIMWARN.EXE>
The FUSE file system is tests/volumes/hangfs, built beside the program; the test runs itself again in a private
mount namespace (unshare -m); the volumes, the image, the folders and the stuck children are gone afterwards.
"""
import ctypes
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimmount  # noqa: E402
import test_hung_volumes as hung  # noqa: E402

INSIDE = "BRIM_HUNG_PATH_INSIDE"
PINNED = "T"
check = brimcopy.Checks()


def runs_end(what, folder, letter, point, env):
    took, status, out = hung.timed_run(["/N"], folder, env)
    check(what + ", /N: ends within %g s" % hung.BOUND, took < hung.BOUND, "%.2f s" % took)
    check(what + ", /N: UNKNOWN, the letter did not answer",
          status == 3 and re.search(r"%s: \(%s\) did not answer" % (letter, re.escape(point)), out), out)
    for args, name in (([], "the silent run"), (["/S"], "/S"), (["/?"], "/?")):
        took, status, out = hung.timed_run(args, folder, env)
        check(what + ", %s: ends within %g s with status 0" % (name, hung.BOUND), took < hung.BOUND and status == 0,
              "%.2f s, status %r" % (took, status))
    # Locks of its own (root's are in /run), so that this run asks a child and waits for it rather than find the
    # stuck one's lock.
    with hung.OwnLockFolder():
        run = subprocess.Popen([os.path.join(folder, "BRIMWARN.EXE"), "/N"], cwd=folder, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        check(what + ": the run is still waiting", run.poll() is None)
        run.kill()
        start = time.monotonic()
        try:
            status = run.wait(timeout=5)
        except subprocess.TimeoutExpired:
            status = None
    check(what + ": SIGKILL during the wait ends the run at once",
          status == -signal.SIGKILL and time.monotonic() - start < 1, repr(status))


# Every mode, by its words; /U without a terminal writes its screen and ends, as setup needs a person.
MODES = [[], ["/S"], ["/?"], ["/?", "--json"], ["/N"], ["--list"], ["--list", "--json"], ["--set", "C:90"], ["/U"]]
CURRENT_RECORD = "C95-00-00-00-00-00-00-00-00-00"


def run_in(folder_fd, program, args):
    """Starts program with the current folder held by folder_fd (fchdir: the folder's path is never walked)."""
    return subprocess.Popen([program, *args], preexec_fn=lambda: os.fchdir(folder_fd), pass_fds=(folder_fd,),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def current_folder_below(exe, sub, env_folders):
    """Folders on the disk below the FUSE volume: one with a sound BRIMWARN.EXE of the user's, one without, one with
    a file cut short. Held open before the lookups hang; the program runs from a folder elsewhere, under another
    name, so that a missing file here is missing."""
    states = {}
    for state in ("present", "missing", "unsound"):
        folder = os.path.join(sub, state)
        os.mkdir(folder)
        if state == "present":
            shutil.copy2(exe, os.path.join(folder, "BRIMWARN.EXE"))
            brimcopy.write_record(os.path.join(folder, "BRIMWARN.EXE"), CURRENT_RECORD)
        if state == "unsound":
            with open(exe, "rb") as whole, open(os.path.join(folder, "BRIMWARN.EXE"), "wb") as cut:
                cut.write(whole.read(4096))
        states[state] = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    program = brimcopy.copy_with_record(exe, CURRENT_RECORD, name="bw")
    env_folders.append(program)
    return states, os.path.join(program, "bw")


def setup_waits_for_a_key(fd, program):
    """/U on a terminal, with the current folder below the hung path: its screen is drawn within the bound, and it
    then waits for the user's key asleep (state S, never D in the kernel); SIGKILL ends it at once."""
    pid, master = pty.fork()
    if pid == 0:
        os.fchdir(fd)
        os.execve(program, [program, "/U"], dict(os.environ, TERM="xterm", LANG="C.UTF-8"))
    drawn = b""
    start = time.monotonic()
    try:
        while b"QUIT" not in drawn and time.monotonic() - start < hung.BOUND:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    drawn += os.read(master, 65536)
                except OSError:
                    break
        check("current folder below the hung path, /U on a terminal: the menu is drawn within %g s" % hung.BOUND,
              b"QUIT" in drawn, repr(drawn[-200:]))
        # Once it has drawn it goes to sleep; on a busy machine it may still be seen running (R) for a while, but
        # a call stuck in the kernel stays D.
        def state():
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        deadline = time.monotonic() + 10
        while state() != "S" and time.monotonic() < deadline:
            time.sleep(0.05)
        check("current folder below the hung path, /U on a terminal: waits asleep for a key", state() == "S", state())
    finally:
        os.kill(pid, signal.SIGKILL)
        killed = time.monotonic()
        os.waitpid(pid, 0)
        check("current folder below the hung path, /U on a terminal: SIGKILL ends it at once",
              time.monotonic() - killed < 1)
        os.close(master)


def current_folder_runs_end(states, program, sub):
    for state, fd in states.items():
        for args in MODES:
            what = "current folder below the hung path, file %s, %s" % (state, " ".join(args) or "the silent run")
            start = time.monotonic()
            run = run_in(fd, program, args)
            try:
                out, err = run.communicate(timeout=hung.BOUND)
            except subprocess.TimeoutExpired:
                run.kill()
                out, err = run.communicate()
            took = time.monotonic() - start
            out = out.decode("utf-8", "replace")
            check(what + ": ends within %g s" % hung.BOUND, took < hung.BOUND, "%.2f s" % took)
            if args == ["/N"]:
                check(what + ": the list is read only from a sound file",
                      (run.returncode == 3) == (state != "present"), out)
            if args == ["/?"] and state == "present":
                check(what + ": names the file by its absolute name",
                      "this run uses " + os.path.join(sub, state, "BRIMWARN.EXE") + "\n" in out, out)
            if args == ["--set", "C:90"]:
                check(what + ": saved only where the file is sound", (run.returncode == 0) == (state == "present"),
                      "status %r: %s" % (run.returncode, err.decode("utf-8", "replace")))
        for args in MODES:
            run = run_in(fd, program, args)
            time.sleep(0.3)
            run.kill()
            start = time.monotonic()
            try:
                run.wait(timeout=5)
                ended = time.monotonic() - start < 1
            except subprocess.TimeoutExpired:
                ended = False
            check("current folder below the hung path, file %s, %s: SIGKILL ends it at once"
                  % (state, " ".join(args) or "the silent run"), ended)
    setup_waits_for_a_key(states["present"], program)
    with open(os.path.join("/proc/self/fd", str(states["present"]), "BRIMWARN.EXE"), "rb") as saved:
        saved.seek(brimcopy.RECORD_OFFSET)
        check("current folder below the hung path: --set saved the folder's file",
              saved.read(brimcopy.RECORD_SIZE) == b"C90-00-00-00-00-00-00-00-00-00")


def inside(exe):
    ctypes.CDLL(None, use_errno=True).prctl(hung.PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # a timeout still runs the cleanups
    runtime = tempfile.mkdtemp(prefix="bh-run-")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    folders = []
    try:
        # A /run of the namespace's own: root's lock folder is the test's alone.
        with hung.OwnLockFolder(), hung.Volumes() as volumes:
            point = volumes.mount("lookup")
            server = volumes.servers[-1]
            sub = os.path.join(point, "sub")
            image = os.path.join(volumes.base, "e.img")
            brimmount.make_image(image, 64 << 20)
            failure = brimmount.loop_mount(image, sub)
            if failure:
                return brimmount.skip("cannot loop-mount an image below a FUSE volume: " + failure)
            try:
                plain = brimcopy.copy_with_record(exe, hung.record_watching([]))
                folders.append(plain)
                _, _, out = hung.timed_run(["/?"], plain, env)
                found = hung.help_letters(out, [sub])
                check("the disk below the FUSE volume has a letter", sub in found, out)
                if sub not in found:
                    return check.report()
                letter = found[sub][0]
                hung.place_record(plain, hung.record_watching([letter]))
                pinned = brimcopy.copy_with_record(exe, hung.record_watching([PINNED]))
                folders.append(pinned)
                brimcopy.write_pins(os.path.join(pinned, "BRIMWARN.EXE"), [(PINNED, sub)])
                states, program = current_folder_below(exe, sub, folders)

                server.send_signal(signal.SIGUSR1)  # from now on, a lookup of "sub" never comes back
                time.sleep(0.2)
                # A run stuck in the kernel (the fault this test looks for) cannot be killed: the server's end
                # releases it, so that the test ends and says so.
                release = threading.Timer(60, server.kill)
                release.start()
                try:
                    runs_end("a letter of the table", plain, letter, sub, env)
                    runs_end("a pinned letter", pinned, PINNED, sub, env)
                    with hung.OwnLockFolder():
                        current_folder_runs_end(states, program, sub)
                finally:
                    release.cancel()
                for fd in states.values():
                    os.close(fd)
            finally:
                # The server's end fails every lookup it holds, so the stuck children end; then the disk goes.
                server.kill()
                server.wait()
                subprocess.run(["umount", "-l", sub], capture_output=True)
        return check.report()
    finally:
        hung.reap_orphans()
        for folder in folders:
            shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(runtime, ignore_errors=True)


def main():
    return brimmount.main_in_private_namespace(__file__, inside, INSIDE, ["mkfs.ext4"], hung.fuse_missing)


if __name__ == "__main__":
    sys.exit(main())
