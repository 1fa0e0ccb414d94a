"""JSON for scripts from the built BRIMWARN.EXE on real volumes: two loop-mounted ext4 images (with root's reserve,
so that df's size is not the program's total), one at a mount point holding a space, quotes, a backslash and a line
break, one at a mount point holding a byte that is not UTF-8. /? --json gives each as its real path (the second by
the Latin-1 rule, flagged mountPointIsBytes), with df's figures, inodes, device and file-system type as the system
gives them, and no byte that could steer a terminal; the path read from the JSON, fed back to --set, sets the list,
and --list --json and /? --json give it back as watched with its flag value.

The mounts are made in a private mount namespace (the script runs itself again under unshare), so nothing else on
the machine sees them; images, mount points and loop devices are removed afterwards.

Usage: test_json_paths.py <path of the built BRIMWARN.EXE>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimmount  # noqa: E402
import brimskip  # noqa: E402

INSIDE = "BRIM_JSON_PATHS_INSIDE"
RUN_TIMEOUT = 30
NAMES = [b"a b'c\"d\\e\nf", b"latin\xe9 x"]
ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")


def run(program_folder, *args):
    return subprocess.run([os.path.join(program_folder, "BRIMWARN.EXE"), *args], cwd=program_folder,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT, env=ENV)


def real_path(drive):
    """The mount point's bytes as a script gets them back from the JSON."""
    point = drive["mountPoint"]
    if point is None:
        return None
    return point.encode("latin-1") if drive.get("mountPointIsBytes") else point.encode("utf-8")


def parsed(check, what, done):
    check(what + ": status 0", done.returncode == 0, "status %d %r" % (done.returncode, done.stderr))
    steering = [b for b in done.stdout[:-1] if b < 32 or b == 127]
    check(what + ": no control byte in the output", not steering, repr(done.stdout))
    try:
        return json.loads(done.stdout)["drives"]
    except ValueError:
        check(what + ": JSON", False, repr(done.stdout))
        return []


def expected_figures(point):
    st = os.statvfs(point)
    device = os.stat(point).st_dev
    used = (st.f_blocks - st.f_bfree) * st.f_frsize
    available = st.f_bavail * st.f_frsize
    return {"size": st.f_blocks * st.f_frsize, "used": used, "available": available, "total": used + available,
            "free": available, "inodes": {"total": st.f_files, "free": st.f_ffree},
            "device": "%d:%d" % (os.major(device), os.minor(device)), "fileSystem": "ext4"}


def inside(exe):
    check = brimcopy.Checks()
    work = tempfile.mkdtemp(prefix="brim-json-")
    mounted = []
    program = None
    try:
        for n, name in enumerate(NAMES):
            image = os.path.join(work, "volume%d.img" % n)
            brimmount.make_image(image, 8 << 20, "mkfs.ext4", "-m", "5")
            point = os.path.join(os.fsencode(work), name)
            os.mkdir(point)
            failure = brimmount.loop_mount(image, point)
            if failure:
                return brimskip.skip("cannot loop-mount an image here: " + failure)
            mounted.append(point)
        program = brimcopy.copy_with_record(exe, "C95" + "-00" * 9)

        drives = parsed(check, "/? --json", run(program, "/?", "--json"))
        by_path = {real_path(d): d for d in drives}
        for point in mounted:
            drive = by_path.get(point)
            check("/? --json names %r by its real path" % point, drive is not None,
                  "\n".join(repr(d) for d in drives))
            if drive is None:
                continue
            print("%r: %s" % (point, json.dumps(drive)))
            utf8 = point == NAMES[0] or b"\xe9" not in point
            check("%r: mountPointIsBytes only for a path that is not UTF-8" % point,
                  drive.get("mountPointIsBytes", False) == (not utf8), repr(drive))
            check("%r: the screen's form beside it" % point, "\\" in drive.get("mountPointShown", ""), repr(drive))
            figures = expected_figures(point)
            for key, value in figures.items():
                check("%r: %s as the system gives it" % (point, key), drive.get(key) == value,
                      "%r, expected %r" % (drive.get(key), value))
            check("%r: df's size is more than the program's total (root's reserve)" % point,
                  drive.get("size", 0) > drive.get("total", 0), repr(drive))
            check("%r: not watched yet" % point, drive.get("watched") is False and drive.get("flagValue") is None,
                  repr(drive))

        # The paths as a script reads them, fed back to --set.
        words = [real_path(by_path[p]) + b":7%d" % n for n, p in enumerate(mounted) if p in by_path]
        done = run(program, "--set", "C:95", *words)
        check("--set with the paths read from the JSON: status 0 and nothing said",
              done.returncode == 0 and done.stdout == b"" and done.stderr == b"",
              "status %d %r %r" % (done.returncode, done.stdout, done.stderr))
        listed = parsed(check, "--list --json", run(program, "--list", "--json"))
        listed_paths = {real_path(d): d["flagValue"] for d in listed}
        for n, point in enumerate(mounted):
            check("--list --json gives %r back pinned at 7%d" % (point, n), listed_paths.get(point) == 70 + n,
                  repr(listed))
        again = {real_path(d): d for d in parsed(check, "/? --json after --set", run(program, "/?", "--json"))}
        for n, point in enumerate(mounted):
            drive = again.get(point, {})
            check("/? --json: %r watched at 7%d and pinned" % (point, n),
                  drive.get("watched") is True and drive.get("flagValue") == 70 + n and drive.get("pinned") is True,
                  repr(drive))
        return check.report()
    finally:
        if program:
            shutil.rmtree(program, ignore_errors=True)
        brimmount.unmount_and_remove(mounted, work)


def main():
    return brimmount.main_in_private_namespace(__file__, inside, INSIDE, ["mkfs.ext4"])


if __name__ == "__main__":
    sys.exit(main())
