"""The Debian package made by cpack -G DEB: its files and its (empty) dependencies; installed with dpkg -i, the
drive list and pins changed on the installed file stay through a reinstall, an upgrade, and a removal followed by
an install; purged, nothing of it is left. Installs into the machine's own /usr, so it runs only as root, where dpkg is, and where no brimwarn is
installed already (it would be replaced and purged).

Usage: test_package.py <cpack> <build folder>
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

if len(sys.argv) > 2:
    CPACK, BUILD = (os.path.abspath(a) for a in sys.argv[1:3])
    del sys.argv[1:3]
else:
    CPACK = BUILD = None
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "realterm"))
import brimcopy  # noqa: E402
import brimskip  # noqa: E402

RECORD_OFFSET = brimcopy.RECORD_OFFSET
SETTINGS_SIZE = brimcopy.SETTINGS_SIZE
DEFAULT_RECORD = b"C95-00-00-00-00-00-00-00-00-00"
KEPT_RECORD = "C50-00-00-00-00-00-00-00-00-00"
TIMEOUT = 300
EXE = "/usr/bin/BRIMWARN.EXE"
PACKAGED = ["/usr/bin/BRIMWARN.EXE", "/usr/bin/brimwarn", "/usr/lib/brimwarn/keep-settings",
            "/usr/share/doc/brimwarn/copyright", "/usr/share/lintian/overrides/brimwarn",
            "/usr/share/man/man1/BRIMWARN.EXE.1.gz", "/usr/share/man/man1/brimwarn.1.gz"]
LEFT_BY_THE_PACKAGE = PACKAGED + ["/usr/lib/brimwarn", "/usr/share/doc/brimwarn", "/var/lib/brimwarn"]


def package_status():
    done = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "brimwarn"], capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else ""


def skip_reason():
    if os.geteuid() != 0:
        return "needs root (dpkg installs into /usr)"
    if not shutil.which("dpkg") or not shutil.which("dpkg-deb"):
        return "dpkg is not installed"
    if package_status() not in ("", "unknown ok not-installed", "deinstall ok config-files"):
        return "a brimwarn package is installed on this machine; it is left alone"
    if os.path.lexists(EXE):
        return EXE + " exists and belongs to no brimwarn package; it is left alone"
    return None


def dpkg(*args):
    """Runs dpkg, waiting out another dpkg or apt run that holds the lock."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        done = subprocess.run(["dpkg", *args], capture_output=True, text=True, timeout=TIMEOUT,
                              env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        if done.returncode == 0 or "lock" not in done.stderr or time.monotonic() > deadline:
            return done
        time.sleep(1)


def is_static(path):
    """True for an ELF file without an interpreter (PT_INTERP): no shared library is loaded."""
    with open(path, "rb") as f:
        data = f.read(64 * 1024)
    table, = struct.unpack_from("<Q", data, 0x20)
    size, count = struct.unpack_from("<HH", data, 0x36)
    return all(struct.unpack_from("<I", data, table + i * size)[0] != 3 for i in range(count))


def settings_of(path):
    with open(path, "rb") as f:
        f.seek(RECORD_OFFSET)
        return f.read(SETTINGS_SIZE)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="brimwarn-package-")
        cls.debs = {}
        for version in ("3.0.9", "3.1.1"):
            # Two versions of the same build, for an upgrade from the one to the other.
            done = subprocess.run([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB",
                                   "-B", os.path.join(cls.out, version), "-D", "CPACK_PACKAGE_VERSION=" + version],
                                  cwd=BUILD, capture_output=True, text=True, timeout=TIMEOUT)
            if done.returncode != 0:
                raise AssertionError("cpack failed:\n" + done.stdout + done.stderr)
            found = [n for n in os.listdir(os.path.join(cls.out, version)) if n.endswith(".deb")]
            if len(found) != 1:
                raise AssertionError(f"cpack made {found}")
            cls.debs[version] = os.path.join(cls.out, version, found[0])

    @classmethod
    def tearDownClass(cls):
        if package_status().startswith("install"):
            dpkg("-P", "brimwarn")
        shutil.rmtree(cls.out, ignore_errors=True)

    def tearDown(self):
        if package_status():
            dpkg("-P", "brimwarn")

    def install(self, version):
        done = dpkg("-i", self.debs[version])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def check_line(self, flag):
        """The installed program, by name from a folder without BRIMWARN.EXE, reports C: with flag."""
        folder = tempfile.mkdtemp(prefix="brimwarn-elsewhere-")
        try:
            done = subprocess.run(["brimwarn", "/N"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, timeout=TIMEOUT, env=dict(os.environ, PATH="/usr/bin:/bin"))
        finally:
            os.rmdir(folder)
        self.assertRegex(done.stdout, r"^BRIMWARN (OK|WARNING) - C: \(/\) \d+ %% used \(flag %d %%\)" % flag)

    def test_files_and_dependencies(self):
        deb = self.debs["3.1.1"]
        listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
        entries = [line.split()[5][1:] for line in listing.splitlines() if not line.startswith("d")]
        self.assertEqual(sorted(entries), sorted(PACKAGED))
        self.assertIn("./usr/bin/brimwarn -> BRIMWARN.EXE", listing)
        fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Version", "Depends"], capture_output=True,
                                text=True, check=True).stdout
        self.assertEqual(fields, "Package: brimwarn\nVersion: 3.1.1\n", "no dependencies: the programs are static")
        unpacked = tempfile.mkdtemp(prefix="brimwarn-unpacked-")
        self.addCleanup(shutil.rmtree, unpacked, True)
        subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
        for program in ("usr/bin/BRIMWARN.EXE", "usr/lib/brimwarn/keep-settings"):
            self.assertTrue(is_static(os.path.join(unpacked, program)), program + " needs shared libraries")
        self.assertEqual(settings_of(os.path.join(unpacked, "usr/bin/BRIMWARN.EXE"))[:30], DEFAULT_RECORD)
        if shutil.which("lintian"):
            # Shown for the reader, not held against the package: lintian is not part of the test machine.
            lint = subprocess.run(["lintian", deb], capture_output=True, text=True, timeout=TIMEOUT)
            print("\nlintian:\n" + lint.stdout, file=sys.stderr)

    def test_the_installed_list_and_pins_stay_through_reinstall_upgrade_and_removal_and_purge_leaves_nothing(self):
        self.install("3.0.9")
        self.assertEqual(os.readlink("/usr/bin/brimwarn"), "BRIMWARN.EXE")
        self.assertEqual(settings_of(EXE)[:30], DEFAULT_RECORD)
        found = subprocess.run(["man", "-w", "brimwarn"], capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(found.stdout.strip(), "/usr/share/man/man1/brimwarn.1.gz", found.stderr)
        self.check_line(95)

        # The list as root's setup saves it, through the program's own file layer; pins after it as bytes.
        saver = brimcopy.saver_path(os.path.join(BUILD, "BRIMWARN.EXE"))
        self.assertIsNotNone(saver, "record_saver was not built")
        done = subprocess.run([saver, "save", "1", KEPT_RECORD], cwd="/usr/bin", capture_output=True, text=True,
                              timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(EXE, "r+b") as f:
            f.seek(RECORD_OFFSET + 30)
            f.write(bytes((i * 13 + 5) % 251 for i in range(SETTINGS_SIZE - 30)))
        changed = settings_of(EXE)
        self.assertEqual(changed[:30], KEPT_RECORD.encode())

        for step, version in (("reinstall", "3.0.9"), ("upgrade", "3.1.1"), ("reinstall of the upgrade", "3.1.1")):
            with self.subTest(step):
                self.install(version)
                self.assertEqual(settings_of(EXE), changed)
                self.assertEqual(os.listdir("/var/lib/brimwarn"), [], "the kept copy is gone once used")
                self.check_line(50)
        # Removed, not purged, the package keeps the settings aside for the next install, as configuration.
        done = dpkg("-r", "brimwarn")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertFalse(os.path.lexists(EXE))
        self.install("3.1.1")
        self.assertEqual(settings_of(EXE), changed)
        self.check_line(50)

        done = subprocess.run(["dpkg", "--verify", "brimwarn"], capture_output=True, text=True)
        self.assertEqual(set(line.split()[-1] for line in done.stdout.splitlines()), {EXE},
                         "only the settings in the program file differ from the package")

        done = dpkg("-P", "brimwarn")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual([p for p in LEFT_BY_THE_PACKAGE if os.path.lexists(p)], [])
        self.assertEqual(package_status(), "")

    def test_an_unsound_installed_file_gives_the_default_list(self):
        self.install("3.1.1")
        brimcopy.write_record(EXE, "C5X-00-00-00-00-00-00-00-00-00")
        self.install("3.1.1")
        self.assertEqual(settings_of(EXE)[:30], DEFAULT_RECORD)


if __name__ == "__main__":
    if CPACK is None:
        sys.exit("usage: test_package.py <cpack> <build folder>")
    reason = skip_reason()
    if reason:
        brimskip.skip(reason)
    unittest.main(verbosity=2)
