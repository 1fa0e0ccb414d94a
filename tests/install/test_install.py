"""cmake --install and the manual page: the standard layout (bin/BRIMWARN.EXE stripped with the default record,
bin/brimwarn linked to it, share/man/man1/brimwarn.1), all of it in install_manifest.txt; the installed program
runs from any folder on its own list, a BRIMWARN.EXE in the current folder first; an install over a sound
BRIMWARN.EXE keeps its drive list and pins, over an unsound one gives the default; the manual page passes groff's
warnings, renders with man -l and is found by man -M.

Usage: test_install.py <cmake> <build folder> <manual page source>
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import textwrap
import unittest

if len(sys.argv) > 3:
    CMAKE, BUILD, MANUAL = (os.path.abspath(a) for a in sys.argv[1:4])
    del sys.argv[1:4]
else:
    CMAKE = BUILD = MANUAL = None
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "realterm"))
import brimcopy  # noqa: E402  (the record's place, shared with the tests of the real program)

RECORD_OFFSET = brimcopy.RECORD_OFFSET
SETTINGS_SIZE = brimcopy.SETTINGS_SIZE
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


def installed_files(prefix):
    """Every file and link under prefix, as paths relative to it."""
    found = []
    for folder, _, names in os.walk(prefix):
        found += [os.path.relpath(os.path.join(folder, n), prefix) for n in names]
    return sorted(found)


LAYOUT = ["bin/BRIMWARN.EXE", "bin/brimwarn", "share/man/man1/brimwarn.1"]


class Install(unittest.TestCase):
    def setUp(self):
        self.prefix = tempfile.mkdtemp(prefix="brimwarn-install-")
        self.exe = os.path.join(self.prefix, "bin", "BRIMWARN.EXE")
        self.elsewhere = tempfile.mkdtemp(prefix="brimwarn-elsewhere-")

    def tearDown(self):
        shutil.rmtree(self.prefix, ignore_errors=True)
        shutil.rmtree(self.elsewhere, ignore_errors=True)

    def install(self):
        done = subprocess.run([CMAKE, "--install", BUILD, "--prefix", self.prefix], capture_output=True, text=True,
                              timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.install_errors = done.stderr
        return done.stdout

    def check_line(self, program, cwd, flag, path=None):
        """Runs /N; the line must report C: with flag as its flag value."""
        env = dict(os.environ, PATH=path) if path else None
        done = subprocess.run([program, "/N"], cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=TIMEOUT)
        self.assertIn(done.returncode, (0, 1), f"{program} in {cwd}: {done.stdout}{done.stderr}")
        self.assertRegex(done.stdout, r"^BRIMWARN (OK|WARNING) - C: \(/\) \d+ %% used \(flag %d %%\) \| 'C:'=" % flag,
                         f"{program} in {cwd}")

    def test_a_fresh_install_is_the_standard_layout_stripped_with_the_default_record(self):
        out = self.install()
        self.assertEqual(installed_files(self.prefix), LAYOUT)
        with open(os.path.join(BUILD, "install_manifest.txt")) as f:
            manifest = sorted(f.read().split())
        self.assertEqual(manifest, [os.path.join(self.prefix, p) for p in LAYOUT], out)
        link = os.path.join(self.prefix, "bin", "brimwarn")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.readlink(link), "BRIMWARN.EXE")
        names = section_names(self.exe)
        self.assertNotIn(".symtab", names)
        self.assertFalse(any(n.startswith(".debug") for n in names), names)
        self.assertLess(os.path.getsize(self.exe), os.path.getsize(os.path.join(BUILD, "BRIMWARN.EXE")))
        self.assertEqual(record_of(self.exe), DEFAULT_RECORD)
        self.assertTrue(os.access(self.exe, os.X_OK))
        self.assertEqual(os.stat(self.exe).st_mode & 0o7777, 0o755)
        done = subprocess.run([self.exe, "/N"], cwd=self.prefix, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=TIMEOUT)
        self.assertIn(done.returncode, (0, 1), done.stdout)
        self.assertRegex(done.stdout, r"^BRIMWARN (OK|WARNING) - C: \(/\) \d+ % used \(flag 95 %\) \| 'C:'=")
        if shutil.which("groff") and shutil.which("man"):
            page = os.path.join(self.prefix, "share", "man", "man1", "brimwarn.1")
            self.assertEqual(render_problems(page), "")
            found = subprocess.run(["man", "-M", os.path.join(self.prefix, "share", "man"), "-w", "brimwarn"],
                                   capture_output=True, text=True, timeout=TIMEOUT)
            self.assertEqual(found.stdout.strip(), page, found.stderr)

    def test_runs_from_any_folder_on_the_installed_list_and_a_file_in_the_current_folder_comes_first(self):
        self.install()
        put_record(self.exe, b"C50-00-00-00-00-00-00-00-00-00")
        bin_folder = os.path.join(self.prefix, "bin")
        # By its path and through the link, from its own folder and from another; by name through PATH.
        self.check_line(self.exe, self.elsewhere, 50)
        self.check_line(os.path.join(bin_folder, "brimwarn"), self.elsewhere, 50)
        self.check_line("./brimwarn", bin_folder, 50)
        self.check_line("brimwarn", self.elsewhere, 50, path=bin_folder + os.pathsep + os.environ.get("PATH", ""))
        # A BRIMWARN.EXE in the current folder is the one read, even when the installed program runs.
        here = brimcopy.copy_with_record(self.exe, "C10-00-00-00-00-00-00-00-00-00")
        self.addCleanup(shutil.rmtree, here, True)
        self.check_line(self.exe, here, 10)
        self.check_line("brimwarn", here, 10, path=bin_folder + os.pathsep + os.environ.get("PATH", ""))
        # The version needs no file; the installed one answers by name.
        done = subprocess.run(["brimwarn", "--version"], cwd=self.elsewhere, capture_output=True, text=True,
                              timeout=TIMEOUT, env=dict(os.environ, PATH=bin_folder))
        self.assertRegex(done.stdout, r"^BRIMWARN \S+\n$")

    def test_the_readmes_private_copy_recipe_gives_a_list_of_ones_own(self):
        self.install()
        with open(os.path.join(os.path.dirname(os.path.dirname(MANUAL)), "README.md")) as f:
            readme = f.read()
        blocks = [b for b in re.findall(r"```\n(.*?)```", readme, re.S) if "~/.local/bin/brimwarn" in b]
        self.assertEqual(len(blocks), 1, "the recipe's block in the README")
        # As written, with the installed program of this test in the place of the package's.
        recipe = textwrap.dedent(blocks[0]).replace("/usr/bin/BRIMWARN.EXE", self.exe)
        home = tempfile.mkdtemp(prefix="brimwarn-home-")
        self.addCleanup(shutil.rmtree, home, True)
        env = dict(os.environ, HOME=home)
        done = subprocess.run(["sh", "-ec", recipe], env=env, capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, recipe + done.stderr)
        private = os.path.join(home, ".local", "bin", "BRIMWARN.EXE")
        shipped = brimcopy.read_bytes(self.exe)
        # By name, with ~/.local/bin ahead of the installed program's folder, from a folder without BRIMWARN.EXE.
        env["PATH"] = os.pathsep.join([os.path.join(home, ".local", "bin"), os.path.dirname(self.exe), "/usr/bin", "/bin"])
        run = lambda *args: subprocess.run(["brimwarn", *args], cwd=self.elsewhere, env=env, stdin=subprocess.DEVNULL,
                                           capture_output=True, text=True, timeout=TIMEOUT)
        self.assertIn("this run uses " + private + "\n", run("/?").stdout)
        saved = run("--set", "C:42")
        self.assertEqual(saved.returncode, 0, saved.stderr)
        self.assertTrue(run("--list").stdout.startswith("C\t42\t"))
        self.assertEqual(record_of(private)[:3], b"C42")
        self.assertEqual(brimcopy.read_bytes(self.exe), shipped, "the installed program keeps its list")

    def test_installing_again_keeps_a_sound_drive_list_and_its_pins_and_replaces_an_unsound_one(self):
        self.install()
        with open(self.exe, "rb") as f:
            fresh = f.read()
        settings_end = RECORD_OFFSET + SETTINGS_SIZE
        pins = bytes((i * 7 + 1) % 251 for i in range(SETTINGS_SIZE - 30))
        cases = [
            ("a changed sound list is kept", CHANGED_RECORD, CHANGED_RECORD),
            ("ten filled slots are kept", b"A10B20C30D40E50F60G70H80I90J99", b"A10B20C30D40E50F60G70H80I90J99"),
            ("an empty list is kept", b"-00" * 10, b"-00" * 10),
            ("an unsound list gives the default", b"C5X" + CHANGED_RECORD[3:], DEFAULT_RECORD),
        ]
        for name, before, after in cases:
            with self.subTest(name):
                put_record(self.exe, before + pins)
                self.install()
                with open(self.exe, "rb") as f:
                    installed = f.read()
                self.assertEqual(installed[RECORD_OFFSET:RECORD_OFFSET + 30], after)
                kept = after != DEFAULT_RECORD
                self.assertEqual(installed[RECORD_OFFSET + 30:settings_end] == pins, kept,
                                 "the pins go with the list")
                # A list lost is said, naming the file; a list kept says nothing.
                reset = "brimwarn: %s was not a sound BRIMWARN program; its drive list is reset" % self.exe
                self.assertEqual(reset in self.install_errors, not kept, self.install_errors)
                if not kept:
                    self.assertEqual(installed, fresh)
                self.assertEqual(installed[:RECORD_OFFSET] + installed[settings_end:],
                                 fresh[:RECORD_OFFSET] + fresh[settings_end:])
                self.assertEqual(installed_files(self.prefix), LAYOUT)

    def test_a_file_too_short_for_the_record_is_replaced(self):
        os.makedirs(os.path.dirname(self.exe))
        with open(self.exe, "wb") as f:
            f.write(b"#!/bin/sh\n")
        self.install()
        self.assertEqual(record_of(self.exe), DEFAULT_RECORD)


if __name__ == "__main__":
    if CMAKE is None:
        sys.exit("usage: test_install.py <cmake> <build folder> <manual page source>")
    unittest.main(verbosity=2)
