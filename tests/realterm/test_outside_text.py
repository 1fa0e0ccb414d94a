"""Mount point names reach standard output only with their control characters escaped: /? of the built
BRIMWARN.EXE with a loop-mounted ext2 image whose mount point holds ESC, BEL and a newline writes no control byte
but the line ends, and the drive table keeps one line per drive.

The mount is made in a private mount namespace (the script runs itself again under unshare), so nothing else on
the machine sees it; the image, the mount point and the loop device are removed afterwards.

Usage: test_outside_text.py <path of the built BRIMWARN.EXE>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

INSIDE = "BRIM_OUTSIDE_TEXT_INSIDE"
NAME = "m\x1b]0;owned\x07\nx"
SHOWN = "m\\033]0;owned\\007\\012x"
DRIVE_LINE = re.compile(r"^  [A-Z]: ")


def skip(reason):
    print("skip: " + reason)
    return 0


def fail(message):
    print("FAIL: " + message)
    return 1


def inside(exe):
    work = tempfile.mkdtemp(prefix="brim-outside-")
    image = os.path.join(work, "volume.img")
    mount_point = os.path.join(work, NAME)
    mounted = False
    try:
        with open(image, "wb") as f:
            f.truncate(4 * 1024 * 1024)
        subprocess.run(["mkfs.ext2", "-q", "-F", image], check=True, capture_output=True)
        os.mkdir(mount_point)
        done = subprocess.run(["mount", "-o", "loop", image, mount_point], capture_output=True, text=True)
        if done.returncode != 0:
            return skip("cannot loop-mount an image here: " + done.stderr.strip())
        mounted = True
        help_run = subprocess.run([exe, "/?"], cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        out = help_run.stdout
        if help_run.returncode != 0:
            return fail("exit status %d" % help_run.returncode)
        controls = sorted({b for b in out if (b < 32 and b != 10) or b == 127})
        if controls:
            return fail("control bytes %r reach standard output:\n%r" % (controls, out))
        lines = out.decode("utf-8", errors="replace").split("\n")
        ours = [line for line in lines if SHOWN in line]
        if len(ours) != 1 or not DRIVE_LINE.match(ours[0]) or " ext2 " not in ours[0] or "used" not in ours[0]:
            return fail("the image's drive is not one whole line:\n" + "\n".join(lines))
        # Every line of the table below its heading is a drive line: none was broken by the name.
        table = lines[next(i for i, line in enumerate(lines) if line.startswith("Drives of this machine")) + 1:]
        stray = [line for line in table if line and not DRIVE_LINE.match(line)]
        if stray:
            return fail("lines in the drive table that are no drive: %r" % stray)
        print("ok")
        return 0
    finally:
        if mounted:
            subprocess.run(["umount", mount_point], capture_output=True)  # the loop device goes with it (autoclear)
        shutil.rmtree(work, ignore_errors=True)


def main():
    exe = os.path.abspath(sys.argv[1])
    if os.environ.get(INSIDE) == "1":
        return inside(exe)
    if os.geteuid() != 0:
        return skip("mounting a loop image needs root")
    for tool in ("unshare", "mkfs.ext2", "mount", "umount"):
        if shutil.which(tool) is None:
            return skip(tool + " is not installed")
    if not os.path.exists("/dev/loop-control") and not os.path.exists("/dev/loop0"):
        return skip("no loop devices")
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        return skip("no private mount namespace: " + probe.stderr.strip())
    env = dict(os.environ, **{INSIDE: "1"})
    return subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable, os.path.abspath(__file__),
                           exe], env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
