"""The current folder's BRIMWARN.EXE is judged before anything is followed or opened: another user's link is never
followed, and of the user's or root's own link only a regular file is opened for reading; a link to a device, a FIFO,
a folder or nothing is passed over, and /? says why. Watched with strace: the run opens none of those targets (an
open with O_PATH opens no device and waits on no FIFO). Run as root (links of other users need lchown, and nobody's
runs setpriv), with a renamed program and no settings folder, so that a name passed over leaves the run with none.

Usage: test_judged_names.py <path of the built BRIMWARN.EXE>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimskip  # noqa: E402

EXE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
NOBODY = 65534
STRANGER = 4242
RECORD = "C50-00-00-00-00-00-00-00-00-00"
TIMEOUT = 30


def skip_reason():
    if os.geteuid() != 0:
        return "links of other users need root"
    for tool in ("setpriv", "strace"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    return None


class JudgedNames(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="brimwarn-judged-")
        self.addCleanup(shutil.rmtree, self.work, True)
        os.chmod(self.work, 0o755)
        self.program = os.path.join(self.work, "bw-renamed")
        shutil.copy2(EXE, self.program)
        self.here = os.path.join(self.work, "shared")
        os.mkdir(self.here)
        os.chmod(self.here, 0o1777)  # as /tmp is
        self.file = os.path.join(self.work, "target.exe")
        shutil.copy2(EXE, self.file)
        brimcopy.write_record(self.file, RECORD)
        os.chmod(self.file, 0o644)
        self.fifo = os.path.join(self.work, "fifo")
        os.mkfifo(self.fifo, 0o666)
        self.folder = os.path.join(self.work, "folder")
        os.mkdir(self.folder)

    def traced(self, user, *args):
        """Runs the program as user in the shared folder under strace: (stdout, the paths it opened other than
        with O_PATH)."""
        trace = os.path.join(self.work, "trace")
        command = [self.program, *args]
        if user != 0:
            command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", trace, *command],
                              cwd=self.here, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=TIMEOUT)
        opened = []
        with open(trace) as lines:
            for line in lines:
                found = re.search(r'open(?:at2?)?\((?:[^,]+, )?"([^"]*)", ([^)]*)\)\s*=\s*(\d+)', line)
                if found and "O_PATH" not in found.group(2):
                    opened.append(found.group(1))
        return done.stdout, opened

    def test_only_a_regular_file_through_a_link_that_counts_is_opened(self):
        link = os.path.join(self.here, "BRIMWARN.EXE")
        targets = [("a link to a device", "/dev/zero", "a device"),
                   ("a link to a FIFO", self.fifo, "a FIFO"),
                   ("a link to a folder", self.folder, "a folder"),
                   ("a dangling link", os.path.join(self.work, "gone"), "a symbolic link to nothing"),
                   ("a link to a regular file", self.file, None)]
        for user in (0, NOBODY):
            for own in (True, False):
                for what, target, reason in targets:
                    whose = "own link" if own else "another user's link"
                    runner = "root" if user == 0 else "a user"
                    with self.subTest(f"{what}, {whose}, run by {runner}"):
                        if os.path.lexists(link):
                            os.unlink(link)
                        os.symlink(target, link)
                        os.lchown(link, user if own else STRANGER, user if own else STRANGER)
                        taken = own and reason is None
                        said = reason if own else "a symbolic link of another user"
                        for args in (["/?"], ["/N"], ["--list"]):
                            out, opened = self.traced(user, *args)
                            reached = [path for path in opened
                                       if path in (target, "BRIMWARN.EXE", "./BRIMWARN.EXE", link)
                                       or path.startswith("/proc/self/fd/")]
                            self.assertEqual(bool(reached), taken, f"{args}: {reached}")
                            if args == ["/?"]:
                                if taken:
                                    self.assertIn("this run uses " + self.file + "\n", out)
                                    self.assertNotIn("passed over", out)
                                else:
                                    self.assertIn("this run uses none (not found)\n", out)
                                    self.assertIn("BRIMWARN.EXE in the current directory is passed over: "
                                                  + said + "\n", out)
                            if args == ["/N"]:
                                self.assertEqual(out.startswith("BRIMWARN UNKNOWN - no sound BRIMWARN.EXE"),
                                                 not taken, out)


if __name__ == "__main__":
    if EXE is None:
        sys.exit("usage: test_judged_names.py <path of the built BRIMWARN.EXE>")
    reason = skip_reason()
    if reason:
        brimskip.skip(reason)
    unittest.main(verbosity=2)
