"""The built BRIMWARN.EXE answering a monitoring system (/N) and the Linux habits (--help, -h, --version): the
line, the exit status, and on a real pseudo-terminal every byte the program sends and the line settings it leaves.

Usage: test_monitoring.py <path of the built BRIMWARN.EXE>
"""
import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402

EXE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
RUN_TIMEOUT = 30
PLUGIN_LINE = re.compile(r"^BRIMWARN (OK|WARNING|CRITICAL|UNKNOWN) - [^|\n]+( \| [^\n]+)?\n$")


TIOCPKT = getattr(termios, "TIOCPKT", 0x5420)
TIOCPKT_IOCTL = 0x40
EXTPROC = getattr(termios, "EXTPROC", 0o200000)


def run_on_pty(args, cwd):
    """Runs the program with a fresh pseudo-terminal as its standard input, output and error; returns the exit
    status, every byte written to the terminal, whether the program changed the line settings at any moment
    (also when it put them back), and the settings before and after.

    The master is in packet mode and the slave has EXTPROC set: then every tcsetattr on the slave shows up on the
    master as a status packet (TIOCPKT_IOCTL), however briefly the change lasts."""
    master, slave = os.openpty()
    try:
        settings = termios.tcgetattr(slave)
        settings[3] |= EXTPROC
        termios.tcsetattr(slave, termios.TCSANOW, settings)
        before = termios.tcgetattr(slave)
        fcntl.ioctl(master, TIOCPKT, struct.pack("i", 1))
        process = subprocess.Popen([EXE, *args], cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                                   start_new_session=True)
        written = b""
        settings_changed = False
        deadline = time.monotonic() + RUN_TIMEOUT
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                packet = os.read(master, 4096)
                if packet[0] == 0:
                    written += packet[1:]
                elif packet[0] & TIOCPKT_IOCTL:
                    settings_changed = True
            elif process.poll() is not None:
                break
        status = process.wait(timeout=1)
        after = termios.tcgetattr(slave)
        return status, written, settings_changed, before, after
    finally:
        os.close(master)
        os.close(slave)


class MonitoringMode(unittest.TestCase):
    def setUp(self):
        self.folders = []

    def tearDown(self):
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)

    def folder_with(self, record):
        folder = brimcopy.copy_with_record(EXE, record)
        self.folders.append(folder)
        return folder

    def test_status_and_line_for_the_root_volume(self):
        # / is shared with whatever else runs on the machine: its percentage may move by one while the program
        # runs, so the line's figure is read back and held against the readings before and after.
        percent = brimcopy.root_percent()
        cases = [
            ("under its flag value", "C99", 0, "BRIMWARN OK - C: (/) {} % used (flag 99 %)"),
            ("empty list", "-00", 3, "BRIMWARN UNKNOWN - the drive list is empty"),
        ]
        if percent > 11:
            cases.append(("over its flag value", "C10", 1, "BRIMWARN WARNING - C: (/) {} % used (flag 10 %)"))
        for name, slots, status, text in cases:
            with self.subTest(name):
                record = (slots + "-00" * 10)[:30]
                folder = self.folder_with(record)
                # / at the edge of a percent moves both ways within a run while others write and remove files (a
                # build's temporary files): the readings before and after may then both miss the run's own. So the
                # run is repeated, a few times, until its figure lies between the readings around it.
                for _ in range(20):
                    before = brimcopy.root_percent()
                    done = subprocess.run([EXE, "/N"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                                          timeout=RUN_TIMEOUT)
                    after = brimcopy.root_percent()
                    line = done.stdout.decode()
                    shown = re.match(r"BRIMWARN \w+ - C: \(/\) (\d+) %", line)
                    if not shown or min(before, after) <= int(shown.group(1)) <= max(before, after):
                        break
                self.assertEqual(done.returncode, status, line)
                self.assertRegex(line, PLUGIN_LINE)
                if slots != "-00":
                    self.assertIsNotNone(shown, line)
                    seen = int(shown.group(1))
                    self.assertTrue(min(before, after) <= seen <= max(before, after), (before, line, after))
                    self.assertTrue(line.startswith(text.format(seen)), line)
                    # The inode item follows where / counts inodes.
                    self.assertRegex(line, f" \\| 'C:'={seen}%;{slots[1:]};;0;100( 'C: inodes'=\\d+%;;;0;100)?\n$")
                else:
                    self.assertTrue(line.startswith(text), line)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(brimcopy.read_record(os.path.join(folder, "BRIMWARN.EXE")), record)

    def test_a_missing_program_file_is_unknown(self):
        # A copy under another name, run by its path from a folder without BRIMWARN.EXE, finds no file to read.
        renamed = brimcopy.copy_with_record(EXE, "C10-00-00-00-00-00-00-00-00-00", name="brimwarn-copy")
        empty = tempfile.mkdtemp(prefix="brimwarn-")
        self.folders += [renamed, empty]
        done = subprocess.run([os.path.join(renamed, "brimwarn-copy"), "/N"], cwd=empty, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=RUN_TIMEOUT)
        self.assertEqual(done.returncode, 3)
        self.assertEqual(done.stdout, b"BRIMWARN UNKNOWN - no sound BRIMWARN.EXE in the current directory or as "
                                      b"the program's own file\n")

    def test_from_another_folder_the_program_answers_on_its_own_list(self):
        own = self.folder_with("C10-00-00-00-00-00-00-00-00-00")
        empty = tempfile.mkdtemp(prefix="brimwarn-")
        self.folders.append(empty)
        done = subprocess.run([os.path.join(own, "BRIMWARN.EXE"), "/N"], cwd=empty, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=RUN_TIMEOUT)
        self.assertRegex(done.stdout.decode(), r"^BRIMWARN (OK|WARNING) - C: \(/\) \d+ % used \(flag 10 %\)")

    def test_on_a_terminal_only_the_line_is_sent_and_the_settings_stay(self):
        for args in (["/N"], ["/N", "/S"], ["/U", "/n"]):
            with self.subTest(" ".join(args)):
                folder = self.folder_with("C10-00-00-00-00-00-00-00-00-00")
                status, written, settings_changed, before, after = run_on_pty(args, folder)
                self.assertIn(status, (0, 1), written)
                self.assertFalse(settings_changed)
                self.assertNotIn(b"\x1b", written)
                self.assertNotIn(b"\a", written)
                self.assertRegex(written.decode(), r"^BRIMWARN (OK|WARNING) - [^\r\n]+\r\n$")
                self.assertEqual(after, before)


class PacketModeWitness(unittest.TestCase):
    def test_a_run_that_takes_the_terminal_is_seen_changing_the_settings(self):
        # Without this, a pseudo-terminal that never reported a change would pass the tests above.
        folder = None
        try:
            # The missing-executable screen (a BRIMWARN.EXE here that is no program comes before the program's own
            # file): drawn on the terminal, which is taken for it, and nothing waits.
            folder = tempfile.mkdtemp(prefix="brimwarn-")
            with open(os.path.join(folder, "BRIMWARN.EXE"), "w") as text:
                text.write("not a program\n")
            _, written, settings_changed, before, after = run_on_pty([], folder)
            self.assertIn(b"\x1b", written)
            self.assertTrue(settings_changed)
            self.assertEqual(after, before)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


class HelpAndVersion(unittest.TestCase):
    def test_need_no_program_file_in_the_current_folder(self):
        folder = tempfile.mkdtemp(prefix="brimwarn-")
        try:
            def run(*args):
                done = subprocess.run([EXE, *args], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=RUN_TIMEOUT)
                self.assertEqual(done.returncode, 0, args)
                self.assertEqual(done.stderr, b"", args)
                return done.stdout.decode()

            version = run("--version")
            self.assertRegex(version, r"^BRIMWARN \d+\.\d+\n$")
            help_text = run("/?")
            self.assertIn("Version " + version.split()[1], help_text)
            self.assertIn("Drives of this machine", help_text)
            # The figures of / may move between two runs while other tests write to it: the rest must agree.
            def without_figures(text):
                return re.sub(r" total .*", "", text)
            self.assertEqual(without_figures(run("--help")), without_figures(help_text))
            self.assertEqual(without_figures(run("-h")), without_figures(help_text))
            self.assertEqual(os.listdir(folder), [])
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_an_unknown_option_is_refused_as_typed(self):
        folder = brimcopy.copy_with_record(EXE, "C00-00-00-00-00-00-00-00-00-00")
        hint = "Try 'BRIMWARN.EXE --help' for more information.\n"
        cases = [
            (["-N"], 2, "", "BRIMWARN: unknown option '-N'\n" + hint),
            (["--nagios"], 2, "", "BRIMWARN: unknown option '--nagios'\n" + hint),
            (["/s", "-x"], 2, "", "BRIMWARN: unknown option '-x'\n" + hint),
            (["/N", "--Nagios"], 3, "BRIMWARN UNKNOWN - unknown option '--Nagios' (see BRIMWARN.EXE --help)\n", ""),
            (["/N", "-a|b"], 3, "BRIMWARN UNKNOWN - unknown option '-a\\174b' (see BRIMWARN.EXE --help)\n", ""),
        ]
        try:
            for args, status, out, err in cases:
                with self.subTest(" ".join(args)):
                    done = subprocess.run([EXE, *args], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                                          timeout=RUN_TIMEOUT)
                    self.assertEqual(done.returncode, status)
                    self.assertEqual(done.stdout.decode(), out)
                    self.assertEqual(done.stderr.decode(), err)
            # On a terminal the refusal takes nothing of it either: only the two lines.
            status, written, settings_changed, before, after = run_on_pty(["-N"], folder)
            self.assertEqual(status, 2)
            self.assertFalse(settings_changed)
            self.assertEqual(written.decode(), "BRIMWARN: unknown option '-N'\r\n" + hint.replace("\n", "\r\n"))
            self.assertEqual(after, before)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_version_on_a_terminal_sends_only_its_line(self):
        folder = tempfile.mkdtemp(prefix="brimwarn-")
        try:
            status, written, settings_changed, before, after = run_on_pty(["--version"], folder)
            self.assertEqual(status, 0)
            self.assertFalse(settings_changed)
            self.assertRegex(written.decode(), r"^BRIMWARN \d+\.\d+\r\n$")
            self.assertEqual(after, before)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    if EXE is None:
        sys.exit("usage: test_monitoring.py <path of BRIMWARN.EXE>")
    unittest.main(verbosity=2)
