"""--again-after for real, as the README's login lines run it in tmux, which starts a login shell in every window:
two windows of one session, each running the line from ~/.profile, show the warning once, in the first window
until its key; the state file is then the user's own. A key typed before the warning was drawn ends it but keeps
nothing. The line that runs once per tmux session shows nothing in a second window opened while the first one's
warning still waits. Runs as whoever runs it, with a home of its own.

Usage: test_again_after.py <path of the built BRIMWARN.EXE>
"""
import os
import shlex
import shutil
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimreadme  # noqa: E402
import brimskip  # noqa: E402
import brimterm  # noqa: E402

EXE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
WARNING = "W   A   R   N   I   N   G"


def skip_reason():
    for tool in ("tmux", "bash"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    if brimcopy.root_percent() <= 10:
        return "/ is too empty for a list that warns about it (10 % used at most)"
    return None


class AgainAfter(unittest.TestCase):
    def setUp(self):
        # A home of the test's own: the program in ~/.local/bin with a list that warns about /, the README's line
        # in ~/.profile, and no state yet.
        self.home = tempfile.mkdtemp(prefix="brimwarn-again-")
        self.addCleanup(shutil.rmtree, self.home, True)
        bin_folder = os.path.join(self.home, ".local", "bin")
        os.makedirs(bin_folder)
        program = os.path.join(bin_folder, "BRIMWARN.EXE")
        shutil.copy2(EXE, program)
        brimcopy.write_record(program, "C10-00-00-00-00-00-00-00-00-00")
        os.symlink("BRIMWARN.EXE", os.path.join(bin_folder, "brimwarn"))
        self.state = os.path.join(self.home, ".local", "state", "brimwarn", "warned")

    def login_shell(self, line):
        """A login shell as tmux starts one in each window, of a user whose ~/.profile puts ~/.local/bin on the
        PATH (as Debian's does; /etc/profile sets the PATH anew), sets a prompt that shows the profile is done, and
        ends with line."""
        with open(os.path.join(self.home, ".profile"), "w") as f:
            f.write('PATH="$HOME/.local/bin:$PATH"\nPS1="ready> "\n' + line + "\n")
        return "env -u XDG_STATE_HOME -u ENV HOME=%s TERM=tmux-256color LANG=C.UTF-8 bash --login" % shlex.quote(self.home)

    def assert_prompt_without_warning(self, t, mark):
        t.send_text("echo %s-$((6*7))\n" % mark)
        t.wait_for("%s-42" % mark, timeout=15)
        self.assertFalse(any(WARNING in line for line in t.capture()), "\n".join(t.capture()))

    def test_two_windows_show_the_warning_once(self):
        shell = self.login_shell(brimreadme.login_lines()[0])
        with brimterm.TmuxSession(shell, cwd=self.home) as t:
            t.wait_for(WARNING, timeout=15)
            t.wait_for("press any key")
            self.assertFalse(os.path.exists(self.state), "nothing is kept before the key")
            t.send_keys("Enter")
            self.assert_prompt_without_warning(t, "first")
            t.new_window(shell, cwd=self.home)
            self.assert_prompt_without_warning(t, "second")
        status = os.lstat(self.state)
        self.assertTrue(stat.S_ISREG(status.st_mode))
        self.assertEqual(stat.S_IMODE(status.st_mode), 0o600)
        self.assertEqual(status.st_uid, os.geteuid())
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.state)).st_mode), 0o700)
        with open(self.state) as f:
            kept = f.read().splitlines()
        self.assertEqual(kept[0], "BRIMWARN warned 1")
        self.assertEqual([line.split(" ")[0] for line in kept[1:]], ["C"], kept)
        self.assertTrue(kept[1].endswith(" /"), kept)

    def test_a_key_typed_ahead_ends_the_warning_but_is_no_answer(self):
        shell = self.login_shell(brimreadme.login_lines()[0].replace("brimwarn", "sleep 1; brimwarn"))
        with brimterm.TmuxSession(shell, cwd=self.home) as t:
            t.send_keys("x")  # while the login sleeps: typed before the warning is drawn
            t.wait_for("ready>", timeout=15)
            self.assert_prompt_without_warning(t, "first")
            self.assertFalse(os.path.exists(self.state), "a key typed ahead is no answer")
            t.new_window(shell, cwd=self.home)
            t.wait_for(WARNING, timeout=15)
            t.wait_for("press any key")
            t.send_keys("Enter")
            self.assert_prompt_without_warning(t, "second")
        self.assertTrue(os.path.exists(self.state))

    def test_the_once_per_session_line_leaves_a_second_window_alone(self):
        shell = self.login_shell(brimreadme.login_lines()[1])
        with brimterm.TmuxSession(shell, cwd=self.home) as t:
            t.wait_for(WARNING, timeout=15)
            t.new_window(shell, cwd=self.home)
            self.assert_prompt_without_warning(t, "second")
            t.select_window(0)
            t.wait_for("press any key")
            t.send_keys("Enter")
            self.assert_prompt_without_warning(t, "first")


if __name__ == "__main__":
    if EXE is None:
        sys.exit("usage: test_again_after.py <path of the built BRIMWARN.EXE>")
    reason = skip_reason()
    if reason:
        brimskip.skip(reason)
    unittest.main(verbosity=2)
