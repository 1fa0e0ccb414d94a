"""--set prepares a volume that is not mounted yet: `--set C:99 E=POINT:80` on a point where nothing is mounted
(the folder does not even exist) pins E there. Until a volume is mounted at POINT, /N says E is not mounted
(UNKNOWN, status 3) and --list shows the pin; once an ext4 image is loop-mounted there, /N measures it. Neither /N
run writes the file; the next save made while the volume is mounted gives the pin its volume's identity, and E
then keeps to that volume. Run as root, in a private mount namespace (the script runs itself again under unshare).

Usage: test_set_unmounted.py <path of the built BRIMWARN.EXE>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimmount  # noqa: E402
import brimskip  # noqa: E402

INSIDE = "BRIM_SET_UNMOUNTED_INSIDE"
TIMEOUT = 30
check = brimcopy.Checks()


def run(folder, *args):
    return subprocess.run(["./BRIMWARN.EXE", *args], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=TIMEOUT)


def settings(path):
    """The record and the pins' room after it, as the file holds them."""
    return brimcopy.read_bytes(path)[brimcopy.RECORD_OFFSET:brimcopy.RECORD_OFFSET + 4096]


def inside(exe):
    work = tempfile.mkdtemp(prefix="brim-set-unmounted-")
    mounted = []
    try:
        folder = os.path.join(work, "program")
        os.mkdir(folder)
        path = os.path.join(folder, "BRIMWARN.EXE")
        shutil.copy2(exe, path)
        brimcopy.write_record(path, "C95-00-00-00-00-00-00-00-00-00")
        point = os.path.join(work, "srv", "data")  # no such folder yet

        done = run(folder, "--set", "C:99", "E=%s:80" % point)
        check("--set of a point where nothing is mounted saves", done.returncode == 0, done.stderr)
        check("the record holds C99 and E80", brimcopy.read_record(path).startswith("C99E80-00"),
              brimcopy.read_record(path))
        done = run(folder, "--list")
        check("--list shows E pinned to the point", "E\t80\t%s\n" % point in done.stdout, done.stdout)

        before = settings(path)
        done = run(folder, "/N")
        check("/N: E is not mounted", done.stdout.startswith("BRIMWARN UNKNOWN - E: (%s) is not mounted" % point),
              done.stdout)
        check("/N: status 3", done.returncode == 3, str(done.returncode))
        check("/N writes nothing while E is away", settings(path) == before)

        os.makedirs(point)
        done = run(folder, "/N")
        check("an empty folder at the point is not a volume",
              done.stdout.startswith("BRIMWARN UNKNOWN - E: (%s) is not mounted" % point), done.stdout)

        image = os.path.join(work, "image")
        brimmount.make_image(image, 16 * 1024 * 1024, "mkfs.ext4")
        failure = brimmount.loop_mount(image, point)
        if failure:
            brimskip.partial("the mounted volume", "cannot loop-mount an image here: " + failure)
            return
        mounted.append(point)
        done = run(folder, "/N")
        check("/N measures the volume mounted at the point",
              re.search(r"E: \(%s\) \d+ %% used \(flag 80 %%\)" % re.escape(point), done.stdout) is not None,
              done.stdout)
        check("/N: 'E:' in the perfdata", "'E:'=" in done.stdout, done.stdout)
        check("/N: status 0", done.returncode == 0, done.stdout + done.stderr)
        check("/N writes nothing when the volume is there either", settings(path) == before)

        # A save made while the volume is mounted pins E to it with its identity.
        done = run(folder, "--set", "C:99", "E:80")
        check("a save while it is mounted", done.returncode == 0, done.stderr)
        check("that save gives the pin its volume's identity", settings(path) != before)
        check("the record is the same", brimcopy.read_record(path).startswith("C99E80-00"), brimcopy.read_record(path))
        done = run(folder, "/N")
        check("/N still measures E", re.search(r"E: \(%s\) \d+ %% used" % re.escape(point), done.stdout) is not None,
              done.stdout)
    finally:
        brimmount.unmount_and_remove(mounted, work)


def main():
    exe = os.path.abspath(sys.argv[1])
    if os.environ.get(INSIDE) == "1":
        inside(exe)
        return check.report()
    return brimmount.run_in_private_namespace(__file__, exe, INSIDE, ["mkfs.ext4"])


if __name__ == "__main__":
    sys.exit(brimskip.status(main()))
