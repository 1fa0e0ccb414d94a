#!/usr/bin/env bash
# The system calls of the silent check run that watches ten pinned volumes at depth 4 (goal: at most 60), counted
# with strace -f -c: as it runs (each point resolved from the kernel's cache in one look), with openat2 failing as
# a kernel or a sandbox without it makes it fail (strace's fault injection: ENOSYS), so that the walk, shared by
# the points, is counted too. (A mounted point and the folders above it stay in the kernel's cache whatever is
# dropped, so the look answers from it whenever the point is mounted.) As root, in a private mount
# namespace (unshare -m) whose mounts all go with it; the loop devices and images are removed on every way out.
#
# Usage: bench/pinned_syscalls.sh [BUILD_DIR]    (default: build)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/common.sh
source "$here/common.sh"

if [[ "${BRIM_BENCH_INSIDE:-}" != 1 ]]; then
  work=$(mktemp -d /tmp/brim-syscalls-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  BRIM_BENCH_INSIDE=1 BRIM_BENCH_WORK="$work" unshare -m --propagation private bash "$0" "$build"
  exit 0
fi

work=$BRIM_BENCH_WORK
loops=()
cleanup() {
  set +e
  for point in "$work"/d/vol*; do umount "$point" 2>/dev/null; done
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null; done
  umount -l /run 2>/dev/null
}
trap cleanup EXIT
mount -t tmpfs -o mode=0755,size=1m brim-bench-run /run
mkdir -p "$work/copy" "$work/d"
cp "$build/BRIMWARN.EXE" "$work/copy/BRIMWARN.EXE"
pinned=()
slots=""
letters=DEFGHIJKLM
for n in $(seq 0 9); do
  truncate -s 16M "$work/img$n"
  mkfs.ext4 -q -F "$work/img$n"
  mkdir -p "$work/d/vol$n"
  loop=$(losetup --find --show "$work/img$n")
  loops+=("$loop")
  mount "$loop" "$work/d/vol$n"
  slots+="${letters:n:1}95"
  pinned+=("${letters:n:1}=$work/d/vol$n")
done
record "$work/copy" "$slots"
pins "$work/copy" "${pinned[@]}"
cd "$work/copy"
echo "ten volumes pinned at depth 4 ($work/d/volN), mount table of $(wc -l </proc/self/mountinfo) lines"
count() {
  local what=$1
  shift
  ./BRIMWARN.EXE >/dev/null  # the dentries in the cache, as at a login that follows any other look
  strace -f -c -o "$work/counted" "$@" ./BRIMWARN.EXE >/dev/null
  [[ -n "${BRIM_TRACE:-}" ]] && strace -f "$@" ./BRIMWARN.EXE 2>&1 >/dev/null | tail -50
  echo "== $what"
  cat "$work/counted"
}
count "as it runs"
count "openat2 refused (ENOSYS): the walk" -e inject=openat2:error=ENOSYS
