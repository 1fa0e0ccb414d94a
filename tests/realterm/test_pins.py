"""Letters that keep their volume, on real volumes: three loop-mounted ext4 images (the drives after the machine's
own, D:, E: and F: on a machine with only /), the middle one filled to about 68 %, its letter saved with a flag
value of 50 through setup in a real terminal. Then:

  an earlier volume unmounted            the saved letter still measures its own volume (WARNING at its figure)
  its own volume unmounted               UNKNOWN, naming letter and mount point; /? lists it as not mounted
  both mounted again in the other order  the letter finds its volume again
  a file without pins                    the letters of the mount table's order, as before pins
  a folder of another disk bound there   "shows another volume" under /N and /?, zeros in the report
  Delete a Drive of the pinned letter    the slot goes, the others stay
  while its volume is gone
  Delete then Add in one setup run       the letter is pinned to what it names once its pin is gone

The mounts are made in a private mount namespace (the script runs itself again under unshare), so nothing else
on the machine sees them; images, mount points and loop devices are removed afterwards.

Usage: test_pins.py <path of the built BRIMWARN.EXE>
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
import brimskip  # noqa: E402
import brimterm  # noqa: E402

INSIDE = "BRIM_PINS_INSIDE"
COLOUR = {"TERM": "xterm-256color", "NO_COLOR": None, "LANG": "C.UTF-8", "LC_ALL": None}
PIN_AREA = brimcopy.RECORD_OFFSET + brimcopy.RECORD_SIZE
RUN_TIMEOUT = 30
check = brimcopy.Checks()
# "E: 68 % used (flag 50 %)", with the mount point in brackets after the letter where the line names it.
USED = r"{letter}: (?:\([^)]*\) )?(\d+) % used \(flag 50 %\)"


skip = brimskip.skip


def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
    return done.returncode, done.stdout.decode("utf-8", errors="replace")


def drive_map(exe, cwd):
    """The letters of /?, as {letter: (mount point, mounted)}."""
    _, out = run([exe, "/?"], cwd)
    letters = {}
    for line in out.splitlines():
        m = re.match(r"^  ([A-Z]):[ *]  (\S+) ", line)
        if m:
            letters[m.group(1)] = (m.group(2), "not mounted" not in line, line)
    return letters


def letter_of(exe, cwd, point):
    for letter, (mount_point, mounted, _) in drive_map(exe, cwd).items():
        if mount_point == point and mounted:
            return letter
    return None


def fill_to(point, share):
    """Writes a file on the volume at point until it is about share full."""
    st = os.statvfs(point)
    used = (st.f_blocks - st.f_bfree) * st.f_frsize
    total = used + st.f_bavail * st.f_frsize
    with open(os.path.join(point, "fill"), "wb") as f:
        f.write(b"\xa5" * max(0, int(total * share) - used))
        f.flush()
        os.fsync(f.fileno())


class Volumes:
    def __init__(self, work):
        self.work = work
        self.points = {}
        self.images = {}
        self.mounted = []

    def make(self, name):
        image = os.path.join(self.work, name + ".img")
        brimmount.make_image(image, 16 << 20, "mkfs.ext4", "-m", "0")
        point = os.path.join(self.work, name)
        os.mkdir(point)
        self.points[name] = point
        self.images[name] = image

    def mount(self, name):
        failure = brimmount.loop_mount(self.images[name], self.points[name])
        if failure:
            raise RuntimeError("cannot loop-mount an image here: " + failure)
        self.mounted.append(name)

    def umount(self, name):
        subprocess.run(["umount", self.points[name]], check=True, capture_output=True)  # the loop device goes too
        self.mounted.remove(name)

    def clean(self):
        for name in list(reversed(self.mounted)):
            subprocess.run(["umount", self.points[name]], capture_output=True)
        self.mounted.clear()


def setup_keys(t, keys_and_waits):
    for keys, wait in keys_and_waits:
        if keys:
            t.send_keys(*keys)
        if wait:
            t.wait_until(lambda w=wait: any(w in line for line in t.capture()), timeout=10, what=repr(wait))


def save_letter(folder, letter):
    """Adds letter with the flag value 50 through setup, in a real terminal."""
    with brimterm.TmuxSession(["./BRIMWARN.EXE", "/U"], env=COLOUR, cwd=folder) as t:
        setup_keys(t, [((), "QUIT"), (("Enter",), "Enter Drive LETTER")])
        t.enter_flag_value(letter.lower(), "50", timeout=10)
        t.send_keys("y")
        t.wait_until(lambda: any(re.match(r"^║ +2\) +%s +50" % letter, line) for line in t.capture()), timeout=10,
                     what="the list showing %s with 50" % letter)
        setup_keys(t, [(("Escape",), "QUIT"), (("End", "Enter"), None)])
        check("setup ends after the save", t.wait_exit(timeout=10) == 0)


def delete_in(t, letter):
    """In setup's session t, at its start: Delete a Drive of letter, up to the list without it."""
    setup_keys(t, [
        ((), "QUIT"),
        (("Down", "Enter"), "Enter Drive LETTER"),
        ((letter.lower(),), "ARE YOU SURE?  Y/N"),
    ])
    t.send_keys("y")
    t.wait_until(lambda: any(re.match(r"^║ +2\) +-", line) for line in t.capture()), timeout=10,
                 what="the list without %s" % letter)


def delete_letter(folder, letter):
    """Deletes letter through setup, in a real terminal; the list lines afterwards."""
    with brimterm.TmuxSession(["./BRIMWARN.EXE", "/U"], env=COLOUR, cwd=folder) as t:
        delete_in(t, letter)
        lines = t.capture()
        setup_keys(t, [(("Escape",), "QUIT"), (("End", "Enter"), None)])
        check("setup ends after the delete", t.wait_exit(timeout=10) == 0)
        return lines


def delete_then_add(folder, letter):
    """Deletes letter and adds it again with the flag value 50, in one setup run in a real terminal."""
    with brimterm.TmuxSession(["./BRIMWARN.EXE", "/U"], env=COLOUR, cwd=folder) as t:
        delete_in(t, letter)
        # Esc gives the menu back with its first item, Add a Disk Drive, chosen.
        setup_keys(t, [(("Escape",), "Add a Disk Drive"), (("Enter",), "Add a Drive")])
        t.enter_flag_value(letter.lower(), "50", timeout=10)
        t.send_keys("y")
        t.wait_until(lambda: any(re.match(r"^║ +2\) +%s +50" % letter, line) for line in t.capture()), timeout=10,
                     what="the list showing %s with 50 again" % letter)
        lines = t.capture()
        setup_keys(t, [(("Escape",), "QUIT"), (("End", "Enter"), None)])
        check("setup ends after the delete and the add", t.wait_exit(timeout=10) == 0)
        return lines


def stored_pins(path):
    with open(path, "rb") as f:
        f.seek(PIN_AREA)
        return f.read(2048)


def plugin(exe, folder):
    status, out = run([exe, "/N"], folder)
    return status, out.split(" | ")[0].strip()


def inside(exe):
    work = tempfile.mkdtemp(prefix="brim-pins-")
    volumes = Volumes(work)
    try:
        for name in ("d", "e", "f"):
            volumes.make(name)
        try:
            for name in ("d", "e", "f"):
                volumes.mount(name)
        except RuntimeError as error:
            return skip(str(error))
        fill_to(volumes.points["e"], 0.68)
        figure = brimcopy.used_percent(volumes.points["e"])
        if figure <= 55:
            return skip("the image could not be filled past its flag value (%d %%)" % figure)

        folder = brimcopy.copy_with_record(exe, "C99-00-00-00-00-00-00-00-00-00")
        path = os.path.join(folder, "BRIMWARN.EXE")
        letters = {name: letter_of(exe, folder, volumes.points[name]) for name in ("d", "e", "f")}
        if None in letters.values():
            return fail("the images have no letters:\n%r" % drive_map(exe, folder))
        watched = letters["e"]
        save_letter(folder, watched)
        record = brimcopy.read_record(path)
        check("the record holds C and the saved letter", record == "C99%s50" % watched + "-00" * 8, record)
        pins = stored_pins(path)
        expected = brimcopy.pin_list([(watched, volumes.points["e"])])
        check("the pin is saved after the record", pins.startswith(expected), repr(pins))
        with open(path, "rb") as f:
            f.seek(PIN_AREA + len(expected))
            identity = f.read(4 + 16)
        check("the pin keeps its volume's identity after the list", re.match(rb"^VOL1[0-9A-F]{16}$", identity),
              repr(identity))

        status, line = plugin(exe, folder)
        check("all mounted: WARNING at the volume's figure", status == 1 and re.search(USED.format(letter=watched),
                                                                                     line), line)

        # An earlier volume unmounted: the letters after it would move down, the saved one does not.
        volumes.umount("d")
        status, line = plugin(exe, folder)
        m = re.search(USED.format(letter=watched), line)
        check("an earlier volume unmounted: still WARNING at its own volume's figure",
              status == 1 and m is not None and int(m.group(1)) == brimcopy.used_percent(volumes.points["e"]), line)
        shown = drive_map(exe, folder)
        check("an earlier volume unmounted: /? gives the saved letter its own volume, pinned",
              shown.get(watched, ("",))[0] == volumes.points["e"] and "pinned" in shown[watched][2], repr(shown))

        # Its own volume unmounted: the letter names no volume, and says which one it waits for.
        volumes.mount("d")
        volumes.umount("e")
        status, line = plugin(exe, folder)
        check("its own volume unmounted: UNKNOWN naming letter and mount point",
              status == 3 and "%s: (%s) is not mounted" % (watched, volumes.points["e"]) in line, line)
        shown = drive_map(exe, folder)
        check("its own volume unmounted: /? lists it as not mounted",
              watched in shown and not shown[watched][1] and shown[watched][0] == volumes.points["e"], repr(shown))
        code, out = run([exe], folder)
        check("its own volume unmounted: the check run flags nothing", code == 0 and out == "", out)

        # Both mounted again in the other order.
        volumes.umount("d")
        volumes.umount("f")
        for name in ("f", "e", "d"):
            volumes.mount(name)
        status, line = plugin(exe, folder)
        m = re.search(USED.format(letter=watched), line)
        check("mounted again in the other order: the letter finds its volume",
              status == 1 and m is not None and int(m.group(1)) == brimcopy.used_percent(volumes.points["e"]), line)

        # A file without pins: the letters of the table's order, f, e, d now.
        plain = brimcopy.copy_with_record(exe, "C99-00-00-00-00-00-00-00-00-00")
        try:
            first = sorted(letters.values())
            today = {name: letter_of(exe, plain, volumes.points[name]) for name in ("f", "e", "d")}
            check("a file without pins: the table's order", [today["f"], today["e"], today["d"]] == first,
                  repr(today))
            pinned = {name: letter_of(exe, folder, volumes.points[name]) for name in ("f", "e", "d")}
            check("the pinned file beside it: the saved letter keeps its volume", pinned["e"] == watched,
                  repr(pinned))
        finally:
            shutil.rmtree(plain, ignore_errors=True)

        # A folder of another disk bound on the pinned point: that is not the letter's volume.
        volumes.umount("e")
        other = os.path.join(volumes.points["d"], "folder")
        os.mkdir(other)
        subprocess.run(["mount", "--bind", other, volumes.points["e"]], check=True, capture_output=True)
        try:
            status, line = plugin(exe, folder)
            check("another disk bound on the pinned point: UNKNOWN, another volume",
                  status == 3 and "%s: (%s) shows another volume" % (watched, volumes.points["e"]) in line, line)
            code, out = run([exe, "/S"], folder)
            row = next((r for r in out.splitlines() if r.startswith("    %s:" % watched)), None)
            check("another disk bound on the pinned point: the report zeros",
                  row is not None and row.split()[1:4] == ["0", "0", "0"], out)
            shown = drive_map(exe, folder)
            check("another disk bound on the pinned point: /? says so",
                  watched in shown and "shows another volume" in shown[watched][2], repr(shown))
        finally:
            subprocess.run(["umount", volumes.points["e"]], capture_output=True)
        volumes.mount("e")

        # Delete a Drive of the pinned letter while its volume is gone.
        volumes.umount("e")
        pinned_file = brimcopy.read_bytes(path)
        lines = delete_letter(folder, watched)
        record = brimcopy.read_record(path)
        check("Delete of the away letter: the slot goes, the others stay",
              record == "C99-00-00-00-00-00-00-00-00-00", record + "\n" + "\n".join(lines))
        with open(path, "rb") as f:
            f.seek(PIN_AREA)
            pins = f.read(16)
        check("Delete of the away letter: its pin goes with it", pins.startswith(b"PIN100"), repr(pins))

        # Delete then Add in one setup run, its volume still away: the letter, unpinned by the delete, names what
        # the table's order gives it now, and the add pins it there, not to the mount point it was pinned to at
        # the start of the run.
        with open(path, "wb") as f:
            f.write(pinned_file)
        check("the away letter is pinned to its own mount point again",
              stored_pins(path).startswith(brimcopy.pin_list([(watched, volumes.points["e"])])),
              repr(stored_pins(path)))
        plain = brimcopy.copy_with_record(exe, "C99-00-00-00-00-00-00-00-00-00")
        try:
            now = {letter: point for letter, (point, mounted, _) in drive_map(exe, plain).items() if mounted}
        finally:
            shutil.rmtree(plain, ignore_errors=True)
        if watched not in now:
            brimskip.partial("delete then add", "without its pin %s names no volume here" % watched)
        else:
            lines = delete_then_add(folder, watched)
            record = brimcopy.read_record(path)
            check("delete then add: the letter is listed again", record == "C99%s50" % watched + "-00" * 8,
                  record + "\n" + "\n".join(lines))
            check("delete then add: the letter is pinned where it points now (%s)" % now[watched],
                  stored_pins(path).startswith(brimcopy.pin_list([(watched, now[watched])])), repr(stored_pins(path)))
        shutil.rmtree(folder, ignore_errors=True)
        return check.report()
    finally:
        volumes.clean()
        shutil.rmtree(work, ignore_errors=True)


def fail(message):
    print("FAIL: " + message)
    return 1


def main():
    return brimmount.main_in_private_namespace(__file__, inside, INSIDE, ["mkfs.ext4"], lambda: None if brimterm.tmux_available() else "tmux is not installed")


if __name__ == "__main__":
    sys.exit(brimskip.status(main()))
