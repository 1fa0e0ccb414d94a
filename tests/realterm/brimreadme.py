"""What the README shows, as the real-terminal tests run it: its login lines."""
import os

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def login_lines():
    """The README's login lines, in order: for ~/.profile (and /etc/profile.d), then the one that runs once per tmux
    session. Each guards on an interactive shell."""
    with open(README) as f:
        lines = [line.strip() for line in f if line.lstrip().startswith("case $- in")]
    if len(lines) != 2:
        raise AssertionError(f"the README shows {len(lines)} login lines, not two")
    return lines
