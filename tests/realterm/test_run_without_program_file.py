"""Run BRIMWARN from setup, in a real terminal, after BRIMWARN.EXE was moved away (renamed, so that the running
program's own file no longer answers to the name) or replaced by a text file while setup was open: the
missing-executable screen (saying where the file was looked for, or which file was read), no table rows without
a letter, no negative flag value, and the end of the run.

Usage: test_run_without_program_file.py <path of the built BRIMWARN.EXE>
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimskip  # noqa: E402
import brimterm  # noqa: E402

check = brimcopy.Checks()
COLOUR = {"TERM": "xterm-256color", "NO_COLOR": None, "LANG": "C.UTF-8", "LC_ALL": None}
RECORD = "C95-00-00-00-00-00-00-00-00-00"


def moved_away(path):
    os.rename(path, os.path.join(os.path.dirname(path), "BRIMWARN.OLD"))


def replaced_by_text(path):
    os.unlink(path)
    with open(path, "w") as f:
        f.write("not a program\n" * 4000)


WHERE_SAID = {"moved away": "It was looked for in the current directory,",
              "replaced by a text file": "The file that was read: ./BRIMWARN.EXE"}


def run_after(exe, name, change):
    folder = brimcopy.copy_with_record(exe, RECORD)
    path = os.path.join(folder, "BRIMWARN.EXE")
    try:
        with brimterm.TmuxSession(["./BRIMWARN.EXE", "/U"], env=COLOUR, cwd=folder) as t:
            t.wait_for("QUIT")
            change(path)
            t.send_keys("Right", "Right")
            t.wait_for("Run BRIMWARN")
            t.send_keys("Enter")
            t.wait_for("major error", timeout=10)
            status = t.wait_exit(timeout=10)
            screen = t.capture()
            text = "\n".join(screen)
            check(name + ": exit status 1, a failure", status == 1, repr(status))
            check(name + ": the missing-executable screen", "program file is corrupt." in text, text)
            check(name + ": no row without a letter", not any(line.lstrip().startswith(":") for line in screen), text)
            check(name + ": no negative flag value", "-176" not in text and " -" not in text, text)
            check(name + ": no usage table", "Total" not in text and "EXCEEDS" not in text, text)
            # Under the ten lines: where the file was looked for, or the file that was read.
            said = WHERE_SAID[name]
            check(name + ": row 21 says " + said, len(screen) > 20 and screen[20][19:].startswith(said), text)
        if name == "replaced by a text file":
            with open(path) as f:
                check(name + ": the text file is left as it was", f.read() == "not a program\n" * 4000)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if not brimterm.tmux_available():
        brimskip.skip("tmux is not installed")
    exe = os.path.abspath(sys.argv[1])
    run_after(exe, "moved away", moved_away)
    run_after(exe, "replaced by a text file", replaced_by_text)
    return check.report()


if __name__ == "__main__":
    sys.exit(main())
