"""The processes a real-terminal test starts or looks for: a server stopped by its PID, and the program found in the
process tree under a terminal's shell."""
import signal
import subprocess


def stop(process, timeout=30):
    """Stops a server the test started: SIGTERM, then SIGKILL if it has not ended within timeout seconds."""
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def program_under(root):
    """The process id of the BRIMWARN.EXE anywhere below process root (a shell, a terminal), or None."""
    waiting = [str(root)]
    while waiting:
        parent = waiting.pop()
        for line in subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", parent], capture_output=True,
                                   text=True).stdout.splitlines():
            pid, name = line.split(None, 1)
            if name.strip() == "BRIMWARN.EXE":
                return int(pid)
            waiting.append(pid)
    return None
