"""What the built BRIMWARN.EXE sends to a real pseudo-terminal, by what the terminal can do, and what becomes of
output that cannot be written:

- a silent check run sends not one byte and leaves the line settings alone, also on a terminal that would answer
  a cursor query late: nothing is asked, so nothing lands in the shell's input;
- a drawn run saves the start position with the terminal (ESC 7) and gives it back (ESC 8), never asking it;
- /N, the help, --version and a silent check run never read terminfo (seen with strace, where it is installed);
- TERM=dumb (no cursor addressing): the warning goes out as plain text without one escape byte, nothing waits,
  and setup is refused with status 1, as without a terminal at all;
- a terminfo entry without ech (compiled by tic into a folder of the test's own): no ECH is sent and the screen
  is the same as on a terminal with it (tmux capture-pane);
- standard output on a full disk (/dev/full) or closed (>&-): status 1 and one line on standard error for the
  warning run, /? and --version; 3 for /N; the program file untouched.

Usage: test_terminal_abilities.py path/to/BRIMWARN.EXE
"""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimterm  # noqa: E402

EXE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
RUN_TIMEOUT = 30
BASE_ENV = {"LANG": "C.UTF-8", "LC_ALL": None, "NO_COLOR": None, "COLORTERM": None, "TERMINFO": None}
SETUP_REFUSED = b"BRIMWARN: setup needs a terminal that can place the cursor"
CSI_ECH = re.compile(rb"\x1b\[[0-9]*X")


def environment(**changes):
    env = dict(os.environ)
    for name, value in {**BASE_ENV, **changes}.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def flagged_record():
    """A record that flags / (its flag value one below its use), or None where / is too empty for any flag."""
    percent = brimcopy.root_percent()
    if percent <= 11:
        return None
    return ("C%02d" % min(percent - 2, 99)) + "-00" * 9


class PtyRun:
    """The program on a fresh pseudo-terminal (standard input, output and error), the test being the terminal:
    every byte it sends is kept. answer_query_after: seconds after which the terminal answers a cursor query, as a
    slow link does; keys: sent once the text until_text has been seen."""

    def __init__(self, args, cwd, env, answer_query_after=None, keys=b"", until_text=None):
        self.master, self.slave = os.openpty()
        self.before = termios.tcgetattr(self.slave)
        process = subprocess.Popen([EXE, *args], cwd=cwd, env=env, stdin=self.slave, stdout=self.slave,
                                   stderr=self.slave, start_new_session=True)
        self.written = b""
        self.queries_answered = 0
        answer_at = None
        keys_sent = not keys
        deadline = time.monotonic() + RUN_TIMEOUT
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if ready:
                try:
                    self.written += os.read(self.master, 65536)
                except OSError:
                    pass
            if answer_query_after is not None and answer_at is None and b"\x1b[6n" in self.written:
                answer_at = time.monotonic() + answer_query_after
            if answer_at is not None and time.monotonic() >= answer_at:
                os.write(self.master, b"\x1b[5;1R")
                self.queries_answered += 1
                answer_at = None
            if not keys_sent and (until_text is None or until_text in self.written):
                os.write(self.master, keys)
                keys_sent = True
            if not ready and process.poll() is not None:
                break
        else:
            process.kill()
        self.status = process.wait(timeout=5)
        # The terminal of a slow link answers a query still after the program has gone, into the shell.
        if answer_at is not None:
            time.sleep(max(0.0, answer_at - time.monotonic()))
            os.write(self.master, b"\x1b[5;1R")
            self.queries_answered += 1
        self.after = termios.tcgetattr(self.slave)

    def shell_input(self, wait=0.6):
        """What a shell would read next from the terminal, after wait seconds (raw, so a line need not end)."""
        time.sleep(wait)
        tty.setraw(self.slave, termios.TCSANOW)
        pending = b""
        while select.select([self.slave], [], [], 0.05)[0]:
            pending += os.read(self.slave, 4096)
        return pending

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class Workspace(unittest.TestCase):
    def folder_with(self, record):
        folder = brimcopy.copy_with_record(EXE, record)
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def pty_run(self, *args, **kwargs):
        run = PtyRun(*args, **kwargs)
        self.addCleanup(run.close)
        return run


class SilentRun(Workspace):
    def test_sends_nothing_and_asks_nothing(self):
        folder = self.folder_with("C99" + "-00" * 9)
        if brimcopy.root_percent() >= 99:
            self.skipTest("/ is 99 % full: the run would warn")
        for term in ("xterm-256color", "vt100", "dumb"):
            with self.subTest(term):
                run = self.pty_run([], folder, environment(TERM=term), answer_query_after=0.4)
                self.assertEqual(run.status, 0)
                self.assertEqual(run.written, b"", "not one byte, not one escape")
                self.assertEqual(run.before, run.after, "the line settings as they were")
                self.assertEqual(run.queries_answered, 0)
                self.assertEqual(run.shell_input(), b"", "nothing reaches the shell")

    def test_a_drawn_run_keeps_its_start_with_the_terminal_and_asks_nothing(self):
        record = flagged_record()
        if record is None:
            self.skipTest("/ is too empty to be flagged")
        folder = self.folder_with(record)
        run = self.pty_run([], folder, environment(TERM="xterm-256color"), answer_query_after=0.4, keys=b"x",
                           until_text=b"press any key")
        self.assertEqual(run.status, 0, run.written)
        self.assertNotIn(b"\x1b[6n", run.written)
        # The alternate screen (xterm's smcup) first, then the start kept with the terminal.
        self.assertTrue(run.written.startswith(b"\x1b[?1049h\x1b[22;0;0t\x1b7"), run.written[:40])
        self.assertEqual(run.written.count(b"\x1b7"), 1)
        self.assertIn(b"\x1b8", run.written, "the cursor goes back to where the run began")
        self.assertEqual(run.shell_input(), b"", "the key was the program's; nothing else is left")


class TerminfoReadOnlyWhenDrawing(Workspace):
    def test_monitoring_help_version_and_a_silent_check_never_read_terminfo(self):
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        if brimcopy.root_percent() >= 99:
            self.skipTest("/ is too full for a silent check")
        quiet = self.folder_with("C99" + "-00" * 9)
        # The witness: the missing-executable screen draws without waiting, so it reads the terminal's abilities.
        corrupt = self.folder_with("C9X" + "-00" * 9)
        for folder, args, reads in ((quiet, ["/N"], False), (quiet, ["/?"], False), (quiet, ["--version"], False),
                                    (quiet, [], False), (corrupt, [], True)):
            with self.subTest(args=args, reads=reads):
                trace = os.path.join(folder, "trace")
                master, slave = os.openpty()
                try:
                    subprocess.run(["strace", "-e", "trace=openat,access,stat,newfstatat", "-o", trace, EXE, *args],
                                   cwd=folder, stdin=slave, stdout=slave, stderr=slave, timeout=RUN_TIMEOUT,
                                   env=environment(TERM="xterm-256color"))
                finally:
                    os.close(master)
                    os.close(slave)
                with open(trace) as f:
                    self.assertEqual("terminfo" in f.read(), reads, "terminfo read" if not reads else "the witness")


class DumbTerminal(Workspace):
    def test_the_warning_is_plain_text_and_nothing_waits(self):
        record = flagged_record()
        if record is None:
            self.skipTest("/ is too empty to be flagged")
        folder = self.folder_with(record)
        for args in ([], ["/S"]):
            with self.subTest(args):
                run = self.pty_run(args, folder, environment(TERM="dumb"))
                self.assertEqual(run.status, 0, run.written)
                self.assertNotIn(b"\x1b", run.written, "not one escape byte")
                text = run.written.decode(errors="replace")
                self.assertIn("W   A   R   N   I   N   G", text)
                # Nothing waits, so nothing asks for a key; the flagged row is marked, as no highlight shows.
                self.assertNotIn("[press any key to continue]", text)
                self.assertRegex(text, r"(?m)^>   C:")
                self.assertEqual(run.before, run.after)

    def test_setup_is_refused_with_status_1(self):
        folder = self.folder_with("C95" + "-00" * 9)
        run = self.pty_run(["/U"], folder, environment(TERM="dumb"))
        self.assertEqual(run.status, 1, run.written)
        self.assertIn(SETUP_REFUSED, run.written)
        self.assertNotIn(b"\x1b", run.written)
        # And without any terminal.
        done = subprocess.run([EXE, "/U"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=RUN_TIMEOUT, env=environment(TERM="xterm-256color"))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, SETUP_REFUSED + b"\n")


class TerminalWithoutEch(Workspace):
    def setUp(self):
        if shutil.which("tic") is None:
            self.skipTest("tic is not installed")
        self.terminfo = tempfile.mkdtemp(prefix="brim-terminfo-")
        self.addCleanup(shutil.rmtree, self.terminfo, True)
        # tmux's own terminal, less ech: the pane understands every other sequence the renderer sends.
        source = os.path.join(self.terminfo, "noech.src")
        with open(source, "w") as f:
            f.write("brimtest-noech|xterm-256color without ech,\n\tech@, use=xterm-256color,\n")
        subprocess.run(["tic", "-x", "-o", self.terminfo, source], check=True, capture_output=True)

    def test_no_ech_is_sent(self):
        record = flagged_record()
        if record is None:
            self.skipTest("/ is too empty to be flagged")
        folder = self.folder_with(record)
        # Monochrome, so that the screen's blanks are in the terminal's default style, where ECH would serve.
        with_ech = self.pty_run(["/S"], folder, environment(TERM="xterm-256color", NO_COLOR="1"), keys=b"x",
                                until_text=b"press any key")
        without = self.pty_run(["/S"], folder,
                               environment(TERM="brimtest-noech", TERMINFO=self.terminfo, NO_COLOR="1"),
                               keys=b"x", until_text=b"press any key")
        self.assertEqual((with_ech.status, without.status), (0, 0))
        self.assertRegex(with_ech.written, CSI_ECH, "the witness: with ech the renderer uses it")
        self.assertIsNone(CSI_ECH.search(without.written), "no ECH to a terminal without it")

    def test_the_screen_is_the_same_as_with_ech(self):
        if not brimterm.tmux_available():
            self.skipTest("tmux is not installed")
        record = flagged_record()
        if record is None:
            self.skipTest("/ is too empty to be flagged")
        folder = self.folder_with(record)

        def screen(env):
            with brimterm.TmuxSession(["./BRIMWARN.EXE", "/S"], env=env, cwd=folder) as t:
                t.wait_for("press any key")
                shown = t.cells()
                t.send_keys("Enter")
                t.wait_exit()
                return shown

        base = {"LANG": "C.UTF-8", "LC_ALL": None, "NO_COLOR": "1", "COLORTERM": None}
        with_ech = screen({**base, "TERM": "xterm-256color", "TERMINFO": None})
        without = screen({**base, "TERM": "brimtest-noech", "TERMINFO": self.terminfo})
        self.assertEqual(len(with_ech), len(without))
        # Rows with figures may differ by what / did between the two runs; every other row, styles included,
        # is the same.
        # A blank shows only its background, its reverse and its underline: the weight a blank was written in
        # (erased, or written in the style of the text before it) shows nothing.
        def seen(line):
            return [(ch, {k: v for k, v in style.items() if k in ("bg", "reverse", "underline")} if ch == " "
                     else style) for ch, style in line]

        for row, (a, b) in enumerate(zip(with_ech, without), 1):
            if any(ch.isdigit() for ch, _ in a):
                continue
            self.assertEqual(seen(a), seen(b), f"row {row}")
        self.assertIn("W   A   R   N   I   N   G", "\n".join("".join(ch for ch, _ in line) for line in without))


class WriteErrors(Workspace):
    """Output that cannot be written: status 1 (/N 3) and one line on standard error, as the standard tools do."""

    def run_with_output(self, args, folder, how):
        if how == "closed pipe":
            # A pipe whose reader has gone: the program's writes fail with EPIPE.
            reader, writer = os.pipe()
            os.close(reader)
            try:
                return subprocess.run([EXE, *args], cwd=folder, stdin=subprocess.DEVNULL, stdout=writer,
                                      stderr=subprocess.PIPE, timeout=RUN_TIMEOUT, env=environment(TERM="xterm-256color"))
            finally:
                os.close(writer)
        shell = {"full": '"$0" "$@" >/dev/full', "closed": '"$0" "$@" >&-'}[how]
        return subprocess.run(["sh", "-c", shell, EXE, *args], cwd=folder, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT,
                              env=environment(TERM="xterm-256color"))

    def test_full_disk_and_closed_output(self):
        record = flagged_record()
        if record is None:
            self.skipTest("/ is too empty to be flagged")
        folder = self.folder_with(record)
        exe_copy = os.path.join(folder, "BRIMWARN.EXE")
        before = brimcopy.read_bytes(exe_copy)
        reasons = {"full": b"No space left on device", "closed": b"Bad file descriptor", "closed pipe": b"Broken pipe"}
        for args, status in (([], 1), (["/?"], 1), (["--version"], 1), (["/N"], 3)):
            for how, reason in reasons.items():
                with self.subTest(args=args, output=how):
                    done = self.run_with_output(args, folder, how)
                    self.assertEqual(done.returncode, status, done.stderr)
                    self.assertEqual(done.stderr, b"BRIMWARN: write error: " + reason + b"\n")
                    self.assertEqual(brimcopy.read_bytes(exe_copy), before, "the program file untouched")
        # The same runs with somewhere to write end as before.
        for args, status in (([], 0), (["--version"], 0)):
            done = subprocess.run([EXE, *args], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=RUN_TIMEOUT)
            self.assertEqual((done.returncode, done.stderr), (status, b""), args)


if __name__ == "__main__":
    unittest.main(verbosity=2)
