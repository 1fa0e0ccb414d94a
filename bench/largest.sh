#!/usr/bin/env bash
# --largest against the tools people reach for, on an ext4 loop volume in a private mount namespace (unshare -m),
# warm cache: a tree of one million files in 100,000 folders, and one of 50,000 files in one folder. Each round runs
# every tool once, in turn (one interleaved loop): BRIMWARN.EXE --largest, du -x -d 3 piped to sort, gdu -n -p and
# ncdu -o /dev/null -x. Printed: the median wall time of each and its ratio to --largest's, CPU time, peak RSS and
# minor page faults (GNU time), the machine's cores and load, and whether the size of the tree and of its top
# folders that each tool reports (du -x -B1, gdu -n -p --no-prefix, ncdu's export) equal those of --largest. The
# image and its loop device go on every way out. Not a test: run it by hand, as root.
#
# Usage: bench/largest.sh [BUILD_DIR] [ROUNDS]    (default: build, 7)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" != 0 ]; then
  echo "bench/largest.sh: needs root (a loop-mounted volume in a private mount namespace)" >&2
  exit 1
fi
for tool in unshare mkfs.ext4 du sort gdu ncdu /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench/largest.sh: $tool is not installed" >&2; exit 1; }
done
if [ "${BRIM_LARGEST_BENCH_INSIDE:-}" != 1 ]; then
  exec env BRIM_LARGEST_BENCH_INSIDE=1 unshare -m --propagation private "$0" "$build" "$rounds"
fi

work=$(mktemp -d /var/tmp/brim-largest.XXXXXX)
cleanup() {
  umount "$work/vol" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/vol"
truncate -s 4G "$work/vol.img"
mkfs.ext4 -q -F -N 1300000 -E nodiscard "$work/vol.img"
mount -o loop "$work/vol.img" "$work/vol"
python3 "$here/largest.py" "$build/BRIMWARN.EXE" "$work/vol" "$rounds"
