"""Pinned letters measured without the mount table, on real volumes: a list of C: and a pinned E: is answered
without opening /proc/self/mountinfo (seen with strace), and each answer is what the table gives:

  E's disk mounted at its pinned point          measured, its own figures
  the point unmounted                           not mounted
  a tmpfs mounted over the pinned point         not mounted
  a folder of D's disk bound on the point       measured (a pin from before pins knew their volume: by point)
  a folder of the root's disk bound there       not mounted
  a FUSE volume at the point                    the run reads the table, which tells FUSE views from volumes

The mounts are made in a private mount namespace (the script runs itself again under unshare); images, mount
points, loop devices and the FUSE server are removed afterwards.

Usage: test_pins_without_table.py <path of the built BRIMWARN.EXE>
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
import test_hung_volumes as hung  # noqa: E402  (its FUSE volumes)
import brimskip  # noqa: E402

INSIDE = "BRIM_PINS_WITHOUT_TABLE_INSIDE"
RECORD = "C99E50-00-00-00-00-00-00-00-00"
check = brimcopy.Checks()


def traced(folder, args):
    """Runs the copy in folder under strace, with no terminal: (status, stdout, whether it opened the table)."""
    log = os.path.join(folder, "trace")
    try:
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", log, "./BRIMWARN.EXE", *args],
                              cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        with open(log) as trace:
            return done.returncode, done.stdout.decode("utf-8", "replace"), "mountinfo" in trace.read()
    finally:
        if os.path.exists(log):
            os.remove(log)


def run(args, **kwargs):
    subprocess.run(args, check=True, capture_output=True, **kwargs)


def situation(folder, what, expect_line, expect_status, reads_table):
    """The /N line and the silent run for the situation as it stands now."""
    status, out, opened = traced(folder, ["/N"])
    line = out.split(" | ")[0].strip()
    check(what + ": /N says so", re.search(expect_line, line) is not None, line)
    check(what + ": /N status %d" % expect_status, status == expect_status, "%d: %s" % (status, line))
    check(what + ": " + ("reads" if reads_table else "never reads") + " the mount table", opened == reads_table)
    status, out, opened = traced(folder, [])
    if expect_status in (1, 2):
        check(what + ": the silent run warns", status == 0 and "W   A   R   N   I   N   G" in out, out)
    else:
        check(what + ": the silent run ends quietly", status == 0 and out == "", "%d: %r" % (status, out))
    check(what + ": the silent run " + ("reads" if reads_table else "never reads") + " the table",
          opened == reads_table)


def inside(exe):
    work = tempfile.mkdtemp(prefix="brim-untabled-")
    mounts = []
    try:
        images = {}
        for name in ("d", "e"):
            images[name] = os.path.join(work, name + ".img")
            brimmount.make_image(images[name], 16 << 20, "mkfs.ext4", "-m", "0")
            os.mkdir(os.path.join(work, name))
        d, e = os.path.join(work, "d"), os.path.join(work, "e")
        failure = brimmount.loop_mount(images["d"], d)
        if failure:
            return brimmount.skip("cannot loop-mount an image here: " + failure)
        mounts.append(d)
        run(["mount", "-o", "loop", images["e"], e])
        mounts.append(e)
        os.mkdir(os.path.join(d, "folder"))
        with open(os.path.join(d, "folder", "fill"), "wb") as f:
            f.write(b"\xa5" * (6 * 1024 * 1024))
        rootfolder = os.path.join(work, "rootfolder")
        os.mkdir(rootfolder)

        folder = brimcopy.copy_with_record(exe, RECORD)
        brimcopy.write_pins(os.path.join(folder, "BRIMWARN.EXE"), [("E", e)])
        quoted = re.escape(e)
        try:
            figure = brimcopy.used_percent(e)
            situation(folder, "its disk mounted", r"^BRIMWARN OK - C: \(/\) \d+ %% used \(flag 99 %%\), E: \(%s\) %d %% "
                      r"used \(flag 50 %%\)$" % (quoted, figure), 0, False)

            run(["umount", e])
            mounts.remove(e)
            situation(folder, "the point unmounted", r"E: \(%s\) is not mounted" % quoted, 3, False)

            run(["mount", "-o", "loop", images["e"], e])
            mounts.append(e)
            run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", e])
            mounts.append(e)
            situation(folder, "a tmpfs over the point", r"E: \(%s\) is not mounted" % quoted, 3, False)
            run(["umount", e])
            mounts.remove(e)
            run(["umount", e])
            mounts.remove(e)

            run(["mount", "--bind", os.path.join(d, "folder"), e])
            mounts.append(e)
            d_figure = brimcopy.used_percent(d)
            situation(folder, "a folder of D's disk bound there",
                      r"E: \(%s\) %d %% used \(flag 50 %%\)" % (quoted, d_figure), 1 if d_figure > 50 else 0, False)
            run(["umount", e])
            mounts.remove(e)

            run(["mount", "--bind", rootfolder, e])
            mounts.append(e)
            situation(folder, "a folder of the root's disk bound there", r"E: \(%s\) is not mounted" % quoted, 3,
                      False)
            run(["umount", e])
            mounts.remove(e)

            reason = hung.fuse_missing()
            if reason:
                brimskip.partial("a FUSE volume at the point", reason)
            else:
                with hung.Volumes() as fuse:
                    fuse.mount("answer", e)
                    # hangfs: 1000 blocks, 10 free: 99 % used, over the flag value.
                    situation(folder, "a FUSE volume at the point", r"E: \(%s\) 99 %% used \(flag 50 %%\)" % quoted,
                              1, True)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        return check.report()
    finally:
        brimmount.unmount_and_remove(mounts, work)


def main():
    return brimmount.main_in_private_namespace(__file__, inside, INSIDE, ["mkfs.ext4", "strace"])


if __name__ == "__main__":
    sys.exit(brimskip.status(main()))
