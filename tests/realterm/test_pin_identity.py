"""Every pin knows its volume, for real: a letter is pinned with --set to a point that holds an ext4 volume (known
by its file system's id) or a FUSE volume (whose file system gives no id: known by its type and source), and
later that point holds

  the same volume mounted again    the letter's own figures (a FUSE volume's device number is new each time)
  a folder of another disk bound   "shows another volume"
  another FUSE volume              "shows another volume"
  nothing                          "is not mounted"

as /N and /? say it. The FUSE volumes are tests/volumes/hangfs, built beside the program, answering at once with
a source of the test's choosing; the ext4 volumes loop-mounted images. Everything is mounted in a private mount
namespace (the script runs itself again under unshare); servers, mounts, loop devices and images are removed
afterwards.

Usage: test_pin_identity.py <path of the built BRIMWARN.EXE>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimmount  # noqa: E402
import brimskip  # noqa: E402

INSIDE = "BRIM_PIN_IDENTITY_INSIDE"
RUN_TIMEOUT = 30
PIN_AREA = brimcopy.RECORD_OFFSET + brimcopy.RECORD_SIZE
check = brimcopy.Checks()


def hangfs_path(exe):
    return os.path.join(os.path.dirname(exe), "hangfs")


def fuse_missing(exe):
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    if not os.access(hangfs_path(exe), os.X_OK):
        return "hangfs was not built (CMake found no fuse3 through pkg-config)"
    return None


def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
    return done.returncode, done.stdout.decode("utf-8", errors="replace") + done.stderr.decode(errors="replace")


class Machine:
    """The volumes of one case under work: ext4 images by name, FUSE servers, and what is mounted where."""

    def __init__(self, exe, work):
        self.exe = exe
        self.work = work
        self.servers = []
        self.mounts = []
        self.held = []

    def image(self, name):
        image = os.path.join(self.work, name + ".img")
        if not os.path.exists(image):
            brimmount.make_image(image, 16 << 20, "mkfs.ext4", "-m", "0")
        return image

    def ext4(self, name, point):
        failure = brimmount.loop_mount(self.image(name), point)
        if failure:
            brimskip.skip("cannot loop-mount an image here: " + failure)
        self.mounts.append(point)

    def bind_other_disk(self, point):
        other = os.path.join(self.work, "other")
        os.makedirs(other, exist_ok=True)
        self.ext4("other", other)
        os.makedirs(os.path.join(other, "folder"), exist_ok=True)
        subprocess.run(["mount", "--bind", os.path.join(other, "folder"), point], check=True, capture_output=True)
        self.mounts.append(point)

    def fuse(self, source, point):
        server = subprocess.Popen([hangfs_path(self.exe), "answer", point, "-o", "fsname=" + source],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.servers.append(server)
        deadline = time.monotonic() + 10
        while not brimmount.mounted(point):
            if server.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("hangfs did not mount " + point)
            time.sleep(0.02)
        self.mounts.append(point)

    def hold(self, point):
        """Keeps the volume at point in being past the next clear(), bound at a folder of its own, so that its device
        number stays taken and a volume mounted meanwhile gets another. (The kernel gives the lowest free number
        out first to any mount on the machine, and tests in other mount namespaces mount and unmount meanwhile: a
        number once freed may come straight back.) The clear() after that unmounts it."""
        holder = os.path.join(self.work, "holder")
        os.makedirs(holder, exist_ok=True)
        subprocess.run(["mount", "--bind", point, holder], check=True, capture_output=True)
        self.held.append(holder)

    def clear(self):
        """Unmounts everything, the last mounted first; FUSE servers end first, failing what they hold. What hold()
        kept goes with the clear() after this one."""
        for server in self.servers:
            server.kill()
            server.wait()
        self.servers.clear()
        for point in reversed(self.mounts):
            subprocess.run(["umount", "-l", point], capture_output=True)
        self.mounts = self.held
        self.held = []


def mount_pinned(machine, kind, point):
    if kind == "ext4":
        machine.ext4("own", point)
    else:
        machine.fuse("brim-src-one", point)


def mount_later(machine, kind, later, point):
    if later == "the same volume mounted again":
        mount_pinned(machine, kind, point)
    elif later == "a folder of another disk bound there":
        machine.bind_other_disk(point)
    elif later == "another FUSE volume":
        machine.fuse("brim-src-two", point)


EXPECTED = {
    "the same volume mounted again": "% used (flag 50 %)",
    "a folder of another disk bound there": "shows another volume",
    "another FUSE volume": "shows another volume",
    "nothing": "is not mounted",
}


def inside(exe):
    work = tempfile.mkdtemp(prefix="brim-identity-")
    machine = Machine(exe, work)
    folder = None
    try:
        point = os.path.join(work, "point")
        os.mkdir(point)
        for kind in ("ext4", "FUSE"):
            for later, expected in EXPECTED.items():
                what = "%s pinned, later %s" % (kind, later)
                folder = brimcopy.copy_with_record(exe, "C99-00-00-00-00-00-00-00-00-00")
                path = os.path.join(folder, "BRIMWARN.EXE")
                mount_pinned(machine, kind, point)
                device = os.stat(point).st_dev
                status, out = run([exe, "--set", point + ":50"], folder)
                check(what + ": --set pins the point", status == 0, out)
                with open(path, "rb") as f:
                    f.seek(PIN_AREA)
                    room = f.read(4096)
                mark = b"VOL1" if kind == "ext4" else b"SRC1"
                check(what + ": the pin keeps its volume (%s)" % mark.decode(), mark in room, repr(room[:200]))
                if later == "the same volume mounted again" and kind == "FUSE":
                    # The volume comes back with a new device number, as after a reboot: the old one is kept taken.
                    machine.hold(point)
                machine.clear()
                mount_later(machine, kind, later, point)
                if later == "the same volume mounted again" and kind == "FUSE":
                    check(what + ": a new device number", os.stat(point).st_dev != device)
                status, line = run([exe, "/N"], folder)
                check(what + ": /N says " + repr(expected), expected in line, line)
                if expected.startswith("%"):
                    check(what + ": /N measures it", status in (0, 1, 2), line)
                else:
                    check(what + ": /N is UNKNOWN", status == 3 and line.startswith("BRIMWARN UNKNOWN"), line)
                _, help_text = run([exe, "/?"], folder)
                if expected == "shows another volume":
                    check(what + ": /? says it shows another volume", "shows another volume" in help_text, help_text)
                if expected == "is not mounted":
                    check(what + ": /? lists it as not mounted", " not mounted" in help_text, help_text)
                machine.clear()
                shutil.rmtree(folder, ignore_errors=True)
                folder = None
    finally:
        machine.clear()
        if folder:
            shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    return check.report()


def main():
    exe = os.path.abspath(sys.argv[1])
    if os.environ.get(INSIDE) == "1":
        return inside(exe)
    return brimmount.run_in_private_namespace(__file__, exe, INSIDE, ["mkfs.ext4"], lambda: fuse_missing(exe))


if __name__ == "__main__":
    sys.exit(brimskip.status(main()))
