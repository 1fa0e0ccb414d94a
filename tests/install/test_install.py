"""cmake --install and the manual page: a stripped BRIMWARN.EXE with the default record and brimwarn.1 in the
prefix itself; an install over a sound BRIMWARN.EXE keeps its drive list, over an unsound one gives the default;
the manual page passes groff's warnings and renders with man -l.

Usage: test_install.py <cmake> <build folder> <manual page source>
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

if len(sys.argv) > 3:
    CMAKE, BUILD, MANUAL = (os.path.abspath(a) for a in sys.argv[1:4])
    del sys.argv[1:4]
else:
    CMAKE = BUILD = MANUAL = None
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "realterm"))
import brimcopy  # noqa: E402  (the record's place, shared with the tests of the real program)

RECORD_OFFSET = brimcopy.RECORD_OFFSET
DEFAULT_RECORD = b"C95-00-00-00-00-00-00-00-00-00"
CHANGED_RECORD = b"C50D60-00-00-00-00-00-00-00-00"
TIMEOUT = 120


def section_names(path):
    """The section names of a 64-bit little-endian ELF file."""
    with open(path, "rb") as f:
        data = f.read()
    table, = struct.unpack_from("<Q", data, 0x28)
    entry_size, count, names_index = struct.unpack_from("<HHH", data, 0x3A)
    headers = [struct.unpack_from("<IIQQQQ", data, table + i * entry_size) for i in range(count)]
    names_offset = headers[names_index][4]
    return {data[names_offset + h[0]:data.index(b"\0", names_offset + h[0])].decode() for h in headers}


def record_of(path):
    with open(path, "rb") as f:
        f.seek(RECORD_OFFSET)
        return f.read(len(DEFAULT_RECORD))


def put_record(path, record):
    with open(path, "r+b") as f:
        f.seek(RECORD_OFFSET)
        f.write(record)


def render_problems(page):
    """groff's warnings for the page and man -l's failure, as text; empty when the page is clean."""
    problems = []
    groff = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True, timeout=TIMEOUT)
    if groff.returncode != 0 or groff.stderr:
        problems.append("groff: " + groff.stderr)
    man = subprocess.run(["man", "-l", page], capture_output=True, text=True, timeout=TIMEOUT,
                         env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
    if man.returncode != 0 or "EXIT STATUS" not in man.stdout or man.stderr:
        problems.append("man -l: status %d, %s" % (man.returncode, man.stderr))
    return "\n".join(problems)


@unittest.skipUnless(shutil.which("groff") and shutil.which("man"), "groff or man is not installed")
class ManualPage(unittest.TestCase):
    def test_renders_without_a_warning_and_names_every_switch_and_the_version(self):
        self.assertEqual(render_problems(MANUAL), "")
        with open(MANUAL) as f:
            source = f.read()
        for switch in ("/S", "/U", "/C", "/M", "/N", "/?", r"\-\-help", r"\-h", r"\-\-version"):
            self.assertIn(".B " + switch, source.replace(".BR ", ".B "), switch)
        version = subprocess.run([os.path.join(BUILD, "BRIMWARN.EXE"), "--version"], capture_output=True,
                                 text=True, timeout=TIMEOUT).stdout.strip()
        self.assertRegex(source, r'(?m)^\.TH BRIMWARN 1 "[^"]*" "%s"' % re.escape(version))


class Install(unittest.TestCase):
    def setUp(self):
        self.prefix = tempfile.mkdtemp(prefix="brimwarn-install-")
        self.exe = os.path.join(self.prefix, "BRIMWARN.EXE")

    def tearDown(self):
        shutil.rmtree(self.prefix, ignore_errors=True)

    def install(self):
        done = subprocess.run([CMAKE, "--install", BUILD, "--prefix", self.prefix], capture_output=True, text=True,
                              timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_a_fresh_install_is_stripped_holds_the_default_record_and_runs(self):
        self.install()
        self.assertEqual(sorted(os.listdir(self.prefix)), ["BRIMWARN.EXE", "brimwarn.1"])
        names = section_names(self.exe)
        self.assertNotIn(".symtab", names)
        self.assertFalse(any(n.startswith(".debug") for n in names), names)
        self.assertLess(os.path.getsize(self.exe), os.path.getsize(os.path.join(BUILD, "BRIMWARN.EXE")))
        self.assertEqual(record_of(self.exe), DEFAULT_RECORD)
        self.assertTrue(os.access(self.exe, os.X_OK))
        done = subprocess.run(["./BRIMWARN.EXE", "/N"], cwd=self.prefix, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=TIMEOUT)
        self.assertIn(done.returncode, (0, 1), done.stdout)
        self.assertRegex(done.stdout, r"^BRIMWARN (OK|WARNING) - C: \(/\) \d+ % used \(flag 95 %\) \| 'C:'=")
        if shutil.which("groff") and shutil.which("man"):
            self.assertEqual(render_problems(os.path.join(self.prefix, "brimwarn.1")), "")

    def test_installing_again_keeps_a_sound_drive_list_and_replaces_an_unsound_one(self):
        self.install()
        with open(self.exe, "rb") as f:
            fresh = f.read()
        cases = [
            ("a changed sound list is kept", CHANGED_RECORD, CHANGED_RECORD),
            ("ten filled slots are kept", b"A10B20C30D40E50F60G70H80I90J99", b"A10B20C30D40E50F60G70H80I90J99"),
            ("an empty list is kept", b"-00" * 10, b"-00" * 10),
            ("an unsound list gives the default", b"C5X" + CHANGED_RECORD[3:], DEFAULT_RECORD),
        ]
        for name, before, after in cases:
            with self.subTest(name):
                put_record(self.exe, before)
                self.install()
                self.assertEqual(record_of(self.exe), after)
                with open(self.exe, "rb") as f:
                    installed = f.read()
                self.assertEqual(installed[:RECORD_OFFSET] + installed[RECORD_OFFSET + 30:],
                                 fresh[:RECORD_OFFSET] + fresh[RECORD_OFFSET + 30:])
                self.assertEqual(sorted(os.listdir(self.prefix)), ["BRIMWARN.EXE", "brimwarn.1"])

    def test_a_file_too_short_for_the_record_is_replaced(self):
        with open(self.exe, "wb") as f:
            f.write(b"#!/bin/sh\n")
        self.install()
        self.assertEqual(record_of(self.exe), DEFAULT_RECORD)


if __name__ == "__main__":
    if CMAKE is None:
        sys.exit("usage: test_install.py <cmake> <build folder> <manual page source>")
    unittest.main(verbosity=2)
