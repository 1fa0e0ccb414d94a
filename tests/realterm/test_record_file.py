"""The drive list inside the built BRIMWARN.EXE: where it sits, that the file still runs around it, and how saves
and start-up treat the file.

Usage: test_record_file.py <path of the built BRIMWARN.EXE>
Saves go through record_saver (built beside the program), which calls the program's own file layer.
"""
import errno
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimskip  # noqa: E402

EXE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
RECORD_OFFSET = brimcopy.RECORD_OFFSET
RECORD_SIZE = brimcopy.RECORD_SIZE
DEFAULT_RECORD = b"C95-00-00-00-00-00-00-00-00-00"
OTHER_RECORD = b"A50C80-00-00-00-00-00-00-00-00"
MAJOR_ERROR = "BRIMWARN  has  detected a  major error."
SETUP_REFUSED = b"BRIMWARN: setup needs a terminal that can place the cursor\n"
RUN_TIMEOUT = 30


def saver_path():
    saver = brimcopy.saver_path(EXE)
    if saver is None:
        raise AssertionError("record_saver was not built beside BRIMWARN.EXE (it needs BUILD_TESTING)")
    return saver




def record_of(path):
    return brimcopy.read_bytes(path)[RECORD_OFFSET:RECORD_OFFSET + RECORD_SIZE]


def put_record(path, record):
    with open(path, "r+b") as f:
        f.seek(RECORD_OFFSET)
        f.write(record)


def run(program, args, cwd, user=None):
    """Runs with no terminal, so that the program never waits; returns the finished process."""
    return subprocess.run([program, *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=RUN_TIMEOUT, user=user)


def assert_clean_exit(test, done, what):
    test.assertGreaterEqual(done.returncode, 0,
                            f"{what}: killed by signal {-done.returncode}; stderr: {done.stderr!r}")
    test.assertEqual(done.returncode, 0, f"{what}: exit status {done.returncode}; stderr: {done.stderr!r}")


def assert_refused_exit(test, done, what):
    """The missing-executable screen ends the run with status 1: a failure, reported as one."""
    test.assertEqual(done.returncode, 1, f"{what}: exit status {done.returncode}; stderr: {done.stderr!r}")


def elf_sections(data):
    """(name, type, flags, offset, size) of every section of a little-endian ELF64 image."""
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    headers = [struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names_at = headers[shstrndx][4]
    sections = []
    for name_offset, kind, flags, _addr, offset, size in headers:
        end = data.index(b"\0", names_at + name_offset)
        sections.append((data[names_at + name_offset:end].decode(), kind, flags, offset, size))
    return sections


class Workspace(unittest.TestCase):
    """Each test gets a temporary directory with a fresh copy of the built program named BRIMWARN.EXE."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="brim-record-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.copy = os.path.join(self.dir, "BRIMWARN.EXE")
        shutil.copy2(EXE, self.copy)

    def others_in_dir(self):
        return sorted(name for name in os.listdir(self.dir) if name != "BRIMWARN.EXE")


class BuiltFile(unittest.TestCase):
    def test_default_record_sits_at_its_offset_inside_the_reserved_note(self):
        data = brimcopy.read_bytes(EXE)
        self.assertEqual(data[RECORD_OFFSET:RECORD_OFFSET + RECORD_SIZE], DEFAULT_RECORD)
        notes = [s for s in elf_sections(data) if s[0] == ".note.brimwarn"]
        self.assertEqual(len(notes), 1, "one reserved settings note")
        _name, kind, flags, offset, size = notes[0]
        self.assertEqual(kind, 7, "SHT_NOTE")
        self.assertTrue(flags & 2, "allocated, so that strip keeps it")
        namesz, descsz, _type = struct.unpack_from("<III", data, offset)
        self.assertEqual(data[offset + 12:offset + 12 + namesz], b"BRIMWARN\0")
        descriptor = offset + 12 + (namesz + 3) // 4 * 4
        self.assertLessEqual(descriptor, RECORD_OFFSET)
        self.assertLessEqual(RECORD_OFFSET + RECORD_SIZE, descriptor + descsz)
        # Ahead of all code, so that the offset holds whatever the code's size.
        for code_name, _kind, code_flags, code_offset, code_size in elf_sections(data):
            if code_flags & 4 and code_size:  # SHF_EXECINSTR
                self.assertLessEqual(offset + size, code_offset, f"{code_name} lies before the note")


class RewrittenRecord(Workspace):
    RECORDS = [
        ("two drives", OTHER_RECORD),
        ("ten drives", b"A11B22C33D44E55F66G77H88I99J10"),
        ("no drives", b"-00" * 10),
    ]

    def test_program_still_runs_and_never_writes_its_file(self):
        for label, record in self.RECORDS:
            for args in ([], ["/S"], ["/U"]):
                with self.subTest(record=label, args=args):
                    put_record(self.copy, record)
                    before = brimcopy.read_bytes(self.copy)
                    done = run("./BRIMWARN.EXE", args, self.dir)
                    if args == ["/U"] or label == "no drives":
                        # Setup (asked for, or for an empty list) needs a terminal: refused with status 1.
                        self.assertEqual(done.returncode, 1, f"{label} {args}: {done.stderr!r}")
                        self.assertEqual(done.stderr, SETUP_REFUSED, f"{label} {args}")
                    else:
                        assert_clean_exit(self, done, f"{label} {args}")
                    self.assertNotIn(MAJOR_ERROR, done.stdout.decode(errors="replace"))
                    self.assertEqual(brimcopy.read_bytes(self.copy), before, "a run without setup leaves the file as it was")

    def test_stripped_copy_keeps_the_record_and_runs(self):
        strip = shutil.which("strip")
        if strip is None:
            self.skipTest("strip is not installed")
        for record in (DEFAULT_RECORD, OTHER_RECORD):
            with self.subTest(record=record):
                put_record(self.copy, record)
                size = os.path.getsize(self.copy)
                subprocess.run([strip, self.copy], check=True)
                self.assertLess(os.path.getsize(self.copy), size, "strip removed something")
                self.assertEqual(record_of(self.copy), record)
                done = run("./BRIMWARN.EXE", ["/S"], self.dir)
                assert_clean_exit(self, done, "stripped copy")
                self.assertNotIn(MAJOR_ERROR, done.stdout.decode(errors="replace"), "a stripped copy is still ours")
                shutil.copy2(EXE, self.copy)



class SaveWhileRunning(Workspace):
    def test_save_changes_exactly_the_record(self):
        pid = brimcopy.start_stopped(self.copy, self.dir)
        if pid is None:
            self.skipTest("ptrace is not permitted here, so the program cannot be held running")
        try:
            with self.assertRaises(OSError) as refused:
                open(self.copy, "r+b")
            self.assertEqual(refused.exception.errno, errno.ETXTBSY, "the copy is a running program")
            before = brimcopy.read_bytes(self.copy)
            mode = os.stat(self.copy).st_mode
            done = subprocess.run([saver_path(), "save", "1", OTHER_RECORD.decode()], cwd=self.dir,
                                  capture_output=True, timeout=RUN_TIMEOUT)
            self.assertEqual(done.returncode, 0, f"the save reported failure: {done.stderr!r}")
        finally:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        after = brimcopy.read_bytes(self.copy)
        self.assertEqual(len(after), len(before))
        changed = [i for i in range(len(before)) if before[i] != after[i]]
        self.assertTrue(changed, "the record was written")
        self.assertGreaterEqual(min(changed), RECORD_OFFSET)
        self.assertLess(max(changed), RECORD_OFFSET + RECORD_SIZE)
        self.assertEqual(after[RECORD_OFFSET:RECORD_OFFSET + RECORD_SIZE], OTHER_RECORD)
        self.assertEqual(os.stat(self.copy).st_mode, mode)
        self.assertEqual(self.others_in_dir(), [], "no temporary left behind")
        assert_clean_exit(self, run("./BRIMWARN.EXE", ["/S"], self.dir), "saved copy")


class ProtectedFile(Workspace):
    """A file that may not be written is still read, and a save on it fails without touching it."""

    def protect(self, case):
        # root passes every permission check on a directory, so that case runs as nobody.
        if case == "read-only file":
            os.chmod(self.copy, 0o555)
            return None
        user = None
        if os.geteuid() == 0:
            user = 65534
            os.chown(self.copy, user, -1)
        os.chmod(self.dir, 0o555)
        self.addCleanup(os.chmod, self.dir, 0o700)
        return user

    def check(self, case):
        put_record(self.copy, OTHER_RECORD)
        user = self.protect(case)
        before = brimcopy.read_bytes(self.copy)
        inode = os.stat(self.copy).st_ino

        read = subprocess.run([saver_path(), "read"], cwd=self.dir, capture_output=True, timeout=RUN_TIMEOUT,
                              user=user)
        self.assertEqual(read.stdout.strip(), OTHER_RECORD)
        save = subprocess.run([saver_path(), "save", "1", DEFAULT_RECORD.decode()], cwd=self.dir,
                              capture_output=True, timeout=RUN_TIMEOUT, user=user)
        self.assertEqual(save.returncode, 1, "the save must report failure")
        self.assertEqual(brimcopy.read_bytes(self.copy), before)
        self.assertEqual(os.stat(self.copy).st_ino, inode, "the file was not replaced")
        self.assertEqual(self.others_in_dir(), [])

        done = run("./BRIMWARN.EXE", ["/S"], self.dir, user=user)
        assert_clean_exit(self, done, case)
        self.assertNotIn(MAJOR_ERROR, done.stdout.decode(errors="replace"), "a sound file is not refused")

    def test_read_only_file(self):
        self.check("read-only file")

    def test_read_only_directory(self):
        self.check("read-only directory")


class SharedFolderLeftovers(Workspace):
    """In a folder that everybody may write to (mode 1777, as /tmp), a root save sweeps only its own leftovers:
    another user's file of a copy's name stays."""

    def test_another_users_file_of_a_copys_name_survives_a_root_save(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to save as root beside another user's file")
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv is not installed")
        os.chmod(self.dir, 0o1777)
        theirs = os.path.join(self.dir, ".BRIMWARN.EXE.abcdef")
        made = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                               "echo nobody > .BRIMWARN.EXE.abcdef && chmod 644 .BRIMWARN.EXE.abcdef"],
                              cwd=self.dir, capture_output=True, timeout=RUN_TIMEOUT)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertEqual(os.stat(theirs).st_uid, 65534)
        ours = os.path.join(self.dir, ".BRIMWARN.EXE.Killed")
        with open(ours, "wb") as f:
            f.write(b"left by a killed save")
        save = subprocess.run([saver_path(), "save", "1", OTHER_RECORD.decode()], cwd=self.dir, capture_output=True,
                              timeout=RUN_TIMEOUT)
        self.assertEqual(save.returncode, 0, save.stderr)
        self.assertEqual(record_of(self.copy), OTHER_RECORD)
        self.assertEqual(self.others_in_dir(), [".BRIMWARN.EXE.abcdef"], "only root's own leftover is swept")
        with open(theirs, "rb") as f:
            self.assertEqual(f.read(), b"nobody\n")


class UnsoundFile(Workspace):
    """A file too short for the record, or with a record no writer of ours makes, is refused and never written."""

    CASES = [
        ("sound", None, DEFAULT_RECORD, False),
        ("sound, list ends early", None, b"C95-00" + b"junk" * 6, False),
        ("cut inside the record", RECORD_OFFSET + RECORD_SIZE - 1, DEFAULT_RECORD, True),
        ("cut before the record", RECORD_OFFSET, DEFAULT_RECORD, True),
        # The record is whole, but the program's segments and section headers reach past the end.
        ("cut just after the record", RECORD_OFFSET + RECORD_SIZE, DEFAULT_RECORD, True),
        ("last byte missing", -1, DEFAULT_RECORD, True),
        ("lower-case letter", None, b"c95-00-00-00-00-00-00-00-00-00", True),
        ("letter in the flag value", None, b"C9X-00-00-00-00-00-00-00-00-00", True),
        ("second slot not a drive", None, b"C95??9-00-00-00-00-00-00-00-00", True),
        ("fill where the record belongs", None, b"\xb5" * RECORD_SIZE, True),
    ]

    def test_refused_with_the_major_error_screen(self):
        # The program that runs is the built one; the file under test is BRIMWARN.EXE in its current directory.
        for label, cut, record, refused in self.CASES:
            for args in ([], ["/U"]):
                with self.subTest(case=label, args=args):
                    shutil.copy2(EXE, self.copy)
                    put_record(self.copy, record)
                    if cut is not None:
                        os.truncate(self.copy, cut if cut >= 0 else os.path.getsize(self.copy) + cut)
                    before = brimcopy.read_bytes(self.copy)
                    done = run(EXE, args, self.dir)
                    if args == ["/U"] and not refused:
                        # A sound file opens setup, which needs a terminal: refused with status 1.
                        self.assertEqual(done.returncode, 1, f"{label}: {done.stderr!r}")
                        self.assertEqual(done.stderr, SETUP_REFUSED, label)
                    elif refused:
                        assert_refused_exit(self, done, label)
                    else:
                        assert_clean_exit(self, done, label)
                    shown = MAJOR_ERROR in done.stdout.decode(errors="replace")
                    self.assertEqual(shown, refused, f"stdout: {done.stdout!r}")
                    self.assertEqual(brimcopy.read_bytes(self.copy), before)


class OversizedFile(Workspace):
    """A BRIMWARN.EXE larger than any program (a sparse file of 1 GiB with a sound head and record) is refused at
    once, by start-up and by a save, without memory or disk to speak of."""

    SIZE = 1 << 30
    BOUND = 3  # seconds; a copy of the whole file takes many times that

    def test_refused_at_once_with_memory_and_disk_unchanged(self):
        os.truncate(self.copy, self.SIZE)
        before = os.stat(self.copy)
        for label, args, status in (("start-up /U", [EXE, "/U"], 1), ("start-up /S", [EXE, "/S"], 1),
                                    ("a save", [saver_path(), "save", "1", OTHER_RECORD.decode()], 1)):
            with self.subTest(case=label):
                start = time.monotonic()
                child = subprocess.Popen(args, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE)
                out = child.stdout.read()
                child.stderr.read()
                child.stdout.close()
                child.stderr.close()
                _pid, wait_status, usage = os.wait4(child.pid, 0)
                child.returncode = os.waitstatus_to_exitcode(wait_status)
                elapsed = time.monotonic() - start
                returncode = child.returncode
                print(f"{label}: {elapsed * 1000:.0f} ms, peak memory {usage.ru_maxrss // 1024} MiB",
                      file=sys.stderr)
                self.assertEqual(returncode, status, f"{label}: {out!r}")
                if label.startswith("start-up"):
                    self.assertIn(MAJOR_ERROR, out.decode(errors="replace"), "the missing-executable screen")
                self.assertLess(elapsed, self.BOUND, f"{label} took {elapsed:.1f} s")
                self.assertLess(usage.ru_maxrss, 64 * 1024, f"{label}: peak memory {usage.ru_maxrss} KiB")
                after = os.stat(self.copy)
                self.assertEqual((after.st_ino, after.st_size, after.st_blocks, after.st_mtime_ns),
                                 (before.st_ino, before.st_size, before.st_blocks, before.st_mtime_ns),
                                 "the file and its disk use are as before")
                self.assertEqual(self.others_in_dir(), [], "no copy was made")


class NotAProgram(Workspace):
    """A file that is not a BRIMWARN program is never written, even with a sound record where ours would be, and
    also when BRIMWARN.EXE is a symbolic link to it."""

    @staticmethod
    def text_with_record(record=DEFAULT_RECORD):
        line = b"somebody's notes, not a program ---- " * 2 + b"\n"
        text = (line * (RECORD_OFFSET // len(line) + 100))[:RECORD_OFFSET + 1024]
        return text[:RECORD_OFFSET] + record + text[RECORD_OFFSET + RECORD_SIZE:]

    def other_program(self):
        """A real ELF program without our note, with a sound record written where ours would be."""
        data = bytearray(brimcopy.read_bytes(shutil.which("true") or "/bin/true"))
        if len(data) < RECORD_OFFSET + RECORD_SIZE:
            data += b"\0" * (RECORD_OFFSET + RECORD_SIZE - len(data))
        data[RECORD_OFFSET:RECORD_OFFSET + RECORD_SIZE] = DEFAULT_RECORD
        return bytes(data)

    def check_refused(self, victim, args):
        before = brimcopy.read_bytes(victim)
        done = run(EXE, args, self.dir)
        assert_refused_exit(self, done, f"{args}")
        self.assertIn(MAJOR_ERROR, done.stdout.decode(errors="replace"))
        self.assertEqual(brimcopy.read_bytes(victim), before, "every byte kept")

    def test_refused_with_the_major_error_screen(self):
        outside = tempfile.mkdtemp(prefix="brim-victim-")
        self.addCleanup(shutil.rmtree, outside, True)
        for label, content in (("text file", self.text_with_record()),
                               ("text file with dashes", self.text_with_record(b"-" * RECORD_SIZE)),
                               ("another program", self.other_program())):
            for linked in (False, True):
                for args in ([], ["/U"], ["/S"]):
                    with self.subTest(case=label, linked=linked, args=args):
                        os.unlink(self.copy)
                        victim = os.path.join(outside, "victim") if linked else self.copy
                        with open(victim, "wb") as f:
                            f.write(content)
                        if linked:
                            os.symlink(victim, self.copy)
                        self.check_refused(victim, args)
                        self.assertEqual(self.others_in_dir(), [])


if __name__ == "__main__":
    if EXE is None:
        sys.exit("usage: test_record_file.py <path of BRIMWARN.EXE>")
    result = unittest.main(verbosity=2, exit=False).result
    for case, reason in result.skipped:
        brimskip.partial(case.id(), reason)
    sys.exit(brimskip.status(0 if result.wasSuccessful() else 1))
