#!/usr/bin/env python3
"""Benchmarks of the built BRIMWARN.EXE against df -P and duf on the same volume, printed as one table.

Usage: python3 bench/compare.py [path/to/BRIMWARN.EXE] [--runs N]

Measured, each as the median of N runs (at least 20) taken in turn with the other tools:
  - a silent check run (nothing over its value), a flagged run without a terminal (the report as text), a
    flagged run up to the prompt in a pseudo-terminal, and /?;
  - instruction counts under valgrind --tool=callgrind;
  - peak memory (maximum resident set size);
  - bytes sent to the terminal for the flagged report and for one menu step in /U;
  - CPU used while waiting ten seconds for a key.
duf is Debian's package; it is installed with apt-get when missing (the script says so first).
"""
import os
import pty
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "realterm"))
import brimcopy  # noqa: E402  the tests' copies of BRIMWARN.EXE with a chosen record

PROMPT = b"[press any key to continue]"


def build_dir_exe():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(os.path.dirname(here), "build", "BRIMWARN.EXE")


def install_duf():
    if shutil.which("duf"):
        return True
    print("duf is missing: installing Debian's duf package with apt-get", file=sys.stderr)
    try:
        subprocess.run(["apt-get", "install", "-y", "-q", "duf"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except (subprocess.CalledProcessError, FileNotFoundError):
        subprocess.run(["apt-get", "update", "-q"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["apt-get", "install", "-y", "-q", "duf"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return shutil.which("duf") is not None


def timed_run(argv, cwd):
    """Wall seconds of one run, output thrown away, no terminal."""
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_memory(argv, cwd):
    """Maximum resident set size in KiB, by GNU time (the child's own, not the forking Python's)."""
    if not os.path.exists("/usr/bin/time"):
        return None
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, cwd=cwd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = report.read().strip().splitlines()
    return int(text[-1]) if text and text[-1].isdigit() else None


def pty_run_to_prompt(argv, cwd, env):
    """Seconds from start until the prompt is on the terminal, and the bytes sent until then."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(argv[0], argv, env)
    start = time.perf_counter()
    seen = b""
    elapsed = None
    try:
        while time.perf_counter() - start < 10:
            r, _, _ = select.select([fd], [], [], 0.5)
            if not r:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            seen += chunk
            if PROMPT in strip_escapes(seen):
                elapsed = time.perf_counter() - start
                break
        time.sleep(0.05)
        os.write(fd, b" ")
        drain(fd, 1.0)
    finally:
        finish(pid, fd)
    return elapsed, len(seen)


def strip_escapes(data):
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][A-Z0-9]", b"", data)


def drain(fd, seconds):
    got = b""
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        r, _, _ = select.select([fd], [], [], 0.1)
        if r:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            got += chunk
    return got


def finish(pid, fd):
    try:
        for _ in range(50):
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            time.sleep(0.05)
        else:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
    except ChildProcessError:
        pass
    os.close(fd)


def spawn_settled(exe_folder, arguments, env):
    """Starts the program in a pseudo-terminal and lets its first screen settle."""
    argv = [os.path.join(exe_folder, "BRIMWARN.EXE")] + arguments
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(exe_folder)
        os.execve(argv[0], argv, env)
    drain(fd, 1.0)
    return pid, fd


def menu_step_bytes(exe_folder, env):
    """Bytes sent for one Down key in the setup menu."""
    pid, fd = spawn_settled(exe_folder, ["/U"], env)
    try:
        os.write(fd, b"\x1b[B")
        step = drain(fd, 0.7)
        os.write(fd, b"\x1b[F\r")  # End, Enter: Exit to DOS
        drain(fd, 0.5)
    finally:
        finish(pid, fd)
    return len(step)


def idle_cpu(exe_folder, env, seconds=10):
    pid, fd = spawn_settled(exe_folder, ["/S"], env)
    try:
        before = cpu_seconds(pid)
        drain(fd, seconds)
        after = cpu_seconds(pid)
        os.write(fd, b" ")
        drain(fd, 0.5)
    finally:
        finish(pid, fd)
    return after - before


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def callgrind(argv, cwd):
    if not shutil.which("valgrind"):
        return None
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv, cwd=cwd,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"Collected\s*:\s*(\d+)", out.stderr)
    return int(m.group(1)) if m else None


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    runs = 20
    if "--runs" in sys.argv:
        runs = max(20, int(sys.argv[sys.argv.index("--runs") + 1]))
    exe = os.path.abspath(args[0]) if args else build_dir_exe()
    if not os.path.exists(exe):
        sys.exit(f"no {exe}: build first (cmake -S . -B build && cmake --build build -j)")
    have_duf = install_duf()

    work = tempfile.mkdtemp(prefix="brimwarn-bench-")
    silent = brimcopy.copy_with_record(exe, "C99-00-00-00-00-00-00-00-00-00")
    flagged = brimcopy.copy_with_record(exe, "C00-00-00-00-00-00-00-00-00-00")
    if brimcopy.root_percent() >= 99:
        print("note: / is 99 % full or more, so the silent run is a flagged one", file=sys.stderr)
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
    env.pop("NO_COLOR", None)

    commands = {
        "BRIMWARN silent check": ([os.path.join(silent, "BRIMWARN.EXE")], silent),
        "BRIMWARN flagged, no tty": ([os.path.join(flagged, "BRIMWARN.EXE")], flagged),
        "BRIMWARN /?": ([os.path.join(silent, "BRIMWARN.EXE"), "/?"], silent),
        "df -P /": (["df", "-P", "/"], work),
        "df -P (all)": (["df", "-P"], work),
    }
    if have_duf:
        commands["duf /"] = ([shutil.which("duf"), "/"], work)

    times = {name: [] for name in commands}
    prompt_times = []
    for _ in range(runs):
        for name, (argv, cwd) in commands.items():
            times[name].append(timed_run(argv, cwd))
    # The runs in a pseudo-terminal on their own: the child that a key ends goes on for a moment after it, and
    # would slow the run taken just after it.
    for _ in range(runs):
        elapsed, _ = pty_run_to_prompt([os.path.join(flagged, "BRIMWARN.EXE")], flagged, env)
        if elapsed is not None:
            prompt_times.append(elapsed)

    print(f"{'command':28} {'median ms':>10} {'instructions':>14} {'peak KiB':>9}")
    for name, (argv, cwd) in commands.items():
        instr = callgrind(argv, cwd)
        peak = max((peak_memory(argv, cwd) or 0) for _ in range(3))
        print(f"{name:28} {statistics.median(times[name]) * 1000:10.2f} "
              f"{instr if instr is not None else '-':>14} {peak or '-':>9}")
    if prompt_times:
        print(f"{'BRIMWARN flagged to prompt':28} {statistics.median(prompt_times) * 1000:10.2f} "
              f"{'-':>14} {'-':>9}")
    else:
        print("BRIMWARN flagged to prompt: the prompt never appeared")

    _, report_bytes = pty_run_to_prompt([os.path.join(flagged, "BRIMWARN.EXE")], flagged, env)
    print(f"bytes to the terminal, flagged report up to the prompt: {report_bytes}")
    print(f"bytes to the terminal, one menu step (Down) in /U: {menu_step_bytes(silent, env)}")
    print(f"CPU seconds while waiting 10 s for a key: {idle_cpu(silent, env):.3f}")
    for folder in (work, silent, flagged):
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
