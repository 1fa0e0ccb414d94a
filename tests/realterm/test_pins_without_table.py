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
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimmount  # noqa: E402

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


def used_percent(point):
    st = os.statvfs(point)
    used = (st.f_blocks - st.f_bfree) * st.f_frsize
    return used * 100 // (used + st.f_bavail * st.f_frsize)


def mounted(point):
    with open("/proc/self/mountinfo") as table:
        return any(line.split()[4] == point for line in table)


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
    server = None
    try:
        images = {}
        for name in ("d", "e"):
            images[name] = os.path.join(work, name + ".img")
            with open(images[name], "wb") as f:
                f.truncate(16 * 1024 * 1024)
            run(["mkfs.ext4", "-q", "-F", "-m", "0", images[name]])
            os.mkdir(os.path.join(work, name))
        d, e = os.path.join(work, "d"), os.path.join(work, "e")
        done = subprocess.run(["mount", "-o", "loop", images["d"], d], capture_output=True, text=True)
        if done.returncode != 0:
            return brimmount.skip("cannot loop-mount an image here: " + done.stderr.strip())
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
            figure = used_percent(e)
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
            situation(folder, "a folder of D's disk bound there",
                      r"E: \(%s\) %d %% used \(flag 50 %%\)" % (quoted, used_percent(d)), 1 if used_percent(d) > 50
                      else 0, False)
            run(["umount", e])
            mounts.remove(e)

            run(["mount", "--bind", rootfolder, e])
            mounts.append(e)
            situation(folder, "a folder of the root's disk bound there", r"E: \(%s\) is not mounted" % quoted, 3,
                      False)
            run(["umount", e])
            mounts.remove(e)

            hangfs = os.path.join(os.path.dirname(exe), "hangfs")
            if not os.access(hangfs, os.X_OK) or not os.path.exists("/dev/fuse"):
                print("skip a FUSE volume at the point: hangfs or /dev/fuse is missing")
            else:
                server = subprocess.Popen([hangfs, "answer", e], stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                deadline = time.monotonic() + 10
                while not mounted(e) and time.monotonic() < deadline and server.poll() is None:
                    time.sleep(0.02)
                check("hangfs mounted", mounted(e))
                # hangfs: 1000 blocks, 10 free: 99 % used, over the flag value.
                situation(folder, "a FUSE volume at the point", r"E: \(%s\) 99 %% used \(flag 50 %%\)" % quoted, 1,
                          True)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        return check.report()
    finally:
        if server is not None:
            server.kill()
            server.wait()
            subprocess.run(["umount", "-l", os.path.join(work, "e")], capture_output=True)
        brimmount.unmount_and_remove(mounts, work)


def main():
    exe = os.path.abspath(sys.argv[1])
    if os.environ.get(INSIDE) == "1":
        return inside(exe)
    return brimmount.run_in_private_namespace(__file__, exe, INSIDE, ["mkfs.ext4", "strace"])


if __name__ == "__main__":
    sys.exit(main())
