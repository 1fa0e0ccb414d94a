"""Driving a program in a real terminal through tmux, for the real-terminal tests.

Each session runs on its own tmux server (-L with a unique socket name) with no user configuration and no
status line, in a window of a fixed size (80 x 25 unless asked otherwise). After the program ends its exit
status goes to a file and the pane stays open without a word from tmux, so that what the program left on
screen can still be read exactly.

    with TmuxSession(["./BRIMWARN.EXE", "/S"], env={"TERM": "xterm-256color"}) as t:
        t.wait_for("press any key")
        t.send_keys("Enter")
        t.wait_exit()
        print(t.capture())
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import uuid


def tmux_available():
    return shutil.which("tmux") is not None


class TmuxError(AssertionError):
    pass


class TmuxSession:
    def __init__(self, command, env=None, width=80, height=25, cwd=None, keep_environment=True):
        """command: a list of arguments (or a shell command string); env: variables set for it (a value of
        None unsets the variable)."""
        self.socket = "brimterm-%d-%s" % (os.getpid(), uuid.uuid4().hex[:8])
        self.width = width
        self.height = height
        self._config = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        self._config.write("set -g status off\nset -g history-limit 0\nset -g escape-time 0\n")
        self._config.close()
        self._status = self._config.name + ".status"
        shell_command = command if isinstance(command, str) else " ".join(shlex.quote(a) for a in command)
        assignments = []
        unsets = []
        for name, value in (env or {}).items():
            if value is None:
                unsets.append("-u " + shlex.quote(name))
            else:
                assignments.append("%s=%s" % (name, shlex.quote(value)))
        prefix = "env " + ("" if keep_environment else "-i ") + " ".join(unsets + assignments)
        program = prefix + " " + shell_command
        # The shell that waits for the program outlives a Ctrl-C meant for the program (a trap, not an
        # ignore, so that the program gets the default disposition).
        wrapper = "trap : INT; %s; echo $? > %s.tmp; mv %s.tmp %s; exec sleep 100000" % (
            program, shlex.quote(self._status), shlex.quote(self._status), shlex.quote(self._status))
        self._tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-s", "main",
                   *(["-c", cwd] if cwd else []), "sh -c " + shlex.quote(wrapper))

    # -- plumbing --------------------------------------------------------------------------------------
    def _tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", self._config.name, *args],
                                capture_output=True, text=True, errors="replace")
        if check and result.returncode != 0:
            raise TmuxError("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()

    def kill(self):
        self._tmux("kill-server", check=False)
        for path in (self._config.name, self._status, self._status + ".tmp"):
            try:
                os.unlink(path)
            except OSError:
                pass

    # -- input -----------------------------------------------------------------------------------------
    def send_keys(self, *keys):
        """tmux key names ("Enter", "Up", "Escape", "C-c", "F1") or plain text, as send-keys takes them."""
        self._tmux("send-keys", "-t", "main", *keys)

    def send_text(self, text):
        self._tmux("send-keys", "-t", "main", "-l", text)

    def new_window(self, command, cwd=None):
        """Opens a window of the session running command (a shell command string) in cwd (else the tmux server's
        folder) and makes it the current one: input, capture and the rest act on it from then on."""
        self._tmux("new-window", "-t", "main", *(["-c", cwd] if cwd else []), command)

    def select_window(self, index):
        """Makes window index (0 is the session's first) the current one."""
        self._tmux("select-window", "-t", "main:%d" % index)

    def program_pid(self):
        """The program's process id: the child of the pane's shell."""
        shell = self._tmux("display-message", "-p", "-t", "main", "#{pane_pid}").strip()
        children = subprocess.run(["ps", "-o", "pid=", "--ppid", shell], capture_output=True, text=True).stdout.split()
        return int(children[0]) if children else None

    def signal(self, name):
        """Sends a signal (e.g. "TERM") to the program in the pane."""
        pid = self.program_pid()
        if pid is None:
            raise TmuxError("the program is not running")
        subprocess.run(["kill", "-" + name, str(pid)], check=True)

    def resize(self, width, height):
        self._tmux("resize-window", "-t", "main", "-x", str(width), "-y", str(height))
        self.width, self.height = width, height

    # -- output ----------------------------------------------------------------------------------------
    def capture(self, escapes=False):
        """The visible screen, one line per row (trailing blanks trimmed by tmux); with escapes, with the
        SGR sequences that tmux writes for each change of style."""
        args = ["capture-pane", "-p", "-t", "main"]
        if escapes:
            args.append("-e")
        text = self._tmux(*args)
        lines = text.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        return lines

    def cells(self):
        """The screen as rows of (character, style), style a dict read from capture-pane -e."""
        return parse_styled(self.capture(escapes=True))

    def cursor(self):
        """(row, column, visible), from 1."""
        out = self._tmux("display-message", "-p", "-t", "main", "#{cursor_y} #{cursor_x} #{cursor_flag}").split()
        return int(out[0]) + 1, int(out[1]) + 1, out[2] == "1"

    def dead(self):
        """True once the program has ended."""
        return os.path.exists(self._status)

    def exit_status(self):
        """The program's exit status (128 + n for a signal n), or None while it runs."""
        try:
            with open(self._status) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    # -- waiting ---------------------------------------------------------------------------------------
    def wait_until(self, predicate, timeout=5.0, what="condition"):
        deadline = time.monotonic() + timeout
        while True:
            if predicate():
                return
            if time.monotonic() > deadline:
                raise TmuxError("timed out waiting for %s; screen:\n%s" % (what, "\n".join(self.capture())))
            time.sleep(0.05)

    def wait_for(self, text, timeout=5.0):
        self.wait_until(lambda: any(text in line for line in self.capture()), timeout, repr(text))

    def enter_flag_value(self, letter, digits, timeout=5.0):
        """In setup's Add a Drive or Change a Value dialog at its drive-letter prompt: chooses letter, confirms it,
        types the two digits of the flag value and waits for the value's confirmation, which the caller answers."""
        self.send_keys(letter)
        self.wait_for("ARE YOU SURE?  Y/N", timeout)
        self.send_keys("y")
        self.wait_for("Enter  Flag  Value", timeout)
        self.send_keys(digits[0], digits[1])
        self.wait_until(lambda: "ARE YOU SURE?  Y/N" in "\n".join(self.capture()), timeout, "the value's confirmation")

    def wait_exit(self, timeout=5.0):
        self.wait_until(self.dead, timeout, "the program to end")
        return self.exit_status()


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")
_OTHER_ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-ln-z]")


def _apply_sgr(style, params):
    numbers = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(numbers):
        n = numbers[i]
        if n == 0:
            style.clear()
        elif n in (1, 2, 4, 5, 7, 8):
            style[{1: "bold", 2: "dim", 4: "underline", 5: "blink", 7: "reverse", 8: "hidden"}[n]] = True
        elif n == 22:
            style.pop("bold", None)
            style.pop("dim", None)
        elif n in (24, 25, 27, 28):
            style.pop({24: "underline", 25: "blink", 27: "reverse", 28: "hidden"}[n], None)
        elif 30 <= n <= 37:
            style["fg"] = n - 30
        elif 90 <= n <= 97:
            style["fg"] = n - 90 + 8
        elif n == 39:
            style.pop("fg", None)
        elif 40 <= n <= 47:
            style["bg"] = n - 40
        elif 100 <= n <= 107:
            style["bg"] = n - 100 + 8
        elif n == 49:
            style.pop("bg", None)
        elif n in (38, 48) and i + 1 < len(numbers):
            key = "fg" if n == 38 else "bg"
            if numbers[i + 1] == 2 and i + 4 < len(numbers):
                style[key] = tuple(numbers[i + 2:i + 5])
                i += 4
            elif numbers[i + 1] == 5 and i + 2 < len(numbers):
                style[key] = ("256", numbers[i + 2])
                i += 2
            i += 1
        i += 1


def parse_styled(lines):
    """capture-pane -e lines as rows of (character, style dict). tmux carries the style from one line to the
    next, so the lines are read as one stream."""
    style = {}
    return [_parse_line(line, style) for line in lines]


def _parse_line(line, style):
    cells = []
    i = 0
    while i < len(line):
        if line[i] == "\x1b":
            m = _SGR.match(line, i)
            if m:
                _apply_sgr(style, m.group(1))
                i = m.end()
                continue
            m = _OTHER_ESCAPE.match(line, i)
            i = m.end() if m else i + 1
            continue
        cells.append((line[i], dict(style)))
        i += 1
    return cells
