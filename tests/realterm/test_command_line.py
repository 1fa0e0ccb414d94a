"""The built BRIMWARN.EXE reading its command line as engines and people type it: a value as --opt=V or as the next
word (which holds no switch), no signed numbers, the last value of an option counting, and each option refused
outside its runs, with status 2 or, under /N, the plugin's UNKNOWN line and status 3.

Usage: test_command_line.py <path of the built BRIMWARN.EXE>
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402

EXE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
RUN_TIMEOUT = 30
HINT = "Try 'BRIMWARN.EXE --help' for more information.\n"


class CommandLine(unittest.TestCase):
    def setUp(self):
        # C: flagged at 0 %: a run that went on past a refusal would report it.
        self.folder = brimcopy.copy_with_record(EXE, "C00-00-00-00-00-00-00-00-00-00")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_program(self, *args):
        return subprocess.run([EXE, *args], cwd=self.folder, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=RUN_TIMEOUT)

    def test_refusals_by_the_table(self):
        cases = [
            # "/N" inside the file's name is the value's: this is no plugin call.
            (["--output", "/var/lib/prometheus/node-exporter/x.prom"], 2, "",
             "BRIMWARN: --output goes with --prometheus\n" + HINT),
            (["/N", "--prometheus"], 3, "BRIMWARN UNKNOWN - --prometheus does not go with /N (see BRIMWARN.EXE --help)\n",
             ""),
            (["/N", "--critical=-0"], 3,
             "BRIMWARN UNKNOWN - '--critical=-0': the value must be a whole percentage from 0 to 100 (see BRIMWARN.EXE "
             "--help)\n", ""),
            (["/N", "--timeout", "+5"], 3,
             "BRIMWARN UNKNOWN - '--timeout +5': the value must be a whole number from 1 to 60 (see BRIMWARN.EXE "
             "--help)\n", ""),
            (["--again-after=8h", "/S"], 2, "",
             "BRIMWARN: --again-after goes with the plain check run only, not with /S, /U, /N, --list, --set, "
             "--prometheus or --largest\n" + HINT),
            (["--largest", "/mnt/nas", "--top", "4"], 2, "",
             "BRIMWARN: '--top 4': the value must be a whole number from 5 to 200\n" + HINT),
        ]
        for args, status, output, errors in cases:
            with self.subTest(" ".join(args)):
                done = self.run_program(*args)
                self.assertEqual(done.returncode, status, done)
                self.assertEqual(done.stdout.decode(), output)
                self.assertEqual(done.stderr.decode(), errors)

    def test_a_value_as_its_own_word_and_the_last_value(self):
        # The figures of / may move between runs while other tests write to it: the levels in the perfdata must
        # agree, and they are the ones given last.
        def levels(*args):
            done = self.run_program(*args)
            self.assertIn(done.returncode, (1, 2), done)
            self.assertEqual(done.stderr, b"")
            found = re.search(r"'C:'=\d+%;(\d*);(\d*);0;100", done.stdout.decode())
            self.assertIsNotNone(found, done.stdout)
            return found.groups()

        self.assertEqual(levels("/N", "--critical=97"), ("0", "97"))
        self.assertEqual(levels("--critical", "97", "/N"), ("0", "97"))
        self.assertEqual(levels("/N", "--critical", "50", "--critical=97"), ("0", "97"))


if __name__ == "__main__":
    if EXE is None:
        sys.exit("usage: test_command_line.py <path of BRIMWARN.EXE>")
    unittest.main(verbosity=2)
