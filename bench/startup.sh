#!/usr/bin/env bash
# Whole-process cost of the check runs, as medians of paired per-round ratios of interleaved runs (spawn_bench),
# each comparison made three times: the silent C:-only run against the floor (bench/floor.c) for the build tree's
# program and for the stripped one that cmake --install makes; the silent run with --again-after, and one whose
# warning was seen already (the state read, nothing shown), against it; the same in a pseudo-terminal, and monochrome
# against colour; the bytes of the report's first screen and of Exit to DOS (bench/screen_bytes.py). As root, in a
# private mount namespace (unshare -m) whose mounts all go with it: ten loop-mounted, pinned volumes watched,
# against the floor and df -P, with the mount table at this namespace's size and at 2,000 and 20,000 extra tmpfs
# mounts (each table in a namespace of its own, so that the runs on them can be interleaved); a C:-only run on
# those tables; /N of the ten at 20,000 lines against the same at this namespace's size; and a run after the first
# behind a hung FUSE volume (tests/volumes/hangfs) against a normal run. The lock folder is a tmpfs of the
# namespace's own, and the loop devices, images and servers are removed on every way out. Where valgrind is
# installed, the instructions of the silent run are counted too. The programs other than the build tree's rows
# are the stripped install, as users run it.
#
# What a login sees is a quiet machine's figure: on a busy one every process waits as long, which hides the
# program's own cost. So each comparison first waits (up to BRIM_BENCH_WAIT seconds, default 120) for the one-minute
# load average to fall below BRIM_BENCH_QUIET (default 2.0), prints the load beside its figures, and does not report
# the ratios of a comparison that began above that load. The page faults (perf stat) and system calls (perf's
# count of the kernel's entries, else strace -f -c) of one run of each program are counted too, in units that noise
# does not move.
#
# Usage: bench/startup.sh [BUILD_DIR] [ROUNDS]    (default: build, 400; the runs on 20,000 lines take a tenth)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-400}
few=$((rounds / 10 > 20 ? rounds / 10 : 20))
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/common.sh
source "$here/common.sh"

quiet=${BRIM_BENCH_QUIET:-2.0}
wait_for=${BRIM_BENCH_WAIT:-120}
load() { cut -d' ' -f1 /proc/loadavg; }
above() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a > b)}'; }
# Waits until the machine is quiet, or gives up after $wait_for seconds.
settle() {
  local waited=0
  while above "$(load)" "$quiet" && ((waited < wait_for)); do sleep 5; waited=$((waited + 5)); done
}
# One interleaved comparison (spawn_bench's arguments), with the load before and after; its ratios are withheld
# when it began above the quiet load.
compare() {
  settle
  local before after
  before=$(load)
  if above "$before" "$quiet"; then
    "$build/bench/spawn_bench" "$@" | sed "s/: median of paired ratios .*/: ratio not reported (load $before above $quiet)/"
  else
    "$build/bench/spawn_bench" "$@"
  fi
  after=$(load)
  echo "   load average $before -> $after (quiet below $quiet)"
}
# Three interleaved comparisons of the same programs.
bench() {
  for n in 1 2 3; do
    echo "-- run $n"
    compare "$@"
  done
}
# The page faults and system calls of one run of a program: NAME DIR [MNTNS=/proc/PID/ns/mnt] PROGRAM [ARGS...].
costs() {
  local name=$1 dir=$2 faults calls inside=()
  shift 2
  # Entering a mount namespace leaves the folder: nsenter goes back to it there.
  if [[ $1 == MNTNS=* ]]; then inside=(nsenter --mount="${1#MNTNS=}" --wd="$dir"); shift; fi
  faults=$(cd "$dir" && "${inside[@]}" perf stat -x, -r 50 -e page-faults "$@" </dev/null 2>&1 >/dev/null |
    awk -F, '/page-faults/ {print $1}') || true
  # Every system call the kernel enters, those that strace does not name too (strace 6.1 leaves listmount and
  # statmount out of its count); strace's count where the kernel's trace point cannot be read.
  calls=$(cd "$dir" && "${inside[@]}" perf stat -x, -e raw_syscalls:sys_enter "$@" </dev/null 2>&1 >/dev/null |
    awk -F, '/sys_enter/ && $1 ~ /^[0-9]+$/ {print $1}') || true
  [[ -n "$calls" ]] || calls=$(cd "$dir" && "${inside[@]}" strace -f -c -o /dev/stdout "$@" </dev/null 2>/dev/null |
    awk '$NF == "total" {print $4}') || true
  printf '%-22s %6s page faults %6s system calls\n' "$name" "${faults:-?}" "${calls:-?}"
}
# A copy of program $1 in a new folder $2 of the work folder, with record $3.
copy() {
  mkdir -p "$work/$2"
  cp "$1" "$work/$2/BRIMWARN.EXE"
  record "$work/$2" "$3"
}

if [[ "${BRIM_BENCH_INSIDE:-}" != 1 ]]; then
  work=$(mktemp -d /tmp/brim-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  cmake --install "$build" --prefix "$work/inst" >/dev/null
  copy "$build/BRIMWARN.EXE" build "C95-00-00-00-00-00-00-00-00-00"
  copy "$work/inst/bin/BRIMWARN.EXE" stripped "C95-00-00-00-00-00-00-00-00-00"
  echo "== silent C:-only run against the floor: build tree, and stripped as installed (goals: at most 1.05 and 1.03)"
  bench "$rounds" "$work/build" build ./BRIMWARN.EXE -- stripped CWD="$work/stripped" ./BRIMWARN.EXE -- \
    floor "$build/bench/floor"
  echo "== this machine's table: the stripped silent run against df -P /"
  compare "$rounds" "$work/stripped" silent ./BRIMWARN.EXE -- "df-P-/" df -P /
  if command -v perf >/dev/null && command -v strace >/dev/null; then
    echo "== page faults and system calls of one run (goal: the stripped silent run at most the floor's faults + 4)"
    costs build "$work/build" ./BRIMWARN.EXE
    costs stripped "$work/stripped" ./BRIMWARN.EXE
    costs floor "$work/stripped" "$build/bench/floor"
  fi
  echo "== --again-after: the silent run with it, and a warning seen already (its state read, nothing shown), against the silent run"
  copy "$work/inst/bin/BRIMWARN.EXE" seen "C10-00-00-00-00-00-00-00-00-00"
  seen_home="$work/seen-home"
  mkdir -p -m 700 "$seen_home" "$seen_home/.local" "$seen_home/.local/state" "$seen_home/.local/state/brimwarn"
  percent=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import brimcopy; print(brimcopy.root_percent())' "$tests")
  printf 'BRIMWARN warned 1\nC %s %s /\n' "$percent" "$(date +%s)" >"$seen_home/.local/state/brimwarn/warned"
  if command -v perf >/dev/null && command -v strace >/dev/null; then
    costs silent "$work/stripped" ./BRIMWARN.EXE
    costs silent-again-after "$work/stripped" ./BRIMWARN.EXE --again-after=8h
    HOME="$seen_home" XDG_STATE_HOME= costs seen "$work/seen" ./BRIMWARN.EXE --again-after=8h
  fi
  compare "$rounds" "$work/stripped" again-after ./BRIMWARN.EXE --again-after=8h -- silent ./BRIMWARN.EXE
  compare "$rounds" "$work/seen" seen HOME="$seen_home" XDG_STATE_HOME= ./BRIMWARN.EXE --again-after=8h -- \
    silent CWD="$work/stripped" ./BRIMWARN.EXE
  echo "== in a pseudo-terminal (TERM=xterm-256color; terminfo is read only by a run that draws): silent run, floor in the same terminal"
  compare --pty "$rounds" "$work/stripped" silent TERM=xterm-256color NO_COLOR= ./BRIMWARN.EXE -- \
    floor TERM=xterm-256color NO_COLOR= "$build/bench/floor"
  echo "== monochrome against colour in a pseudo-terminal: NO_COLOR=1, and TERM=vt100, against xterm-256color"
  compare --pty "$rounds" "$work/stripped" mono TERM=xterm-256color NO_COLOR=1 ./BRIMWARN.EXE -- \
    colour TERM=xterm-256color NO_COLOR= ./BRIMWARN.EXE
  compare --pty "$rounds" "$work/stripped" vt100 TERM=vt100 NO_COLOR= ./BRIMWARN.EXE -- \
    colour TERM=xterm-256color NO_COLOR= ./BRIMWARN.EXE
  echo "== bytes to the terminal (80 x 25, xterm-256color), stripped"
  python3 "$here/screen_bytes.py" "$work/stripped"
  if command -v valgrind >/dev/null; then
    echo "== instructions of the silent run (callgrind, no terminal)"
    for setting in "build:build" "stripped:stripped"; do
      IFS=: read -r name folder <<<"$setting"
      count=$(cd "$work/$folder" && valgrind --tool=callgrind --callgrind-out-file=/dev/null ./BRIMWARN.EXE \
        </dev/null 2>&1 >/dev/null | awk '/Collected/ {print $4}')
      printf '%-14s %s instructions\n' "$name" "$count"
    done
  fi
  if [[ $(id -u) != 0 ]] || ! command -v unshare >/dev/null; then
    echo "skip the mount cases: they need root and unshare"
    exit 0
  fi
  BRIM_BENCH_INSIDE=1 BRIM_BENCH_WORK="$work" unshare -m --propagation private bash "$0" "$build" "$rounds"
  exit 0
fi

# Inside the private namespace: every mount here goes when the namespace does; the loop devices and images, the
# namespaces holding the large tables and the FUSE server are removed by the trap.
work=$BRIM_BENCH_WORK
loops=()
holders=()
servers=()
cleanup() {
  set +e
  # A killed server fails the requests it holds, so that the measuring child stuck on them ends too.
  for server in "${servers[@]}"; do kill -9 "$server" 2>/dev/null; wait "$server" 2>/dev/null; done
  umount -l "$work/hungfs" "$work/answerfs" 2>/dev/null
  for holder in "${holders[@]}"; do kill "$holder" 2>/dev/null || true; done
  for point in "$work"/vol*; do umount "$point" 2>/dev/null || true; done
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  umount -l /run 2>/dev/null || true
}
trap cleanup EXIT
# The measurement locks of these runs in a folder of their own.
mount -t tmpfs -o mode=0755,size=1m brim-bench-run /run
program="$work/stripped/BRIMWARN.EXE"

# Ten volumes with their mount points at depth 3 ($work/volN) and ten at depth 4 ($work/deep/volN), so that the
# pinned points are looked up at both depths.
points=()
deep=()
for n in $(seq 0 19); do
  image="$work/img$n"
  truncate -s 16M "$image"
  mkfs.ext4 -q -F "$image"
  if ((n < 10)); then point="$work/vol$n"; else point="$work/deep/vol$n"; fi
  mkdir -p "$point"
  loop=$(losetup --find --show "$image")
  loops+=("$loop")
  mount "$loop" "$point"
  if ((n < 10)); then points+=("$point"); else deep+=("$point"); fi
done
# The letters of mount points $@, in the order the program gives them.
letters_of() {
  (cd "$work/stripped" && ./BRIMWARN.EXE '/?') | awk -v want="$*" '
    BEGIN { n = split(want, p, " "); for (i = 1; i <= n; i++) wanted[p[i]] = 1 }
    ($2 in wanted) || ($3 in wanted) { printf "%s", substr($1, 1, 1) }'
}
# A copy named $1 watching the letters $2 at 95 %, each pinned to the point of the same place in $3...; with no
# points, the letters come from the table.
watching() {
  local name=$1 letters=$2 slots="" pinned=() i
  shift 2
  local at=("$@")
  for ((i = 0; i < ${#letters}; i++)); do
    slots+="${letters:i:1}95"
    ((${#at[@]})) && pinned+=("${letters:i:1}=${at[i]}")
  done
  copy "$program" "$name" "$slots"
  ((${#pinned[@]})) && pins "$work/$name" "${pinned[@]}"
  return 0
}
letters=$(letters_of "${points[@]}")
letters4=$(letters_of "${deep[@]}")
watching ten "$letters" "${points[@]}"
watching ten4 "$letters4" "${deep[@]}"
watching ten-table "$letters"
lines=$(wc -l </proc/self/mountinfo)
echo "== ten loop-mounted volumes ($letters at depth 3, $letters4 at depth 4), each pinned to its mount point"

# A namespace holding $1 extra tmpfs mounts, made beside this one's; its process id on standard output.
table_namespace() {
  local ready="$work/ready$1"
  unshare -m --propagation private bash -c '
    mkdir -p "$1"; mount -t tmpfs -o size=1M many "$1"
    for n in $(seq 1 "$2"); do mkdir "$1/$n"; mount -t tmpfs -o size=64k "t$n" "$1/$n"; done
    touch "$3"; exec sleep infinity' table "$work/many$1" "$1" "$ready" </dev/null >/dev/null 2>&1 &
  local holder=$!
  while [[ ! -e "$ready" ]]; do
    kill -0 "$holder" 2>/dev/null || { echo "the table of $1 mounts could not be made" >&2; exit 1; }
    sleep 0.2
  done
  echo "$holder"
}
holder=$(table_namespace 2000)
holders+=("$holder")
ns2k="/proc/$holder/ns/mnt"
holder=$(table_namespace 20000)
holders+=("$holder")
ns20k="/proc/$holder/ns/mnt"
lines2k=$(nsenter --mount="$ns2k" cat /proc/self/mountinfo | wc -l)
lines20k=$(nsenter --mount="$ns20k" cat /proc/self/mountinfo | wc -l)

echo "== silent run watching the ten pinned at depth 3 and at depth 4 against the floor, at $lines lines (goal: at"
echo "   most 1.10), and against df -P on the ten"
bench "$rounds" "$work/ten" "ten-$lines" ./BRIMWARN.EXE -- "ten4-$lines" CWD="$work/ten4" ./BRIMWARN.EXE -- \
  "df-P-ten" df -P "${points[@]}" -- floor "$build/bench/floor"
echo "== the same at $lines2k and $lines20k lines (goal: at most 1.10 at any size)"
bench "$few" "$work/ten" "ten-$lines2k" MNTNS="$ns2k" ./BRIMWARN.EXE -- "ten-$lines20k" MNTNS="$ns20k" ./BRIMWARN.EXE -- \
  "ten4-$lines20k" MNTNS="$ns20k" CWD="$work/ten4" ./BRIMWARN.EXE -- floor "$build/bench/floor"
echo "== the ten not pinned (their letters from the table) against the floor, at $lines, $lines2k and $lines20k lines"
bench "$few" "$work/ten-table" "table-$lines" ./BRIMWARN.EXE -- "table-$lines2k" MNTNS="$ns2k" ./BRIMWARN.EXE -- \
  "table-$lines20k" MNTNS="$ns20k" ./BRIMWARN.EXE -- floor "$build/bench/floor"
echo "== /N of the ten at $lines20k lines against the same at $lines lines (goal: at most 1.15), and at $lines2k"
bench "$few" "$work/ten" "N-$lines20k" MNTNS="$ns20k" ./BRIMWARN.EXE /N -- "N-$lines" ./BRIMWARN.EXE /N -- \
  "N-$lines2k" MNTNS="$ns2k" ./BRIMWARN.EXE /N
echo "== C:-only silent run at $lines2k and $lines20k lines (a table it never reads), against the floor"
bench "$few" "$work/stripped" "C-$lines2k" MNTNS="$ns2k" ./BRIMWARN.EXE -- "C-$lines20k" MNTNS="$ns20k" ./BRIMWARN.EXE -- \
  floor "$build/bench/floor"
# --set of the ten mount points, each run saving the file anew (a checked copy, synced and renamed).
set_words=()
for point in "${points[@]}"; do set_words+=("$point:90"); done
copy "$program" set "C95-00-00-00-00-00-00-00-00-00"
echo "== --set of the ten points against the floor (said: where its time goes is in the system calls below)"
bench "$few" "$work/set" set ./BRIMWARN.EXE --set "${set_words[@]}" -- floor "$build/bench/floor"
if command -v perf >/dev/null && command -v strace >/dev/null; then
  echo "== page faults and system calls of one run (goal: the ten pinned at most 60 system calls)"
  costs "ten-pinned-$lines" "$work/ten" ./BRIMWARN.EXE
  costs "ten4-pinned-$lines" "$work/ten4" ./BRIMWARN.EXE
  costs "ten-table-$lines" "$work/ten-table" ./BRIMWARN.EXE
  costs "ten-table-$lines20k" "$work/ten-table" MNTNS="$ns20k" ./BRIMWARN.EXE
  costs "ten-pinned-$lines20k" "$work/ten" MNTNS="$ns20k" ./BRIMWARN.EXE
  costs "set-ten" "$work/set" ./BRIMWARN.EXE --set "${set_words[@]}"
  (cd "$work/set" && strace -c -o /dev/stdout ./BRIMWARN.EXE --set "${set_words[@]}" </dev/null 2>/dev/null |
    sort -k2 -n -r | head -6 | sed 's/^/   /')
fi
echo "== bytes to the terminal for a ten-drive report (goal: the first screen at most 2,000 bytes)"
python3 "$here/screen_bytes.py" "$work/ten"
for holder in "${holders[@]}"; do kill "$holder" 2>/dev/null || true; done
holders=()

# A FUSE volume served by hangfs in mode $1 at $work/$2; its letter on standard output.
fuse_volume() {
  mkdir -p "$work/$2"
  "$build/hangfs" "$1" "$work/$2" </dev/null >/dev/null 2>&1 &
  servers+=($!)
  until grep -q " $work/$2 " /proc/self/mountinfo; do sleep 0.05; done
}
letter_of() {
  (cd "$work/$2" && ./BRIMWARN.EXE '/?') | awk -v point="$work/$1" '$2 == point || $3 == point {print substr($1, 1, 1)}'
}
if [[ -x "$build/hangfs" && -e /dev/fuse ]]; then
  fuse_volume answer answerfs
  fuse_volume never hungfs
  # The letters are looked up by a copy of its own, whose measuring child stays stuck on the hung volume (holding
  # its lock, as the first run behind it does) and keeps its file open.
  copy "$program" lookup "C95-00-00-00-00-00-00-00-00-00"
  start=$EPOCHREALTIME
  hung=$(letter_of hungfs lookup)
  answering=$(letter_of answerfs lookup)
  echo "== the first run behind a hung volume ($hung:), /?, took $(awk "BEGIN {print $EPOCHREALTIME - $start}") s"
  copy "$program" behind "C95${hung}95"
  # The same letter pinned, as a save from setup leaves it: its run asks the point itself, without the table.
  copy "$program" behind-pinned "C95${hung}95"
  pins "$work/behind-pinned" "$hung=$work/hungfs"
  copy "$program" answering "C95${answering}95"
  # Inside the second look's window (2 to 4 s after the first run began: a lock held between one and two answer
  # times is looked at again) a run waits for that look; past it, the lock says "not answering" at first sight.
  while awk "BEGIN {exit !($EPOCHREALTIME - $start < 2.5)}"; do sleep 0.05; done
  for kind in behind behind-pinned; do
    began=$EPOCHREALTIME
    (cd "$work/$kind" && ./BRIMWARN.EXE /N >/dev/null) || true
    echo "   a run ($kind) $(awk "BEGIN {printf \"%.2f\", $began - $start}") s after the first began, inside the second look's window, took $(awk "BEGIN {printf \"%.3f\", $EPOCHREALTIME - $began}") s"
  done
  sleep 4.5
  echo "== a run after the first behind the hung volume, past the second look's window, from the table and pinned,"
  echo "   against a normal run: C: alone (goal: at most 1.2), and C: with an answering FUSE volume ($answering:)"
  bench "$rounds" "$work/behind" after-hung ./BRIMWARN.EXE -- after-hung-pinned CWD="$work/behind-pinned" \
    ./BRIMWARN.EXE -- answering CWD="$work/answering" ./BRIMWARN.EXE -- C-alone CWD="$work/stripped" ./BRIMWARN.EXE
else
  echo "skip the hung volume: hangfs was not built or there is no /dev/fuse"
fi
