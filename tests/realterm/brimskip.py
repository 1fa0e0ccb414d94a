"""How a test of the real program that cannot run here says so: one line naming the reason, then the status that
ctest counts as skipped (SKIP_RETURN_CODE in tests/CMakeLists.txt), never a pass. A part of a test that cannot run
while the rest does prints `skip <what>: <reason>` and goes on instead."""
import sys

SKIPPED = 77


def skip(reason):
    """Ends the whole test as skipped; cleanups of the enclosing try blocks still run."""
    print("skip: " + reason, flush=True)
    sys.exit(SKIPPED)
