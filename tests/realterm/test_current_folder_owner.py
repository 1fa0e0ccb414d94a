"""A BRIMWARN.EXE in the current folder decides the run's list only when it belongs to the user who runs the
program or to root; another user's file (or a link of another user's) is passed over for the next place, here the
program's own file, and is never written. Run as root (another user's files need chown, and nobody's runs setpriv).

Usage: test_current_folder_owner.py <path of the built BRIMWARN.EXE>
"""
import os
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
STRANGER = 4242  # a user with no name, for a file that is neither root's nor nobody's
OWN_RECORD = "C80-00-00-00-00-00-00-00-00-00"
HERE_RECORD = "C50-00-00-00-00-00-00-00-00-00"
TIMEOUT = 30


def skip_reason():
    if os.geteuid() != 0:
        return "files of other users need root"
    if shutil.which("setpriv") is None:
        return "setpriv is not installed"
    return None


def folder_for_all(prefix):
    folder = tempfile.mkdtemp(prefix=prefix)
    os.chmod(folder, 0o755)
    return folder


class CurrentFolderOwner(unittest.TestCase):
    def setUp(self):
        self.work = folder_for_all("brimwarn-owner-")
        self.addCleanup(shutil.rmtree, self.work, True)
        # The program as installed: its own file holds a list of its own.
        self.own = os.path.join(self.work, "bin")
        os.mkdir(self.own, 0o755)
        shutil.copy2(EXE, os.path.join(self.own, "BRIMWARN.EXE"))
        brimcopy.write_record(os.path.join(self.own, "BRIMWARN.EXE"), OWN_RECORD)
        shutil.copy2(EXE, os.path.join(self.own, "bw-renamed"))
        self.here = os.path.join(self.work, "shared")
        os.mkdir(self.here)
        os.chmod(self.here, 0o1777)  # as /tmp is

    def plant(self, owner, link_owner=None):
        """A sound BRIMWARN.EXE of owner in the shared folder; with link_owner, reached through that user's link."""
        target = os.path.join(self.here, "BRIMWARN.EXE")
        if link_owner is not None:
            target = os.path.join(self.work, "target.exe")
        shutil.copy2(EXE, target)
        brimcopy.write_record(target, HERE_RECORD)
        os.chown(target, owner, owner)
        os.chmod(target, 0o644)
        if link_owner is not None:
            link = os.path.join(self.here, "BRIMWARN.EXE")
            os.symlink(target, link)
            os.lchown(link, link_owner, link_owner)
        return target

    def run_as(self, user, program, *args):
        command = [os.path.join(self.own, program), *args]
        if user != 0:
            command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
        return subprocess.run(command, cwd=self.here, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=TIMEOUT)

    def test_another_users_file_is_passed_over_for_the_programs_own_file(self):
        own_file = os.path.join(self.own, "BRIMWARN.EXE")
        here_file = os.path.join(self.here, "BRIMWARN.EXE")
        # Who runs, whose file stands here (and whose link to it), and the file whose list the run takes.
        cases = [("root, root's file", 0, 0, None, here_file),
                 ("root, nobody's file", 0, NOBODY, None, own_file),
                 ("root, nobody's link to root's file", 0, 0, NOBODY, own_file),
                 ("root, root's link to nobody's file", 0, NOBODY, 0, own_file),
                 ("nobody, nobody's own file", NOBODY, NOBODY, None, here_file),
                 ("nobody, root's file", NOBODY, 0, None, here_file),
                 ("nobody, a stranger's file", NOBODY, STRANGER, None, own_file),
                 ("root, no file here", 0, None, None, own_file)]
        for what, user, owner, link_owner, used in cases:
            with self.subTest(what):
                planted = self.plant(owner, link_owner) if owner is not None else None
                before = brimcopy.read_bytes(planted) if planted else None
                line = self.run_as(user, "BRIMWARN.EXE", "/N").stdout
                flag = 50 if used == here_file else 80
                self.assertRegex(line, r"^BRIMWARN (OK|WARNING) - C: \(/\) \d+ %% used \(flag %d %%\)" % flag)
                helped = self.run_as(user, "BRIMWARN.EXE", "/?").stdout
                shown = os.path.realpath(used)
                self.assertIn("this run uses " + shown + "\n", helped)
                if planted:
                    self.assertEqual(brimcopy.read_bytes(planted), before)
                    for path in (os.path.join(self.here, "BRIMWARN.EXE"), planted):
                        if os.path.lexists(path):
                            os.unlink(path)

    def test_a_renamed_program_with_only_another_users_file_here_finds_none(self):
        planted = self.plant(NOBODY)
        before = brimcopy.read_bytes(planted)
        done = self.run_as(0, "bw-renamed", "/N")
        self.assertEqual(done.returncode, 3, done.stdout)
        self.assertRegex(done.stdout, r"^BRIMWARN UNKNOWN - no sound BRIMWARN\.EXE")
        self.assertIn("this run uses none (not found)\n", self.run_as(0, "bw-renamed", "/?").stdout)
        self.assertEqual(brimcopy.read_bytes(planted), before)


if __name__ == "__main__":
    if EXE is None:
        sys.exit("usage: test_current_folder_owner.py <path of the built BRIMWARN.EXE>")
    reason = skip_reason()
    if reason:
        brimskip.skip(reason)
    unittest.main(verbosity=2)
