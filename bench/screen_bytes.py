#!/usr/bin/env python3
"""Bytes the program sends to an 80 x 25 terminal (TERM=xterm-256color) for the report's first screen (/S, up
to its prompt) and for Exit to DOS (End, Enter in the setup menu, from the keys to the program's end), each the
median of five runs.

Usage: python3 bench/screen_bytes.py FOLDER    (FOLDER holds the BRIMWARN.EXE to run, with its list)
"""
import fcntl
import os
import pty
import statistics
import struct
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import PROMPT, drain, finish, strip_escapes  # noqa: E402


def spawn(folder, arguments):
    """The program in a pseudo-terminal of 80 x 25: (pid, master)."""
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
    env.pop("NO_COLOR", None)
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(folder)
        program = os.path.join(folder, "BRIMWARN.EXE")
        os.execve(program, [program] + arguments, env)
    return pid, fd


def report_bytes(folder):
    pid, fd = spawn(folder, ["/S"])
    seen = b""
    try:
        deadline = time.monotonic() + 10
        while PROMPT not in strip_escapes(seen) and time.monotonic() < deadline:
            seen += drain(fd, 0.1)
        seen += drain(fd, 0.3)  # anything after the prompt belongs to the first screen too
        os.write(fd, b" ")
        drain(fd, 0.5)
    finally:
        finish(pid, fd)
    return len(seen)


def exit_bytes(folder):
    pid, fd = spawn(folder, ["/U"])
    try:
        drain(fd, 1.0)
        os.write(fd, b"\x1b[F\r")  # End, Enter: Exit to DOS
        sent = drain(fd, 1.0)
    finally:
        finish(pid, fd)
    return len(sent)


def main():
    folder = os.path.abspath(sys.argv[1])
    print("report, first screen: %d bytes (goal: at most 2,000)"
          % statistics.median(report_bytes(folder) for _ in range(5)))
    print("Exit to DOS: %d bytes (goal: at most 500)" % statistics.median(exit_bytes(folder) for _ in range(5)))


if __name__ == "__main__":
    main()
