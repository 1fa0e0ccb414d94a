"""The save's copy made cheaply, every rule of the atomic save kept: on a file system that shares extents (xfs with
reflink) the copy shares the file's (FICLONE, nothing copied), elsewhere (ext4) the kernel copies it
(copy_file_range); either way the copy is made in the same folder, synced once, renamed over the file, the folder
synced once, and the file holds the new list with every other byte as it was. --set by the built program, watched
with strace, on loop-mounted volumes in a private mount namespace.

Usage: test_cheap_copy.py <path of the built BRIMWARN.EXE>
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

INSIDE = "BRIM_CHEAP_COPY_INSIDE"
RECORD = "C95-00-00-00-00-00-00-00-00-00"
check = brimcopy.Checks()


def saved_with_trace(folder):
    """--set C:90 by the copy of the program in folder, run there under strace: (status, the trace's lines)."""
    trace = os.path.join(os.path.dirname(folder), "trace")
    done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=ioctl,copy_file_range,fsync,fdatasync,renameat,rename,"
                           "renameat2", "-o", trace, "./BRIMWARN.EXE", "--set", "C:90"], cwd=folder,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    with open(trace) as f:
        return done.returncode, f.read().splitlines()


def inside(exe):
    work = tempfile.mkdtemp(prefix="brim-cheap-")
    mounts = []
    try:
        volumes = [("ext4", ["mkfs.ext4", "-q", "-F"], 64 << 20, "copy_file_range")]
        if shutil.which("mkfs.xfs"):
            volumes.append(("xfs with reflink", ["mkfs.xfs", "-q", "-f", "-m", "reflink=1"], 320 << 20, "FICLONE"))
        else:
            print("note: mkfs.xfs is not installed; the shared extents are not tried")
        for name, mkfs, size, way in volumes:
            image = os.path.join(work, name.split()[0] + ".img")
            point = os.path.join(work, name.split()[0])
            os.mkdir(point)
            with open(image, "wb") as f:
                f.truncate(size)
            subprocess.run([*mkfs, image], check=True, capture_output=True)
            failure = brimmount.loop_mount(image, point)
            if failure:
                check(name + ": mounted", False, failure)
                continue
            mounts.append(point)
            folder = os.path.join(point, "bin")
            os.mkdir(folder)
            path = os.path.join(folder, "BRIMWARN.EXE")
            shutil.copy2(exe, path)
            brimcopy.write_record(path, RECORD)
            before = brimcopy.read_bytes(path)
            status, trace = saved_with_trace(folder)
            after = brimcopy.read_bytes(path)
            offset = brimcopy.RECORD_OFFSET
            check(name + ": saved", status == 0 and after[offset:offset + 3] == b"C90", "status %d" % status)
            check(name + ": every other byte as it was",
                  len(after) == len(before) and after[:offset] == before[:offset] and
                  after[offset + 3:] == before[offset + 3:])
            clone = [line for line in trace if "FICLONE" in line]
            check(name + ": the copy is made by " + way,
                  (way == "FICLONE" and any(line.endswith("= 0") for line in clone)) or
                  (way == "copy_file_range" and any(re.search(r"copy_file_range\(.*= [1-9]", line) for line in trace)),
                  "\n".join(trace))
            syncs = [line for line in trace if re.search(r"\bf(data)?sync\(", line)]
            check(name + ": one sync of the copy and one of the folder", len(syncs) == 2, "\n".join(syncs))
            check(name + ": renamed over the file in its folder",
                  any(re.search(r'renameat2?\(\d+, "\.BRIMWARN\.EXE\.\w{6}", \d+, "BRIMWARN\.EXE"', line)
                      for line in trace), "\n".join(trace))
            check(name + ": no copy is left", sorted(os.listdir(folder)) == ["BRIMWARN.EXE"], os.listdir(folder))
        return check.report()
    finally:
        brimmount.unmount_and_remove(mounts, work)


def main():
    return brimmount.main_in_private_namespace(__file__, inside, INSIDE, ["mkfs.ext4", "strace"])


if __name__ == "__main__":
    sys.exit(main())
