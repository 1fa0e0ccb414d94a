"""A test that mounts loop images runs itself again inside a private mount namespace, where nothing else on the
machine sees its mounts; this is that step, and the reasons it may have to skip instead."""
import os
import shutil
import subprocess
import sys

from brimskip import skip


def run_in_private_namespace(script, exe, inside_variable, tools, missing=None, loop_devices=True):
    """Runs script again on exe under `unshare -m` with inside_variable set to 1 and returns its status; where the
    machine cannot (not root, a tool in tools missing, no loop devices where the test needs them, no namespace, or
    the reason that missing() gives), says why and ends the test as skipped."""
    if os.geteuid() != 0:
        return skip("mounting test volumes needs root")
    for tool in ("unshare", "mount", "umount", *tools):
        if shutil.which(tool) is None:
            return skip(tool + " is not installed")
    reason = missing() if missing else None
    if reason:
        return skip(reason)
    if loop_devices and not os.path.exists("/dev/loop-control") and not os.path.exists("/dev/loop0"):
        return skip("no loop devices")
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        return skip("no private mount namespace: " + probe.stderr.strip())
    env = dict(os.environ, **{inside_variable: "1"})
    return subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable, os.path.abspath(script), exe],
                          env=env).returncode


def main_in_private_namespace(script, inside, inside_variable, tools, missing=None, loop_devices=True):
    """The main of a test whose checks run in a private mount namespace: inside(exe) there (where inside_variable
    is set), else script run again there on the BRIMWARN.EXE named by the command line (run_in_private_namespace)."""
    exe = os.path.abspath(sys.argv[1])
    if os.environ.get(inside_variable) == "1":
        return inside(exe)
    return run_in_private_namespace(script, exe, inside_variable, tools, missing, loop_devices)


def make_image(image, size, mkfs="mkfs.ext4", *options):
    """An empty file system made by mkfs (with options) in a sparse file of size bytes at image."""
    with open(image, "wb") as f:
        f.truncate(size)
    subprocess.run([mkfs, "-q", "-F", *options, image], check=True, capture_output=True)


def loop_mount(image, point):
    """Mounts image at point through a loop device (which goes with the unmount); None, or why mount could not."""
    done = subprocess.run(["mount", "-o", "loop", image, point], capture_output=True)
    if done.returncode == 0:
        return None
    return done.stderr.decode(errors="replace").strip() or "mount failed with status %d" % done.returncode


def mounted(point):
    """Whether a volume is mounted at point, as this namespace's mount table shows it."""
    with open("/proc/self/mountinfo") as table:
        return any(line.split()[4] == point for line in table)


def unmount_and_remove(mount_points, folder):
    """Clean-up after a test: unmounts mount_points, the last mounted first (a loop device that `mount -o loop`
    set up goes with its mount), then removes folder with the images and mount points in it; nothing here fails."""
    for mount_point in reversed(mount_points):
        subprocess.run(["umount", mount_point], capture_output=True)
    shutil.rmtree(folder, ignore_errors=True)
