"""A disk below a hung path never holds up the built BRIMWARN.EXE: a loop ext4 volume mounted on <FUSE volume>/sub,
where the FUSE server takes every lookup of "sub" and never answers it, watched as a letter of the mount table and
as a pinned letter (measured without the table). The way to the disk crosses a volume that can hang, so the disk
is asked in a child under the deadline: /N, the silent run, /S and /? each end within 3 s (/N: UNKNOWN, the
letter did not answer), and a SIGKILL during the wait ends the run at once (it is never stuck in the kernel).

Usage: test_hung_path.py <path of the built BRIMWARN.EXE>
The FUSE file system is tests/volumes/hangfs, built beside the program; the test runs itself again in a private
mount namespace (unshare -m); the volumes, the image, the folders and the stuck children are gone afterwards.
"""
import ctypes
import os
import re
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
            brimmount.make_image(image, 16 << 20)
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

                server.send_signal(signal.SIGUSR1)  # from now on, a lookup of "sub" never comes back
                time.sleep(0.2)
                # A run stuck in the kernel (the fault this test looks for) cannot be killed: the server's end
                # releases it, so that the test ends and says so.
                release = threading.Timer(60, server.kill)
                release.start()
                try:
                    runs_end("a letter of the table", plain, letter, sub, env)
                    runs_end("a pinned letter", pinned, PINNED, sub, env)
                finally:
                    release.cancel()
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
    exe = os.path.abspath(sys.argv[1])
    if os.environ.get(INSIDE) == "1":
        return inside(exe)
    return brimmount.run_in_private_namespace(__file__, exe, INSIDE, ["mkfs.ext4"], hung.fuse_missing)


if __name__ == "__main__":
    sys.exit(main())
