"""A save that fails says why, in a real terminal: setup saves a change on a BRIMWARN.EXE that

  is read-only (mode 0444), as root and as nobody   "BRIMWARN.EXE is read-only:" / "run setup as the file's owner"
  is root's, met by nobody's setup                  "Only root can change this list:" / "sudo brimwarn /U"
  was cut short after the panel read it             "./BRIMWARN.EXE" / "is no longer a sound BRIMWARN program"
  would hold an unsound list after the change       "The change would leave the list" / ... / "gives a clean list"
  lies on a full loop-mounted ext4 volume           "The disk is full"
  lies on a read-only bind mount                    "The disk of BRIMWARN.EXE is" / "mounted read-only: ..."

each under "Settings NOT saved" and over "[press any key to continue]"; the key blanks the message's rows, the
file keeps its bytes and no copy is left. (Another setup's save in between is test_two_setups.py.) The built
program runs with the folder of the file as its current folder, so that the file itself is not a running program
and can be cut short. The full volume and the read-only bind mount are made in a private mount namespace (the
script runs itself again under unshare) and removed after.

Usage: test_failed_saves.py <path of the built BRIMWARN.EXE>
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimmount  # noqa: E402
import brimskip  # noqa: E402
import brimterm  # noqa: E402

INSIDE = "BRIM_FAILED_SAVES_INSIDE"
COLOUR = {"TERM": "xterm-256color", "NO_COLOR": None, "LANG": "C.UTF-8", "LC_ALL": None}
START = "C95-00-00-00-00-00-00-00-00-00"
check = brimcopy.Checks()


NOBODY = 65534


def as_nobody(command):
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", *command]


def change_c(exe, folder, before_save=None, user=0, action=("Right", "Change a Value"), letter="c"):
    """Changes C's flag value to 50 in setup (or, with action ("Enter", "Add a Disk Drive"), adds C at 50), in a
    real terminal, running before_save() just before the last Y; the screen while the failed save's key is
    awaited, and whether setup ended cleanly afterwards."""
    command = [exe, "/U"] if user == 0 else as_nobody([exe, "/U"])
    with brimterm.TmuxSession(command, env=COLOUR, cwd=folder) as t:
        t.wait_for("QUIT")
        if action[0] != "Enter":
            t.send_keys(action[0])
        t.wait_for(action[1])
        t.send_keys("Enter")
        t.wait_for("Enter Drive LETTER")
        t.enter_flag_value(letter, "50")
        if before_save:
            before_save()
        t.send_keys("y")
        t.wait_for("[press any key to continue]")
        shown = t.capture()
        t.send_keys("Space")
        t.wait_until(lambda: "[press any key to continue]" not in "\n".join(t.capture()), what="the key taken")
        after = t.capture()
        # The key blanks every row the message used, so nothing of it stays beside the list.
        check("the key blanks the message's rows", all(after[row - 1][40:79].strip() == "" for row in range(12, 18)),
              "\n".join(after))
        t.send_keys("Escape")
        t.send_keys("End", "Enter")
        return shown, t.wait_exit() == 0


def expect_message(what, shown, lines):
    """lines: the message's rows (from 1) as they stand in the right half of the panel."""
    for row, text in lines:
        line = shown[row - 1] if len(shown) >= row else ""
        check("%s: row %d says %r" % (what, row, text), text in line[40:79], "\n".join(shown))
    check("%s: the prompt on row 17" % what, "[press any key to continue]" in shown[16], "\n".join(shown))


def saved_nothing(what, folder, path, before):
    check("%s: the file keeps its bytes" % what, brimcopy.read_bytes(path) == before)
    check("%s: no copy left" % what, os.listdir(folder) == ["BRIMWARN.EXE"], repr(os.listdir(folder)))


def read_only(exe):
    """A file whose mode forbids writing, its owner's setup: root's own, and nobody's in a folder of nobody's."""
    for user in (0, NOBODY):
        what = "read-only, user %d" % user
        folder = brimcopy.copy_with_record(exe, START)
        path = os.path.join(folder, "BRIMWARN.EXE")
        try:
            os.chown(folder, user, user)
            os.chown(path, user, user)
            os.chmod(folder, 0o755)
            os.chmod(path, 0o444)
            before = brimcopy.read_bytes(path)
            shown, ended = change_c(exe, folder, user=user)
            expect_message(what, shown, [(12, "Settings NOT saved"), (14, "BRIMWARN.EXE is read-only:"),
                                         (15, "run setup as the file's owner")])
            check(what + ": setup ends", ended)
            saved_nothing(what, folder, path, before)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def root_only(exe):
    """Root's list (the file and its folder root's, as the package's settings copy is), met by nobody's setup."""
    folder = brimcopy.copy_with_record(exe, START)
    path = os.path.join(folder, "BRIMWARN.EXE")
    try:
        os.chmod(folder, 0o755)
        os.chmod(path, 0o644)
        before = brimcopy.read_bytes(path)
        shown, ended = change_c(exe, folder, user=NOBODY)
        expect_message("root's list", shown, [(12, "Settings NOT saved"), (14, "Only root can change this list:"),
                                              (15, "sudo brimwarn /U")])
        check("root's list: setup ends", ended)
        saved_nothing("root's list", folder, path, before)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def unsound_change(exe):
    """Past the empty first slot the file holds a slot that is no drive; adding C fills the gap before it, which
    would leave a list no run takes. The change is refused, and the file, which is sound, stays as it was."""
    folder = brimcopy.copy_with_record(exe, "-00Q5X-00-00-00-00-00-00-00-00")
    path = os.path.join(folder, "BRIMWARN.EXE")
    try:
        before = brimcopy.read_bytes(path)
        shown, ended = change_c(exe, folder, action=("Enter", "Add a Disk Drive"))
        expect_message("unsound change", shown, [(12, "Settings NOT saved"), (13, "The change would leave the list"),
                                                 (14, "unsound; nothing was saved."), (15, "Delete all Drives or --set"),
                                                 (16, "gives a clean list")])
        check("unsound change: setup ends", ended)
        saved_nothing("unsound change", folder, path, before)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def cut_short(exe):
    folder = brimcopy.copy_with_record(exe, START)
    path = os.path.join(folder, "BRIMWARN.EXE")
    try:
        cut = {}

        def truncate():
            os.truncate(path, brimcopy.RECORD_OFFSET + brimcopy.RECORD_SIZE)
            cut["bytes"] = brimcopy.read_bytes(path)

        shown, ended = change_c(exe, folder, truncate)
        expect_message("cut short", shown, [(12, "Settings NOT saved"), (14, "./BRIMWARN.EXE"),
                                            (15, "is no longer a sound BRIMWARN program")])
        check("cut short: setup ends", ended)
        saved_nothing("cut short", folder, path, cut["bytes"])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def full_disk(exe):
    """Inside the private mount namespace: a small ext4 volume without blocks kept for root, holding the file and
    filled to the last block."""
    work = tempfile.mkdtemp(prefix="brim-full-")
    point = os.path.join(work, "volume")
    mounted = []
    try:
        image = os.path.join(work, "image")
        brimmount.make_image(image, os.path.getsize(exe) * 3 // 2 + 8 * 1024 * 1024, "mkfs.ext4", "-m", "0")
        os.mkdir(point)
        failure = brimmount.loop_mount(image, point)
        if failure:
            brimskip.partial("full disk", "cannot loop-mount an image here: " + failure)
            return
        mounted.append(point)
        path = os.path.join(point, "BRIMWARN.EXE")
        shutil.copy2(exe, path)
        brimcopy.write_record(path, START)
        filler = os.path.join(point, "filler")
        with open(filler, "wb") as f:
            try:
                while True:
                    f.write(b"\0" * 4096)
                    f.flush()
            except OSError:
                pass
        os.sync()
        before = brimcopy.read_bytes(path)
        shown, ended = change_c(exe, point)
        expect_message("full disk", shown, [(12, "Settings NOT saved"), (14, "The disk is full")])
        check("full disk: setup ends", ended)
        check("full disk: the file keeps its bytes", brimcopy.read_bytes(path) == before)
        left = sorted(set(os.listdir(point)) - {"BRIMWARN.EXE", "filler", "lost+found"})
        check("full disk: no copy left", not left, repr(left))
    finally:
        brimmount.unmount_and_remove(mounted, work)


def read_only_mount(exe):
    """Inside the private mount namespace: the file's folder bound over itself read-only (EROFS), so that the file's
    mode would allow the save."""
    folder = brimcopy.copy_with_record(exe, START)
    path = os.path.join(folder, "BRIMWARN.EXE")
    mounted = []
    try:
        subprocess.run(["mount", "--bind", folder, folder], check=True)
        mounted.append(folder)
        subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True)
        before = brimcopy.read_bytes(path)
        shown, ended = change_c(exe, folder)
        expect_message("read-only mount", shown, [(12, "Settings NOT saved"), (14, "The disk of BRIMWARN.EXE is"),
                                                  (15, "mounted read-only: remount it"),
                                                  (16, "read-write, then save again")])
        check("read-only mount: setup ends", ended)
        saved_nothing("read-only mount", folder, path, before)
    finally:
        for point in mounted:
            subprocess.run(["umount", point], check=False)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    exe = os.path.abspath(sys.argv[1])
    if not brimterm.tmux_available():
        brimskip.skip("tmux is not installed")
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        brimskip.skip("another user's setup needs root and setpriv")
    if os.environ.get(INSIDE) == "1":
        read_only_mount(exe)
        full_disk(exe)
        return check.report()
    read_only(exe)
    root_only(exe)
    cut_short(exe)
    unsound_change(exe)
    # The mounts need a namespace of their own, which may have to skip the test: what ran so far is told first.
    failed = check.report()
    if failed:
        return failed
    return brimmount.run_in_private_namespace(__file__, exe, INSIDE, ["mkfs.ext4"])


if __name__ == "__main__":
    sys.exit(brimskip.status(main()))
