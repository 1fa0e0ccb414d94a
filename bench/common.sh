# What the start-up benchmarks share (sourced by startup.sh and pinned_syscalls.sh): the descriptors their runs get,
# and a copy's record and pins written through the tests' writer (one place for their offsets and layout).

# The runs get the standard descriptors alone, as from a login's shell: one that a harness left open would show in
# their system calls (a descriptor's hole that a second close_range steps over).
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  if ((fd > 2 && fd < 255)); then eval "exec $fd>&-"; fi
done
tests="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../tests/realterm"

# Puts $2 as the record into the copy in folder $1.
record() {
  python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import brimcopy; brimcopy.write_record(*sys.argv[2:])' \
    "$tests" "$1/BRIMWARN.EXE" "$2"
}
# Pins letters to mount points (LETTER=POINT ...) in the copy in folder $1, as a save from setup writes them.
pins() {
  python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import brimcopy
brimcopy.write_pins(sys.argv[2], sorted(tuple(p.split("=", 1)) for p in sys.argv[3:]))' "$tests" "$1/BRIMWARN.EXE" "${@:2}"
}
