"""The Debian package made by cpack -G DEB from a build whose settings folder is /var/lib/brimwarn: its files, its
(empty) dependencies, its Built-Using field and lintian's verdict; installed with dpkg -i, the drive list and pins
live in /var/lib/brimwarn/BRIMWARN.EXE, a copy of the program that postinst makes and renews, so that the shipped
files stay as shipped (dpkg --verify says nothing after a save); that list stays through a reinstall, an upgrade, a
downgrade, and a removal followed by an install, also when the list still lived in the program file of an older
package; a full disk during an upgrade loses nothing; planted paths in /var/lib/brimwarn are refused and never
written through; purged, nothing of it is left. Installs into the machine's own /usr, so it runs only as root,
where dpkg is, and where no brimwarn is installed already (it would be replaced and purged).

Usage: test_package.py <cpack> <build folder> <cmake> <source folder>
"""
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

if len(sys.argv) > 4:
    CPACK, BUILD, CMAKE, SOURCE = (os.path.abspath(a) for a in sys.argv[1:5])
    del sys.argv[1:5]
else:
    CPACK = BUILD = CMAKE = SOURCE = None
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "realterm"))
import brimcopy  # noqa: E402
import brimskip  # noqa: E402

RECORD_OFFSET = brimcopy.RECORD_OFFSET
SETTINGS_SIZE = brimcopy.SETTINGS_SIZE
DEFAULT_RECORD = b"C95-00-00-00-00-00-00-00-00-00"
KEPT_RECORD = "C50-00-00-00-00-00-00-00-00-00"
NOBODY = 65534
TIMEOUT = 300
SOURCE_DATE = 1700000000  # Tue, 14 Nov 2023 22:13:20 +0000
EXE = "/usr/bin/BRIMWARN.EXE"
SETTINGS = "/var/lib/brimwarn"
SAVED = SETTINGS + "/BRIMWARN.EXE"
PACKAGED = ["/usr/bin/BRIMWARN.EXE", "/usr/bin/brimwarn", "/usr/lib/brimwarn/keep-settings",
            "/usr/share/doc/brimwarn/copyright", "/usr/share/doc/brimwarn/changelog.gz",
            "/usr/share/lintian/overrides/brimwarn", "/usr/share/man/man1/BRIMWARN.EXE.1.gz",
            "/usr/share/man/man1/brimwarn.1.gz"]
LEFT_BY_THE_PACKAGE = PACKAGED + ["/usr/lib/brimwarn", "/usr/share/doc/brimwarn", SETTINGS]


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
    for path in (EXE, SETTINGS):
        if os.path.lexists(path):
            return path + " exists and belongs to no brimwarn package; it is left alone"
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


def code_of(path):
    """The file's bytes but the settings: what the package shipped, wherever the list is."""
    data = brimcopy.read_bytes(path)
    return data[:RECORD_OFFSET] + data[RECORD_OFFSET + SETTINGS_SIZE:]


def verify():
    return subprocess.run(["dpkg", "--verify", "brimwarn"], capture_output=True, text=True, timeout=TIMEOUT)


def snapshot(folder):
    """Every entry under folder with its kind and bytes, links not followed."""
    seen = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                seen[path] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                seen[path] = ("folder", None)
            else:
                seen[path] = ("file", brimcopy.read_bytes(path))
    return seen

class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The package's build names the settings folder; a build of its own beside the tests' one, kept between
        # runs so that only what changed is built again.
        build = os.path.join(BUILD, "package-build")
        for step in ([CMAKE, "-S", SOURCE, "-B", build, "-DBUILD_TESTING=OFF",
                      "-DBRIMWARN_SETTINGS_FOLDER=" + SETTINGS],
                     [CMAKE, "--build", build, "-j6"]):
            done = subprocess.run(step, capture_output=True, text=True, timeout=900)
            if done.returncode != 0:
                raise AssertionError(" ".join(step) + " failed:\n" + done.stdout + done.stderr)
        cls.out = tempfile.mkdtemp(prefix="brimwarn-package-")
        cls.debs = {}
        for version in ("3.0.9", "3.1.1"):
            # Two versions of the same build, for an upgrade from the one to the other.
            # The newer one made as a reproducible build makes it, dated by SOURCE_DATE_EPOCH.
            env = dict(os.environ, SOURCE_DATE_EPOCH=str(SOURCE_DATE)) if version == "3.1.1" else None
            done = subprocess.run([CPACK, "--config", os.path.join(build, "CPackConfig.cmake"), "-G", "DEB",
                                   "-B", os.path.join(cls.out, version), "-D", "CPACK_PACKAGE_VERSION=" + version],
                                  cwd=build, capture_output=True, text=True, timeout=TIMEOUT, env=env)
            if done.returncode != 0:
                raise AssertionError("cpack failed:\n" + done.stdout + done.stderr)
            found = [n for n in os.listdir(os.path.join(cls.out, version)) if n.endswith(".deb")]
            if len(found) != 1:
                raise AssertionError(f"cpack made {found}")
            cls.debs[version] = os.path.join(cls.out, version, found[0])
        cls.saver = brimcopy.saver_path(os.path.join(BUILD, "BRIMWARN.EXE"))

    @classmethod
    def tearDownClass(cls):
        if package_status():
            dpkg("-P", "brimwarn")
        shutil.rmtree(cls.out, ignore_errors=True)

    def tearDown(self):
        if os.path.islink(SETTINGS):
            os.unlink(SETTINGS)
        if package_status():
            dpkg("-P", "brimwarn")

    def install(self, version):
        done = dpkg("-i", self.debs[version])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def save(self, record):
        """The list as root's setup saves it, through the program's own file layer."""
        self.assertIsNotNone(self.saver, "record_saver was not built")
        done = subprocess.run([self.saver, "save", "1", record], cwd=SETTINGS, capture_output=True, text=True,
                              timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)

    def check_line(self, flag):
        """The installed program, by name from a folder without BRIMWARN.EXE, reports C: with flag."""
        folder = tempfile.mkdtemp(prefix="brimwarn-elsewhere-")
        try:
            done = subprocess.run(["brimwarn", "/N"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, timeout=TIMEOUT, env=dict(os.environ, PATH="/usr/bin:/bin"))
        finally:
            os.rmdir(folder)
        self.assertRegex(done.stdout, r"^BRIMWARN (OK|WARNING) - C: \(/\) \d+ %% used \(flag %d %%\)" % flag)

    def assert_shipped_as_shipped(self):
        self.assertEqual(verify().stdout, "", "dpkg --verify: the shipped files are as shipped")
        self.assertEqual(settings_of(EXE)[:30], DEFAULT_RECORD)

    def test_files_fields_and_lintian(self):
        deb = self.debs["3.1.1"]
        listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
        entries = [line.split()[5][1:] for line in listing.splitlines() if not line.startswith("d")]
        self.assertEqual(sorted(entries), sorted(PACKAGED))
        self.assertIn("./usr/bin/brimwarn -> BRIMWARN.EXE", listing)
        fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Version", "Depends", "Maintainer"],
                                capture_output=True, text=True, check=True).stdout
        self.assertRegex(fields, r"^Package: brimwarn\nVersion: 3\.1\.1\nMaintainer: [^<\n]+ <[^@>\s]+@[^>\s]+>\n$",
                         "no dependencies (the programs are static), a maintainer with an address")
        built_using = subprocess.run(["dpkg-deb", "-f", deb, "Built-Using"], capture_output=True, text=True,
                                     check=True).stdout
        self.assertRegex(built_using, r"\bncurses \(= [^)]+\)", "the static libtinfo is declared")
        unpacked = tempfile.mkdtemp(prefix="brimwarn-unpacked-")
        self.addCleanup(shutil.rmtree, unpacked, True)
        subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
        for program in ("usr/bin/BRIMWARN.EXE", "usr/lib/brimwarn/keep-settings"):
            self.assertTrue(is_static(os.path.join(unpacked, program)), program + " needs shared libraries")
        self.assertEqual(settings_of(os.path.join(unpacked, "usr/bin/BRIMWARN.EXE"))[:30], DEFAULT_RECORD)
        with open(os.path.join(unpacked, "usr/share/doc/brimwarn/copyright")) as f:
            self.assertIn("License: Expat", f.read())
        with gzip.open(os.path.join(unpacked, "usr/share/doc/brimwarn/changelog.gz"), "rt") as f:
            changelog = f.read().splitlines()
        self.assertTrue(changelog[0].startswith("brimwarn (3.1.1) "), "the package's own version")
        self.assertRegex(changelog[-1], r"^ -- .+  Tue, 14 Nov 2023 22:13:20 \+0000$", "dated by SOURCE_DATE_EPOCH")
        if not shutil.which("lintian"):
            print("skip lintian: lintian is not installed")
            return
        lint = subprocess.run(["lintian", "-I", "-E", "--pedantic", deb], capture_output=True, text=True,
                              timeout=TIMEOUT)
        print("\nlintian:\n" + lint.stdout + lint.stderr, file=sys.stderr)
        self.assertEqual([line for line in lint.stdout.splitlines() if line.startswith("E:")], [], lint.stdout)

    def test_the_list_and_pins_stay_in_var_lib_through_reinstall_upgrade_downgrade_and_removal_and_purge_leaves_nothing(self):
        self.install("3.0.9")
        self.assertEqual(os.readlink("/usr/bin/brimwarn"), "BRIMWARN.EXE")
        found = subprocess.run(["man", "-w", "brimwarn"], capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(found.stdout.strip(), "/usr/share/man/man1/brimwarn.1.gz", found.stderr)
        st = os.lstat(SAVED)
        self.assertEqual((st.st_uid, st.st_mode & 0o7777), (0, 0o644), "read and written, never run")
        self.assertEqual(code_of(SAVED), code_of(EXE))
        self.assertEqual(settings_of(SAVED)[:30], DEFAULT_RECORD)
        self.check_line(95)
        helped = subprocess.run(["brimwarn", "/?"], cwd="/", capture_output=True, text=True, timeout=TIMEOUT)
        self.assertIn("this run uses " + SAVED + "\n", helped.stdout)

        self.save(KEPT_RECORD)
        # Pins after the record, as bytes: the copy is never run, so it can be written in place.
        with open(SAVED, "r+b") as f:
            f.seek(RECORD_OFFSET + 30)
            f.write(bytes((i * 13 + 5) % 251 for i in range(SETTINGS_SIZE - 30)))
        changed = settings_of(SAVED)
        self.assertEqual(changed[:30], KEPT_RECORD.encode())
        self.assert_shipped_as_shipped()
        self.check_line(50)

        for step, version in (("reinstall", "3.0.9"), ("upgrade", "3.1.1"), ("reinstall of the upgrade", "3.1.1"),
                              ("downgrade", "3.0.9"), ("upgrade again", "3.1.1")):
            with self.subTest(step):
                self.install(version)
                self.assertEqual(settings_of(SAVED), changed)
                self.assertEqual(code_of(SAVED), code_of(EXE), "the copy is renewed from the new program")
                self.assertEqual(os.listdir(SETTINGS), ["BRIMWARN.EXE"], "no copy is left behind")
                self.assert_shipped_as_shipped()
                self.check_line(50)
        # Removed, not purged, the package keeps the settings for the next install, as configuration.
        done = dpkg("-r", "brimwarn")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertFalse(os.path.lexists(EXE))
        self.assertEqual(settings_of(SAVED), changed)
        self.install("3.1.1")
        self.assertEqual(settings_of(SAVED), changed)
        self.check_line(50)

        done = dpkg("-P", "brimwarn")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual([p for p in LEFT_BY_THE_PACKAGE if os.path.lexists(p)], [])
        self.assertEqual(package_status(), "")

    def test_a_users_own_copy_of_the_installed_program_keeps_its_own_list(self):
        self.install("3.1.1")
        self.save(KEPT_RECORD)
        home = tempfile.mkdtemp(prefix="brimwarn-home-")
        self.addCleanup(shutil.rmtree, home, True)
        os.chmod(home, 0o755)
        own = os.path.join(home, "BRIMWARN.EXE")
        shutil.copy(EXE, own)
        os.chown(own, NOBODY, NOBODY)
        os.chmod(own, 0o755)
        for user, program, record in ((NOBODY, own, DEFAULT_RECORD.decode()), (NOBODY, EXE, KEPT_RECORD)):
            with self.subTest(program=program):
                done = subprocess.run([program, "--list"], cwd="/", user=user, capture_output=True, text=True,
                                      timeout=TIMEOUT)
                self.assertEqual(done.returncode, 0, done.stderr)
                first = record[:3]
                self.assertTrue(done.stdout.startswith(first[0] + "\t" + first[1:] + "\t"), done.stdout)

    def test_the_installed_program_in_the_current_folder_is_never_a_private_copy(self):
        """A BRIMWARN.EXE in the current folder that is the installed program (the package's, or one that cmake
        installed at the build's prefix) is passed over for the settings folder; any other copy there (one like the
        build folder's, a user's private copy) keeps its own list when it counts. --list, /N and --set, by root and
        by another user; the shipped files stay as shipped after each."""
        self.install("3.1.1")
        self.save(KEPT_RECORD)
        # The package's build installed at its own prefix (/usr/local) as cmake --install does, where nothing is.
        local_bin = "/usr/local/bin"
        local = os.path.join(local_bin, "BRIMWARN.EXE")
        build = os.path.join(BUILD, "package-build")
        if not any(os.path.lexists(os.path.join(local_bin, n)) for n in ("BRIMWARN.EXE", "brimwarn")):
            # Folders the install makes go with it again (the deepest first), where it made them.
            made = [f for f in ("/usr/local/share/man/man1", "/usr/local/share/man", local_bin)
                    if not os.path.lexists(f)]
            self.addCleanup(lambda: [os.rmdir(f) for f in made if os.path.isdir(f) and not os.listdir(f)])
            done = subprocess.run([CMAKE, "--install", build], capture_output=True, text=True, timeout=TIMEOUT)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            with open(os.path.join(build, "install_manifest.txt")) as f:
                installed = f.read().split()
            self.addCleanup(lambda: [os.unlink(p) for p in installed if os.path.lexists(p)])
        else:
            local = None
        work = tempfile.mkdtemp(prefix="brimwarn-folders-")
        self.addCleanup(shutil.rmtree, work, True)
        os.chmod(work, 0o755)
        # A copy as the build folder holds it (root's, not installed), and a user's private copy in its home.
        build_like = os.path.join(work, "build")
        private = os.path.join(work, "home")
        for folder, owner, record in ((build_like, 0, "C60-00-00-00-00-00-00-00-00-00"),
                                      (private, NOBODY, "C70-00-00-00-00-00-00-00-00-00")):
            os.mkdir(folder, 0o755)
            shutil.copy(EXE, os.path.join(folder, "BRIMWARN.EXE"))
            brimcopy.write_record(os.path.join(folder, "BRIMWARN.EXE"), record)
            os.chown(folder, owner, owner)
            os.chown(os.path.join(folder, "BRIMWARN.EXE"), owner, owner)
        shipped_local = brimcopy.read_bytes(local) if local else None
        # The folder, who runs, and the file whose list the run takes (and a save by that user writes).
        cases = [("/usr/bin", 0, SAVED), ("/usr/bin", NOBODY, SAVED),
                 (build_like, 0, os.path.join(build_like, "BRIMWARN.EXE")),
                 (build_like, NOBODY, os.path.join(build_like, "BRIMWARN.EXE")),
                 (private, NOBODY, os.path.join(private, "BRIMWARN.EXE")), (private, 0, SAVED)]
        if local:
            cases += [(local_bin, 0, SAVED), (local_bin, NOBODY, SAVED)]
        for folder, user, used in cases:
            for program in ("/usr/bin/brimwarn",) + (("/usr/local/bin/brimwarn",) if local else ()):
                with self.subTest(folder=folder, user=user, program=program):
                    before = brimcopy.read_bytes(used)
                    flag = int(brimcopy.read_record(used)[1:3])

                    def run(*args):
                        return subprocess.run([program, *args], cwd=folder, user=user, stdin=subprocess.DEVNULL,
                                              capture_output=True, text=True, timeout=TIMEOUT)
                    listed = run("--list")
                    self.assertTrue(listed.stdout.startswith("C\t%d\t" % flag), listed.stdout + listed.stderr)
                    self.assertRegex(run("/N").stdout, r"^BRIMWARN (OK|WARNING) - C: \(/\) \d+ %% used \(flag %d %%\)"
                                     % flag)
                    may_write = user == 0 or os.stat(used).st_uid == user
                    saved = run("--set", "C:91")
                    self.assertEqual(saved.returncode == 0, may_write, saved.stdout + saved.stderr)
                    if may_write:
                        self.assertEqual(brimcopy.read_record(used)[:3], "C91")
                        with open(used, "r+b") as f:
                            f.write(before)
                    else:
                        self.assertEqual(brimcopy.read_bytes(used), before)
                    self.assertEqual(verify().stdout, "", "dpkg --verify: the shipped files are as shipped")
                    if local:
                        self.assertEqual(brimcopy.read_bytes(local), shipped_local, "the installed program as installed")

    def test_an_unsound_settings_copy_gives_the_default_list_and_says_so(self):
        self.install("3.1.1")
        brimcopy.write_record(SAVED, "C5X-00-00-00-00-00-00-00-00-00")
        # Every message names the settings copy, and the explanation says how it is mended.
        runs = {args: subprocess.run(["brimwarn", *args], cwd="/", stdin=subprocess.DEVNULL, capture_output=True,
                                     text=True, timeout=TIMEOUT)
                for args in (("/N",), ("--list",), ())}
        self.assertEqual(runs[("/N",)].stdout,
                         "BRIMWARN UNKNOWN - %s is not a sound BRIMWARN program\n" % SAVED)
        self.assertEqual(runs[("--list",)].stderr, "BRIMWARN: %s: not a sound BRIMWARN program\n" % SAVED)
        self.assertIn("The file that was read: " + SAVED, runs[()].stdout)
        self.assertIn("Mend it with  sudo dpkg-reconfigure brimwarn", runs[()].stdout)
        done = dpkg("-i", self.debs["3.1.1"])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(settings_of(SAVED)[:30], DEFAULT_RECORD)
        self.assertIn("brimwarn: %s was not a sound BRIMWARN program; its drive list is reset to the default"
                      % SAVED, done.stderr)
        # A sound copy is kept without a word.
        done = dpkg("-i", self.debs["3.1.1"])
        self.assertNotIn("not a sound", done.stderr)

    def test_a_list_that_an_older_package_kept_in_the_program_file_moves_to_the_settings_copy(self):
        # As a package that kept the list inside /usr/bin/BRIMWARN.EXE leaves it: no settings copy.
        self.install("3.0.9")
        os.unlink(SAVED)
        brimcopy.write_record(EXE, KEPT_RECORD)
        self.install("3.1.1")
        self.assertEqual(settings_of(SAVED)[:30], KEPT_RECORD.encode())
        self.assertEqual(os.listdir(SETTINGS), ["BRIMWARN.EXE"])
        self.assert_shipped_as_shipped()
        self.check_line(50)

    def test_a_full_disk_during_an_upgrade_leaves_the_list_and_no_partial_copy(self):
        for tool in ("unshare", "mount", "mkfs.ext4"):
            if not shutil.which(tool):
                self.skipTest(tool + " is not installed")
        if not os.path.exists("/dev/loop-control"):
            self.skipTest("no loop devices")
        self.install("3.0.9")
        self.save(KEPT_RECORD)
        before = brimcopy.read_bytes(SAVED)
        work = tempfile.mkdtemp(prefix="brimwarn-full-")
        self.addCleanup(shutil.rmtree, work, True)
        # In a private mount namespace: a small ext4 volume on the settings folder holding the copy, filled up, and
        # the upgrade run there. Its listing and the copy's bytes are written out for the checks below.
        # The copy goes onto the small volume through a bind of the real folder made before it is covered.
        script = f"""
set -e
mkdir {work}/real
mount --bind {SETTINGS} {work}/real
truncate -s 8M {work}/disk.img
mkfs.ext4 -q -F {work}/disk.img
mount -o loop {work}/disk.img {SETTINGS}
cp -p {work}/real/BRIMWARN.EXE {SETTINGS}/BRIMWARN.EXE
dd if=/dev/zero of={SETTINGS}/filler bs=64k 2>/dev/null || true
sync
set +e
dpkg -i {self.debs['3.1.1']} > {work}/dpkg.out 2>&1
echo $? > {work}/dpkg.status
ls -A {SETTINGS} > {work}/listing
cp {SETTINGS}/BRIMWARN.EXE {work}/after
"""
        done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script], capture_output=True,
                              text=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(os.path.join(work, "dpkg.out")) as f:
            output = f.read()
        with open(os.path.join(work, "dpkg.status")) as f:
            self.assertNotEqual(f.read().strip(), "0", "the upgrade cannot succeed on a full disk:\n" + output)
        self.assertIn("No space left on device", output)
        with open(os.path.join(work, "listing")) as f:
            self.assertEqual(sorted(f.read().split()), ["BRIMWARN.EXE", "filler", "lost+found"],
                             "no partial copy is left:\n" + output)
        self.assertEqual(brimcopy.read_bytes(os.path.join(work, "after")), before, "the old copy stands whole")
        # Room again (the volume is gone with its namespace): configuring finishes the upgrade with the list.
        self.assertEqual(brimcopy.read_bytes(SAVED), before)
        done = dpkg("--configure", "-a")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(package_status().startswith("install ok installed"), package_status())
        self.assertEqual(settings_of(SAVED)[:30], KEPT_RECORD.encode())
        self.assertEqual(code_of(SAVED), code_of(EXE))
        self.assert_shipped_as_shipped()

    def test_planted_paths_in_the_settings_folder_are_refused_and_never_written_through(self):
        victims = tempfile.mkdtemp(prefix="brimwarn-victim-")
        self.addCleanup(shutil.rmtree, victims, True)
        victim = os.path.join(victims, "victim")

        def link_beside(name):
            def plant():
                os.symlink(victim, os.path.join(SETTINGS, name))
            return plant

        def link_the_copy():
            os.unlink(SAVED)
            os.symlink(victim, SAVED)

        def link_the_folder():
            shutil.move(SETTINGS, os.path.join(victims, "folder"))
            os.symlink(os.path.join(victims, "folder"), SETTINGS)

        def folder_named_as_the_copy():
            os.unlink(SAVED)
            os.mkdir(SAVED)
            with open(os.path.join(SAVED, "inside"), "w") as f:
                f.write("kept\n")

        def folder_open_to_all():
            os.chmod(SETTINGS, 0o777)

        # What is planted, and whether the upgrade goes through regardless (a name the scripts never write).
        cases = [("a link at BRIMWARN.EXE.saving", link_beside("BRIMWARN.EXE.saving"), True),
                 ("a link at BRIMWARN.EXE.installing", link_beside("BRIMWARN.EXE.installing"), True),
                 ("a link in place of the copy", link_the_copy, False),
                 ("a linked settings folder", link_the_folder, False),
                 ("a folder named BRIMWARN.EXE", folder_named_as_the_copy, False),
                 ("a settings folder anyone may write", folder_open_to_all, False)]
        for what, plant, goes_through in cases:
            with self.subTest(what):
                self.install("3.0.9")
                self.save(KEPT_RECORD)
                shutil.copyfile(SAVED, victim)
                plant()
                planted = snapshot(victims), snapshot(SETTINGS)
                done = dpkg("-i", self.debs["3.1.1"])
                self.assertEqual(snapshot(victims), planted[0],
                                 "nothing written through a planted path")
                if goes_through:
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                    self.assertEqual(settings_of(SAVED)[:30], KEPT_RECORD.encode())
                else:
                    self.assertNotEqual(done.returncode, 0, done.stdout)
                    self.assertIn("refused", done.stderr)
                    self.assertEqual(snapshot(SETTINGS), planted[1], "the settings folder as it was")
                self.tearDown()
                for entry in os.listdir(victims):
                    path = os.path.join(victims, entry)
                    shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.unlink(path)


if __name__ == "__main__":
    if CPACK is None:
        sys.exit("usage: test_package.py <cpack> <build folder> <cmake> <source folder>")
    reason = skip_reason()
    if reason:
        brimskip.skip(reason)
    unittest.main(verbosity=2)
