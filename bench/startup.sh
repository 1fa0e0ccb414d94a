#!/usr/bin/env bash
# Whole-process cost of a silent check run against the floor (bench/floor.c) and df, as medians of paired
# per-round ratios, in these settings: this machine's table without a terminal; in a pseudo-terminal against the
# floor in the same terminal (terminfo is read only by a run that draws); a monochrome terminal against the same
# run in colour, without a terminal and in one; ten watched loop-mounted volumes against df -P on the same ten; a
# C:-only silent run with 2,000 extra tmpfs mounts in the table (which it never reads) against the floor and
# df -P /. The mounts are made in a private mount namespace (unshare -m) and removed, with their images, on every
# way out. Needs root for the mount cases. Where valgrind is installed, the instructions of the silent run in
# colour and in monochrome are counted too.
#
# Usage: bench/startup.sh [BUILD_DIR] [ROUNDS]    (default: build, 400)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-400}
here=$(cd "$(dirname "$0")" && pwd)
# Puts $1 as the record into the copy under test, through the tests' record writer (one place for its offset).
record() {
  python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import brimcopy; brimcopy.write_record(*sys.argv[2:])' \
    "$here/../tests/realterm" "$work/BRIMWARN.EXE" "$1"
}

if [[ "${BRIM_BENCH_INSIDE:-}" != 1 ]]; then
  work=$(mktemp -d /tmp/brim-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  cp "$build/BRIMWARN.EXE" "$work/"
  record "C95-00-00-00-00-00-00-00-00-00"
  echo "== this machine's table: silent run, floor, df -P /"
  "$build/bench/spawn_bench" "$rounds" "$work" silent ./BRIMWARN.EXE -- floor "$build/bench/floor" -- \
    "df-P-/" df -P /
  echo "== in a pseudo-terminal (TERM=xterm-256color; terminfo is read only by a run that draws): silent run, floor in the same terminal"
  "$build/bench/spawn_bench" --pty "$rounds" "$work" silent TERM=xterm-256color NO_COLOR= ./BRIMWARN.EXE -- \
    floor TERM=xterm-256color NO_COLOR= "$build/bench/floor"
  echo "== monochrome (NO_COLOR=1) against colour, no terminal"
  "$build/bench/spawn_bench" "$rounds" "$work" mono TERM=xterm-256color NO_COLOR=1 ./BRIMWARN.EXE -- \
    colour TERM=xterm-256color NO_COLOR= ./BRIMWARN.EXE
  echo "== monochrome against colour in a pseudo-terminal: NO_COLOR=1, and TERM=vt100, against xterm-256color"
  "$build/bench/spawn_bench" --pty "$rounds" "$work" mono TERM=xterm-256color NO_COLOR=1 ./BRIMWARN.EXE -- \
    colour TERM=xterm-256color NO_COLOR= ./BRIMWARN.EXE
  "$build/bench/spawn_bench" --pty "$rounds" "$work" vt100 TERM=vt100 NO_COLOR= ./BRIMWARN.EXE -- \
    colour TERM=xterm-256color NO_COLOR= ./BRIMWARN.EXE
  if command -v valgrind >/dev/null; then
    echo "== instructions of the silent run (callgrind, no terminal)"
    for setting in "colour:xterm-256color:" "mono-NO_COLOR:xterm-256color:1" "mono-vt100:vt100:"; do
      IFS=: read -r name term nocolor <<<"$setting"
      count=$(cd "$work" && env TERM="$term" NO_COLOR="$nocolor" valgrind --tool=callgrind \
        --callgrind-out-file=/dev/null ./BRIMWARN.EXE </dev/null 2>&1 >/dev/null | awk '/Collected/ {print $4}')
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

# Inside the private namespace: every mount here goes when the namespace does; the loop devices and images are
# removed by the trap.
work=$BRIM_BENCH_WORK
loops=()
cleanup() {
  for point in "$work"/vol*; do umount "$point" 2>/dev/null || true; done
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  umount -R "$work/many" 2>/dev/null || true
}
trap cleanup EXIT

points=()
for n in $(seq 0 9); do
  image="$work/img$n"
  truncate -s 16M "$image"
  mkfs.ext4 -q -F "$image"
  mkdir -p "$work/vol$n"
  loop=$(losetup --find --show "$image")
  loops+=("$loop")
  mount "$loop" "$work/vol$n"
  points+=("$work/vol$n")
done
# The ten letters, in the order the program gives them.
letters=$(cd "$work" && ./BRIMWARN.EXE '/?' | awk -v base="$work/vol" 'index($2, base) == 1 || index($3, base) == 1 {print substr($1, 1, 1)}' | tr -d '\n')
slots=""
for ((i = 0; i < ${#letters}; i++)); do slots+="${letters:i:1}95"; done
record "$slots"
echo "== ten loop-mounted volumes ($letters) watched: silent run, df -P on the ten"
"$build/bench/spawn_bench" "$rounds" "$work" silent ./BRIMWARN.EXE -- "df-P-ten" df -P "${points[@]}"
cleanup
loops=()

record "C95-00-00-00-00-00-00-00-00-00"
mkdir -p "$work/many"
mount -t tmpfs -o size=1M many "$work/many"
for n in $(seq 1 2000); do
  mkdir "$work/many/$n"
  mount -t tmpfs -o size=64k "t$n" "$work/many/$n"
done
echo "== C:-only silent run with 2,000 extra mounts ($(wc -l </proc/self/mountinfo) in the table), against the floor (goal: at most 1.25)"
"$build/bench/spawn_bench" "$rounds" "$work" silent ./BRIMWARN.EXE -- floor "$build/bench/floor" -- \
  "df-P-/" df -P /
