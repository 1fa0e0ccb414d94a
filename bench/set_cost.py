"""What --set of 10 points costs, and where its time goes: the atomic save copies the whole program file beside it,
checks, syncs and renames it. The copy is made by sharing the file's extents (FICLONE) where the file system can
(xfs with reflink, btrfs), else in the kernel (copy_file_range); one fsync of the copy, one of the folder.

    python3 bench/set_cost.py build/BRIMWARN.EXE [other BRIMWARN.EXE to compare] [rounds]

Runs as root in a private mount namespace (unshare -m) of its own: ten small loop-mounted ext4 volumes as the
points, and the program file (stripped, as installed) in a folder on an ext4 volume and, where mkfs.xfs is
installed, on an xfs volume with reflink. For each program and folder it prints the median wall time of a --set
(runs of the programs interleaved), the system calls of one run (strace -c -f), the time the kernel spent in the
costliest of them, and how the copy was made.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

INSIDE = "BRIM_SET_COST_INSIDE"


def sh(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def volume(work, name, size, mkfs):
    image = os.path.join(work, name + ".img")
    point = os.path.join(work, name)
    with open(image, "wb") as f:
        f.truncate(size)
    sh(*mkfs, image)
    os.mkdir(point)
    sh("mount", "-o", "loop", image, point)
    return point


def strace_summary(command, cwd):
    """One run under strace -c -f: (system calls, the costliest four by the wall time spent in them, how the copy was
    made)."""
    out = os.path.join(os.path.dirname(cwd), "strace.txt")
    subprocess.run(["strace", "-f", "-c", "-w", "-o", out, *command], cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    calls, rows = 0, {}
    with open(out) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 5 or not parts[0][0].isdigit():
                continue
            count, errors = int(parts[3]), int(parts[4]) if len(parts) == 6 else 0
            if parts[-1] == "total":
                calls = count
            else:
                rows[parts[-1]] = (float(parts[1]), count, errors)
    top = sorted(rows.items(), key=lambda row: -row[1][0])[:4]
    clone = rows.get("ioctl", (0, 0, 0))
    # The program's ioctls are the terminal's question (which fails off a terminal) and the clone.
    copied = "shared extents" if clone[1] > clone[2] else "copy_file_range" if "copy_file_range" in rows else "read/write"
    return calls, ", ".join("%s %d x %.0f us" % (name, n, secs * 1e6) for name, (secs, n, _) in top), copied


def inside(programs, rounds):
    work = tempfile.mkdtemp(prefix="brim-set-cost-")
    mounted = []
    try:
        points = [volume(work, "vol%d" % n, 4 << 20, ["mkfs.ext4", "-q", "-F"]) for n in range(10)]
        mounted += points
        folders = {"ext4": volume(work, "ext4", 128 << 20, ["mkfs.ext4", "-q", "-F"])}
        if shutil.which("mkfs.xfs"):
            folders["xfs reflink"] = volume(work, "xfs", 512 << 20, ["mkfs.xfs", "-q", "-f", "-m", "reflink=1"])
        mounted += folders.values()
        words = ["--set"] + ["%s:%d" % (p, 80 + n) for n, p in enumerate(points)]
        print("load average %.2f %.2f %.2f" % os.getloadavg())
        for fs, base in folders.items():
            homes = []
            for n, program in enumerate(programs):
                home = os.path.join(base, "p%d" % n)
                os.mkdir(home)
                sh("strip", "-o", os.path.join(home, "BRIMWARN.EXE"), program)
                homes.append(home)
            size = os.path.getsize(os.path.join(homes[0], "BRIMWARN.EXE"))
            times = [[] for _ in programs]
            for _ in range(rounds):
                for n, home in enumerate(homes):
                    start = time.perf_counter()
                    subprocess.run([os.path.join(home, "BRIMWARN.EXE"), *words], cwd=home,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
                    times[n].append(time.perf_counter() - start)
            for n, home in enumerate(homes):
                calls, top, copied = strace_summary([os.path.join(home, "BRIMWARN.EXE"), *words], home)
                print("%-11s %-34s %5d KiB  median %6.2f ms  %4d system calls  copy: %-15s  time in calls: %s" % (
                    fs, programs[n][-34:], size // 1024, statistics.median(times[n]) * 1000, calls, copied, top))
    finally:
        for point in reversed(mounted):
            subprocess.run(["umount", point], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = sys.argv[1:]
    rounds = int(args.pop()) if len(args) > 1 and args[-1].isdigit() else 20
    programs = [os.path.abspath(a) for a in args]
    if os.environ.get(INSIDE) == "1":
        return inside(programs, rounds)
    if os.geteuid() != 0:
        sys.exit("needs root (loop mounts in a private mount namespace)")
    return subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable, __file__, *programs,
                           str(rounds)], env=dict(os.environ, **{INSIDE: "1"})).returncode


if __name__ == "__main__":
    sys.exit(main())
