"""--largest of the built BRIMWARN.EXE on real volumes.

The test tree of tests/largest/tree.txt is made on a fresh ext4 volume (a loop image), with a tmpfs volume mounted
inside it, an unreadable folder and a 1777 folder holding another user's unreadable folders, and scanned as nobody:
every folder's size in the JSON answer equals what `du -x -B1` (also as nobody) says of it, the unreadable folders
are counted, and the text names the mount passed over; a bind mount of the volume's own folder inside it is
passed over too (where du -x counts it again). The report that cron mails ends with the command for the
flagged drive. Then, with a FUSE volume mounted inside the tree that hangs whoever looks at it (hangfs stat), the
scan still ends on time with the same sizes, that mount passed over; the same FUSE volume as the target is said
not to answer within 3 s. A FUSE volume whose every lookup is slow (hangfs slow)
is scanned in a child: Ctrl-C in tmux gives the partial answer, then the terminal as it was (line settings, no
progress line left), a second Ctrl-C ends the run at once with its child, and --within=1m stops the scan the same
way after a minute.

Usage: test_largest.py <path of the built BRIMWARN.EXE>
Runs itself again in a private mount namespace (unshare -m), so that no other process sees its mounts.
"""
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimmount  # noqa: E402
import brimterm  # noqa: E402
from brimskip import skip  # noqa: E402

EXE = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
INSIDE = "BRIM_LARGEST_NAMESPACE"
TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "largest", "tree.txt")
AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
check = brimcopy.Checks()


def hangfs_path():
    return os.path.join(os.path.dirname(EXE), "hangfs")


def missing():
    try:
        pwd.getpwnam("nobody")
    except KeyError:
        return "no user nobody"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    if not os.access(hangfs_path(), os.X_OK):
        return "hangfs was not built (CMake found no fuse3 through pkg-config)"
    return None


def make_tree(root):
    """The test tree of tree.txt under root, as root owns it; the names of the mount points and unreadable folders."""
    mounts, unreadable = [], []
    with open(TREE) as table:
        for line in table:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            kind, path = words[0], os.path.join(root, words[1])
            if kind == "folder":
                os.mkdir(path)
            elif kind == "file":
                with open(path, "wb") as f:
                    f.write(b"x" * int(words[2]))
            elif kind == "hardlink":
                os.link(os.path.join(root, words[2]), path)
            elif kind == "sparse":
                with open(path, "wb") as f:
                    f.write(b"y" * int(words[3]))
                    f.truncate(int(words[2]))
            elif kind == "symlink":
                os.symlink(words[2], path)
            elif kind == "mount":
                os.mkdir(path)
                mounts.append(path)
            elif kind == "unreadable":
                os.mkdir(path)
                unreadable.append(path)
            # vanishing: only the fake can time a file gone between listing and asking
    for path in mounts:
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", path], check=True)
        with open(os.path.join(path, "inside.bin"), "wb") as f:
            f.write(b"z" * 1048576)
    for path in unreadable:
        os.chmod(path, 0)
    # A 1777 folder of another user's (daemon's) folders that nobody else may read.
    shared = os.path.join(root, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    for i in range(3):
        folder = os.path.join(shared, "user%d" % i)
        os.mkdir(folder)
        with open(os.path.join(folder, "data"), "wb") as f:
            f.write(b"d" * 8192)
        os.chown(folder, 1, 1)
        os.chmod(folder, 0o700)
    return mounts


def du_sizes(root, as_nobody=True):
    """What du -x -B1 says of every folder below root (as nobody: it complains of what it cannot read)."""
    done = subprocess.run([*(AS_NOBODY if as_nobody else []), "du", "-x", "-B1", root], capture_output=True, text=True)
    sizes = {}
    for line in done.stdout.splitlines():
        size, path = line.split("\t", 1)
        sizes[path] = int(size)
    return sizes


def scan(exe, target, *options, as_nobody=True, timeout=60):
    """Runs --largest without a terminal: (seconds, status, stdout, stderr)."""
    start = time.monotonic()
    done = subprocess.run([*(AS_NOBODY if as_nobody else []), exe, "--largest", target, *options],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return (time.monotonic() - start, done.returncode, done.stdout.decode("utf-8", "replace"),
            done.stderr.decode("utf-8", "replace"))


def tree_sizes(folder, sizes=None):
    """Every folder's size in a JSON answer's tree, by path."""
    sizes = {} if sizes is None else sizes
    sizes[folder["path"]] = folder["bytes"]
    for child in folder.get("children", []):
        tree_sizes(child, sizes)
    return sizes


def compare_with_du(what, exe, volume, expected, as_nobody=True):
    seconds, status, out, err = scan(exe, volume, "--json", "--top=200", as_nobody=as_nobody)
    check(what + ": status 0", status == 0, err)
    try:
        answer = json.loads(out)["scans"][0]
    except (ValueError, KeyError, IndexError):
        check(what + ": one JSON answer", False, out + err)
        return None
    got = tree_sizes(answer["tree"])
    check(what + ": every folder's size as du -x -B1 says", got == expected,
          "scan: %r\ndu:   %r" % (sorted(got.items()), sorted(expected.items())))
    check(what + ": the volume's used space beside what was counted",
          answer["notInFilesBytes"] == answer["usedBytes"] - answer["countedBytes"], out)
    return answer


def inside(exe):
    base = tempfile.mkdtemp(prefix="bl-")
    os.chmod(base, 0o755)
    image, volume = os.path.join(base, "vol.img"), os.path.join(base, "vol")
    os.mkdir(volume)
    mounted = []
    servers = []
    try:
        brimmount.make_image(image, 256 * 1024 * 1024)
        why = brimmount.loop_mount(image, volume)
        if why:
            return skip("cannot loop-mount an ext4 image: " + why)
        mounted.append(volume)
        mounted.extend(make_tree(volume))
        # The program as nobody may run it, with no list of its own (no drive is watched).
        program = os.path.join(base, "BRIMWARN.EXE")
        shutil.copy(exe, program)
        os.chmod(program, 0o755)

        # The report as text, as cron mails it, ends with the command that shows what fills the flagged drive.
        flagged = brimcopy.copy_with_record(exe, "C01" + "-00" * 9)
        done = subprocess.run([os.path.join(flagged, "BRIMWARN.EXE")], cwd=flagged, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=30)
        shutil.rmtree(flagged, ignore_errors=True)
        check("the report as text ends with the --largest line of the flagged drive",
              done.returncode == 0 and done.stdout.endswith("\n\nWhat fills C:  BRIMWARN.EXE --largest C:\n"),
              done.stdout[-300:] + done.stderr)

        expected = du_sizes(volume)
        answer = compare_with_du("the test tree", program, volume, expected)
        if answer:
            check("the unreadable folders counted: lost+found, private and the three of the 1777 folder",
                  answer["unreadable"] == 5, json.dumps(answer)[:400])
            check("the tmpfs volume inside passed over", answer["passedOver"] == 1, json.dumps(answer)[:400])
        _, status, out, err = scan(program, volume)
        check("text: the last line counts what could not be read and what was passed over",
              "5 could not be read (permission), 1 on other volumes passed over" in out, out + err)
        check("text: the 1777 folder's unreadable folders named on its line",
              any(line.endswith(volume + "/shared  (3 unreadable)") for line in out.splitlines()), out)

        # A bind mount of the volume's own folder inside it: du -x counts it again (same device), the scan passes
        # it over (another mount) as it passes over any mount point: the sizes are those of the tree without the
        # folder it covers.
        bind = os.path.join(volume, "empty")
        subprocess.run(["mount", "--bind", os.path.join(volume, "docs"), bind], check=True)
        mounted.append(bind)
        covered = dict(expected)
        covered[volume] -= covered.pop(bind)
        again = compare_with_du("with a bind mount of the volume inside", program, volume, covered)
        if again:
            check("the bind mount passed over", again["passedOver"] == 2, json.dumps(again)[:400])
        subprocess.run(["umount", bind], check=True)
        mounted.remove(bind)

        # A FUSE volume inside that hangs whoever looks at it: passed over by name, never looked up. Scanned as
        # root, whom FUSE lets look (it refuses other users at once, without asking the server).
        expected = du_sizes(volume, as_nobody=False)
        hung = os.path.join(volume, "docs", "remote")
        os.mkdir(hung)
        servers.append(subprocess.Popen([hangfs_path(), "stat", hung], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 10
        while not brimmount.mounted(hung) and time.monotonic() < deadline:
            time.sleep(0.02)
        mounted.append(hung)
        check("hangfs stat mounted inside the tree", brimmount.mounted(hung))
        start = time.monotonic()
        again = compare_with_du("with a hung FUSE volume inside", program, volume, expected, as_nobody=False)
        check("with a hung FUSE volume inside: the scan ends within 3 s", time.monotonic() - start < 3.0)
        if again:
            check("with a hung FUSE volume inside: both mounts passed over", again["passedOver"] == 2)
        seconds, status, out, err = scan(program, hung, as_nobody=False)
        check("the hung FUSE volume as the target: said within 3 s, status 1",
              seconds < 3.0 and status == 1 and "did not answer in time; not scanned" in err,
              "%.2f s, status %s\n%s%s" % (seconds, status, out, err))

        stop_a_slow_scan(program, base, servers, mounted)
    finally:
        for server in servers:
            if server.poll() is None:
                server.kill()
                server.wait()
        brimmount.unmount_and_remove(mounted, base)
    return check.report()


def stop_a_slow_scan(program, base, servers, mounted):
    slow = os.path.join(base, "slow")
    os.mkdir(slow)
    servers.append(subprocess.Popen([hangfs_path(), "slow", slow], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    deadline = time.monotonic() + 10
    while not brimmount.mounted(slow) and time.monotonic() < deadline:
        time.sleep(0.02)
    mounted.append(slow)

    # Ctrl-C in a terminal: the progress line, then the partial answer, and the terminal as it was.
    with brimterm.TmuxSession([program, "--largest", slow], env={"TERM": "xterm-256color"}, width=120, height=40,
                              cwd=base) as t:
        tty = t._tmux("display-message", "-p", "-t", "main", "#{pane_tty}").strip()
        before = brimcopy.tty_settings(tty)
        try:
            t.wait_for("scanning:", timeout=10)
            t.send_keys("C-c")
            status = t.wait_exit(timeout=5)
            screen = "\n".join(t.capture())
            check("Ctrl-C: status 0 with the partial answer", status == 0 and "PARTIAL: stopped by Ctrl-C" in screen,
                  screen)
            check("Ctrl-C: the progress line erased", "scanning:" not in screen, screen)
            check("Ctrl-C: the terminal's line settings as they were", brimcopy.tty_settings(tty) == before)
        except brimterm.TmuxError as failure:
            check("Ctrl-C in tmux", False, str(failure))

    # A second Ctrl-C ends at once, as Ctrl-C does elsewhere: no answer, the child scanning the volume gone too.
    with brimterm.TmuxSession([program, "--largest", slow], env={"TERM": "xterm-256color"}, width=120, height=40,
                              cwd=base) as t:
        tty = t._tmux("display-message", "-p", "-t", "main", "#{pane_tty}").strip()
        before = brimcopy.tty_settings(tty)
        try:
            t.wait_for("scanning:", timeout=10)
            t.send_keys("C-c")
            t.send_keys("C-c")
            status = t.wait_exit(timeout=2)
            screen = "\n".join(t.capture())
            check("two Ctrl-C: ended by the signal, no answer, the progress line erased",
                  status == 130 and "PARTIAL" not in screen and "scanning:" not in screen,
                  "status %s\n%s" % (status, screen))
            check("two Ctrl-C: the terminal's line settings as they were", brimcopy.tty_settings(tty) == before)
        except brimterm.TmuxError as failure:
            check("two Ctrl-C in tmux", False, str(failure))
    # The scanning child ends by the kill the run gave it, in its own time: waited for, not slept on.
    def scans_left():
        return [line for line in subprocess.run(["ps", "-eo", "args="], capture_output=True,
                                                text=True).stdout.splitlines()
                if line.startswith(program) and line.endswith(slow)]
    deadline = time.monotonic() + 10
    while scans_left() and time.monotonic() < deadline:
        time.sleep(0.05)
    check("two Ctrl-C: no scan of the slow volume left running", not scans_left(), "\n".join(scans_left()))

    # --within: the same stop after its time, without a terminal.
    seconds, status, out, err = scan(program, slow, "--within=1m", as_nobody=False, timeout=120)
    check("--within=1m: the partial answer after a minute, status 0",
          59.0 < seconds < 65.0 and status == 0 and "PARTIAL: stopped at the time limit" in out,
          "%.2f s, status %s\n%s%s" % (seconds, status, out, err))


def main():
    if not EXE or not os.access(EXE, os.X_OK):
        print("usage: test_largest.py <path of the built BRIMWARN.EXE>")
        return 2
    if os.environ.get(INSIDE) == "1":
        return inside(EXE)
    if not brimterm.tmux_available():
        return skip("tmux is not installed")
    return brimmount.run_in_private_namespace(__file__, EXE, INSIDE, ("mkfs.ext4", "du", "setpriv", "stty"),
                                              missing)


if __name__ == "__main__":
    sys.exit(main())
