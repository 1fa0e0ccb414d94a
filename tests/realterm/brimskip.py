"""How a test of the real program that cannot run here says so: one line naming the reason, then the status that
ctest counts as skipped (SKIP_RETURN_CODE in tests/CMakeLists.txt), never a pass. A part of a test that cannot run
while the rest can says so with partial() and the rest goes on; the test then ends with status() as skipped, even
when everything that ran passed, so that ctest never counts a test as passed that left a check out."""
import sys

SKIPPED = 77


def skip(reason):
    """Ends the whole test as skipped; cleanups of the enclosing try blocks still run."""
    print("skip: " + reason, flush=True)
    sys.exit(SKIPPED)


_left_out = []


def partial(what, reason):
    """One check of the test cannot run here: says which and why; the others go on."""
    print("skip %s: %s" % (what, reason), flush=True)
    _left_out.append(what)


def status(code):
    """The test's exit status from its main's: skipped when it passed but left a check out."""
    if code in (0, None) and _left_out:
        print("skipped as a whole, as these checks could not run: " + "; ".join(_left_out), flush=True)
        return SKIPPED
    return code
