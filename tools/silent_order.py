#!/usr/bin/env python3
"""Writes the link order of the silent run: the code sections that a check run which shows nothing executes, as a
linker script fragment that places them together ahead of the rest of .text (app/silent-run.ld). A run touches a
page of code per 64 KiB window that it enters (the kernel maps file pages around a fault); gathered, the silent
run's code is a few windows instead of one in every part of the program.

Usage: tools/silent_order.py BUILD_DIR [OUTPUT]
It runs BUILD_DIR/BRIMWARN.EXE (a copy, in a folder of its own, with the shipped list: C: only) under gdb, one
instruction at a time (about ten seconds a run), as a login runs it with the README's line (--again-after=8h) and
without arguments, and as root once more with pinned letters (one on a loop-mounted volume), finds each executed
instruction's input section in the link map that the build writes beside the program (BRIMWARN.map), and writes one
line per section: those of the runs of C: alone first, in address order, then those that only the pinned run
executes, so that C: alone stays in as few windows as before. Sections named there that a later change renamed or
removed match nothing and cost nothing; run it again after changes to the start-up path."""
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile

HEADER = """/* The code a silent check run executes, placed together ahead of the rest of .text, so that its start touches
 * few pages. Made by tools/silent_order.py from a run of the program; run it again after changes to the start-up
 * path (a section named here that no longer exists matches nothing). */
SECTIONS
{
  .text.silent :
  {
"""
FOOTER = """  }
}
INSERT BEFORE .text;
"""


def input_sections(map_path):
    """The input sections of the output section .text, as (address, size, name, file), in address order."""
    lines = open(map_path, encoding="utf-8", errors="replace").read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("Linker script and memory map"))
    one_line = re.compile(r"^ (\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
    name_only = re.compile(r"^ (\.\S+)\s*$")
    placed = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
    found, output, pending = [], None, None
    for line in lines[start:]:
        if re.match(r"^\.\S+", line):
            output, pending = line.split()[0], None
            continue
        m = one_line.match(line)
        if m:
            found.append((int(m.group(2), 16), int(m.group(3), 16), m.group(1), m.group(4), output))
            pending = None
            continue
        m = name_only.match(line)
        if m:
            pending = m.group(1)
            continue
        m = placed.match(line)
        if m and pending:
            found.append((int(m.group(1), 16), int(m.group(2), 16), pending, m.group(3), output))
            pending = None
    return sorted(s[:4] for s in found if s[1] > 0 and s[4] in (".text", ".text.silent"))


# Steps the program one instruction at a time under gdb and notes every address, so that the code is the one this
# processor runs (the C library picks its string routines by the processor's features).
TRACER = """
import gdb
gdb.execute("set pagination off")
gdb.execute("starti")
seen = set()
try:
    while True:
        seen.add(int(gdb.parse_and_eval("$pc")))
        gdb.execute("stepi", to_string=True)
except gdb.error:
    pass
with open(%r, "w") as out:
    out.write("\\n".join("%%x" %% pc for pc in sorted(seen)))
"""


# The silent runs whose code is placed together: the README's login line and the program without arguments, with
# the shipped list (C: alone); and, as root, a list of pinned letters: D: pinned to a loop-mounted volume of its
# own (in a mount namespace of the run's own), E: to a kernel view and F: to a point where nothing is.
SILENT_RUNS = (["--again-after=8h"], [])
PINNED_RECORD = "C95D95E95F95-00-00-00-00-00-00"

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "realterm"))


def traced(folder, command, out):
    """Runs command (the program's, from folder) under the stepping tracer; every address it executed."""
    with open(os.path.join(folder, "trace.py"), "w") as tracer:
        tracer.write(TRACER % out)
    env = {k: v for k, v in os.environ.items() if k not in ("TERM", "XDG_RUNTIME_DIR")}
    subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    with open(out) as dump:
        return {int(line, 16) for line in dump if line.strip()}


def gdb(arguments):
    return ["gdb", "-q", "-batch", "-x", "trace.py", "--args", "./BRIMWARN.EXE", *arguments]


def executed_addresses(program, arguments):
    """Every instruction address that a silent run of program with these arguments executes."""
    folder = tempfile.mkdtemp(prefix="brim-order-")
    try:
        shutil.copy2(program, os.path.join(folder, "BRIMWARN.EXE"))
        return traced(folder, gdb(arguments), os.path.join(folder, "addresses"))
    finally:
        shutil.rmtree(folder)


def pinned_addresses(program):
    """The same for the pinned list, as root where a loop device can be had; nothing elsewhere."""
    if os.geteuid() != 0 or not shutil.which("losetup") or not shutil.which("mkfs.ext4"):
        return set()
    import brimcopy
    folder = tempfile.mkdtemp(prefix="brim-order-")
    loop = None
    try:
        copy = os.path.join(folder, "BRIMWARN.EXE")
        shutil.copy2(program, copy)
        brimcopy.write_record(copy, PINNED_RECORD)
        volume = os.path.join(folder, "volume")
        os.mkdir(volume)
        brimcopy.write_pins(copy, [("D", volume), ("E", "/proc"), ("F", os.path.join(folder, "nothing"))])
        image = os.path.join(folder, "image")
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True, stdout=subprocess.DEVNULL)
        loop = subprocess.run(["losetup", "--find", "--show", image], check=True, capture_output=True,
                              text=True).stdout.strip()
        script = 'mount "$1" "$2" && shift 2 && exec "$@"'
        return traced(folder, ["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", loop, volume,
                               *gdb([])], os.path.join(folder, "addresses"))
    finally:
        if loop:
            subprocess.run(["losetup", "-d", loop], check=False)
        shutil.rmtree(folder)


def pattern(name, source):
    """The linker script pattern of one input section: a function section by its own name, which is unique; a
    section of an object without function sections (the C library's) by its archive member. A string routine of the
    C library comes in one object per processor feature (memmove-avx2-unaligned-erms.o, memmove-evex-...): all of
    them are named, so that the order serves every processor."""
    member = re.match(r"(?:.*/)?([^/(]+)\(([^)]+)\)$", source)
    variant = re.match(r"^([a-z0-9_]+)-(sse2|ssse3|sse4|avx|evex)", member.group(2)) if member else None
    if variant and member.group(1) == "libc.a":
        return "*libc.a:%s-*.o(.text*)" % variant.group(1)
    if member and not name.startswith(".text."):
        return "*%s:%s(%s)" % (member.group(1), member.group(2), name)
    if member is None and name == ".text":
        return "*%s(%s)" % (os.path.basename(source), name)
    return "*(%s)" % name


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = sys.argv[1]
    output = sys.argv[2] if len(sys.argv) == 3 else os.path.join(os.path.dirname(__file__), "..", "app",
                                                                  "silent-run.ld")
    sections = input_sections(os.path.join(build, "BRIMWARN.map"))
    starts = [s[0] for s in sections]

    def sections_of(addresses):
        found = set()
        for address in addresses:
            k = bisect.bisect_right(starts, address) - 1
            if k >= 0 and address < sections[k][0] + sections[k][1]:
                found.add(k)
        return found

    program = os.path.join(build, "BRIMWARN.EXE")
    alone = set()
    for arguments in SILENT_RUNS:
        alone |= sections_of(executed_addresses(program, arguments))
    pinned = sections_of(pinned_addresses(program)) - alone
    used = alone | pinned
    lines, seen = [], set()
    for k in sorted(alone) + sorted(pinned):
        line = pattern(sections[k][2], sections[k][3])
        if line not in seen:
            seen.add(line)
            lines.append(line)
    with open(output, "w") as script:
        script.write(HEADER + "".join("    %s\n" % line for line in lines) + FOOTER)
    print("%d sections, %d bytes of code, written to %s" % (len(lines), sum(sections[k][1] for k in used), output))


if __name__ == "__main__":
    main()
