"""A check of C: alone never reads the mount table: the built BRIMWARN.EXE, watching only C:, runs silent, with /S
and with /N without opening /proc/self/mountinfo or listing the mounts through listmount (seen with strace), from a
folder on / and, as root, from one on a volume of its own (a tmpfs mounted in a private mount namespace), there
also beside 400 more tmpfs mounts, where the letters' table comes through listmount and statmount where the kernel
has them; a list with another letter, and /?, do read it.

Usage: test_mount_table.py <path of the built BRIMWARN.EXE>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimskip  # noqa: E402

EXE = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
INSIDE = "BRIM_MOUNT_TABLE_NAMESPACE"
check = brimcopy.Checks()

C_ONLY = "C95-00-00-00-00-00-00-00-00-00"
C_AND_D = "C95D95-00-00-00-00-00-00-00-00"
# Record, switches, whether the table is read.
RUNS = ((C_ONLY, [], False),
        (C_ONLY, ["/S"], False),
        (C_ONLY, ["/N"], False),
        (C_AND_D, [], True),
        (C_AND_D, ["/N"], True),
        (C_ONLY, ["/?"], True))


# listmount and statmount answered, as strace names them or by their numbers where strace predates them (6.1 does).
LISTMOUNT = re.compile(r"^\d+ +(listmount|syscall_0x1ca)\(", re.M)
STATMOUNT = re.compile(r"^\d+ +(statmount|syscall_0x1c9)\(.* = 0$", re.M)


def reads_mount_table(folder, args):
    """Runs the copy in folder under strace, with no terminal; (whether it opened /proc/self/mountinfo, whether it
    listed the mounts, how many statmount answered, status)."""
    log = os.path.join(folder, "trace")
    try:
        status = subprocess.run(["strace", "-f", "-qq", "-o", log, "./BRIMWARN.EXE", *args],
                                cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=60).returncode
        with open(log) as trace:
            text = trace.read()
        return "mountinfo" in text, LISTMOUNT.search(text) is not None, len(STATMOUNT.findall(text)), status
    finally:
        if os.path.exists(log):
            os.remove(log)


def runs_in(where, folder, listed_where_it_reads=False):
    """Each run of RUNS from folder. Those that read the table ask listmount how many mounts there are; below 100
    they read mountinfo, else (listed_where_it_reads) they ask statmount about each mount, and read mountinfo
    instead only where the kernel cannot say all that the letters need."""
    for record, args, reads in RUNS:
        brimcopy.write_record(os.path.join(folder, "BRIMWARN.EXE"), record)
        opened, listed, answers, status = reads_mount_table(folder, args)
        what = "%s, list %s, %s" % (where, record[:6], " ".join(args) or "silent")
        said = "mountinfo %s, %s, statmount answered %d times" % ("opened" if opened else "not opened",
                                                                  "listed" if listed else "not listed", answers)
        check(what + ": " + ("reads" if reads else "never reads") + " the mount table", (opened or listed) == reads,
              said)
        if reads and listed_where_it_reads:
            check(what + ": lists the mounts", listed and (answers >= 400) != opened, said)
        if reads and not listed_where_it_reads:
            check(what + ": reads mountinfo (a small table)", opened and answers == 0, said)
        check(what + ": ran", status in (0, 1, 3), repr(status))


def main():
    if EXE is None:
        print("usage: test_mount_table.py path/to/BRIMWARN.EXE")
        return 2
    if shutil.which("strace") is None:
        brimskip.skip("strace is not installed")
    if os.environ.get(INSIDE) == "1":
        point = tempfile.mkdtemp(prefix="bmt-")
        try:
            # Room for the build tree's program with its debugging information (some 20 MB).
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64M", "brimtest", point], check=True)
            shutil.copy2(EXE, os.path.join(point, "BRIMWARN.EXE"))
            runs_in("a folder on a tmpfs volume", point)
            # 400 more mounts, below a tmpfs of their own: the letters' table is listed.
            many = os.path.join(point, "many")
            os.mkdir(many)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1M", "brimmany", many], check=True)
            for n in range(400):
                os.mkdir(os.path.join(many, str(n)))
                subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "m%d" % n, os.path.join(many, str(n))],
                               check=True)
            runs_in("a folder on a tmpfs volume beside 400 mounts", point, listed_where_it_reads=True)
        finally:
            subprocess.run(["umount", "-R", point], stderr=subprocess.DEVNULL)
            shutil.rmtree(point, ignore_errors=True)
        return check.report()

    folder = brimcopy.copy_with_record(EXE, C_ONLY)
    try:
        runs_in("a folder on /", folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    unshare = shutil.which("unshare")
    namespace = [unshare, "-m", "--propagation", "private"] if unshare else None
    if os.geteuid() != 0 or namespace is None or subprocess.run(namespace + ["true"]).returncode != 0:
        brimskip.partial("the folder on a volume of its own", "it needs root and unshare -m")
        return check.report()
    inside = subprocess.run(namespace + [sys.executable, os.path.abspath(__file__), EXE],
                            env=dict(os.environ, **{INSIDE: "1"})).returncode
    return check.report() or inside


if __name__ == "__main__":
    sys.exit(brimskip.status(main()))
