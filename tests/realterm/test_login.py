"""The README's login line, in the ~/.profile of a test user (made and removed here) with a private copy of the
program in ~/.local/bin and a list that warns about /: `su - user` at a terminal shows the warning and waits for a
key; `su - user -c cmd`, `sudo -i -u user cmd` and `bash -lc cmd` at a terminal read the same .profile and print
only the command's output. Needs root (a user is made), tmux, su and sudo.

Usage: test_login.py <path of the built BRIMWARN.EXE>
"""
import os
import pwd
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimreadme  # noqa: E402
import brimskip  # noqa: E402
import brimterm  # noqa: E402

EXE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
USER = "brimwarn-login-%d" % os.getpid()
WARNING = "W   A   R   N   I   N   G"
TERMINAL = {"TERM": "xterm-256color", "LANG": "C.UTF-8"}


def login_line():
    """The README's line for ~/.profile."""
    return brimreadme.login_lines()[0]


def skip_reason():
    if os.geteuid() != 0:
        return "making a test user needs root"
    for tool in ("tmux", "su", "sudo", "useradd", "userdel"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    if brimcopy.root_percent() <= 10:
        return "/ is too empty for a list that warns about it (10 % used at most)"
    return None


class Login(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        subprocess.run(["useradd", "-m", "-s", "/bin/bash", USER], check=True, capture_output=True)
        try:
            entry = pwd.getpwnam(USER)
            home = entry.pw_dir
            local_bin = os.path.join(home, ".local", "bin")
            os.makedirs(local_bin)
            program = os.path.join(local_bin, "BRIMWARN.EXE")
            shutil.copy2(EXE, program)
            brimcopy.write_record(program, "C10-00-00-00-00-00-00-00-00-00")
            os.symlink("BRIMWARN.EXE", os.path.join(local_bin, "brimwarn"))
            with open(os.path.join(home, ".profile"), "a") as f:
                f.write("\n" + login_line() + "\n")
            for folder in (os.path.join(home, ".local"), local_bin):
                os.chown(folder, entry.pw_uid, entry.pw_gid)
            for path in (program, os.path.join(local_bin, "brimwarn"), os.path.join(home, ".profile")):
                os.lchown(path, entry.pw_uid, entry.pw_gid)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["userdel", "-r", USER], capture_output=True)

    def test_a_login_at_a_terminal_warns(self):
        with brimterm.TmuxSession(["su", "-", USER], env=TERMINAL) as t:
            t.wait_for(WARNING, timeout=15)
            t.wait_for("press any key")
            t.send_keys("Enter")
            t.send_text("echo after-$((6*7))\n")
            t.wait_for("after-42", timeout=15)
            t.send_text("exit\n")
            self.assertEqual(t.wait_exit(timeout=15), 0)

    def test_commands_through_a_login_shell_at_a_terminal_print_only_their_output(self):
        for command in (["su", "-", USER, "-c", "echo hi"],
                        ["sudo", "-i", "-u", USER, "echo", "hi"],
                        ["su", USER, "-c", "bash -lc 'echo hi'"]):
            with self.subTest(" ".join(command)), brimterm.TmuxSession(command, env=TERMINAL) as t:
                self.assertEqual(t.wait_exit(timeout=15), 0, "\n".join(t.capture()))
                shown = [line for line in t.capture() if line.strip()]
                self.assertEqual(shown, ["hi"], "\n".join(t.capture()))


if __name__ == "__main__":
    if EXE is None:
        sys.exit("usage: test_login.py <path of the built BRIMWARN.EXE>")
    reason = skip_reason()
    if reason:
        brimskip.skip(reason)
    unittest.main(verbosity=2)
