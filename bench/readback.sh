#!/usr/bin/env bash
# The copy of a largest-size image (524288 bytes) onto the drive and the
# read-back that checks it, timed separately: (a) in a plain temporary folder,
# where the simulated drive lives, and (b) on a loop-mounted FAT volume, as
# the bootloader drive is formatted (needs root and mkfs.vfat from
# dosfstools; without FAT in the kernel, fusefat). Prints the medians of each and the ratio read-back / copy.
#
# Usage: bench/readback.sh [BENCH-BINARY] [RUNS]
#   BENCH-BINARY: build/test/tests/upgrade/jtkz-readback-bench by default
#   RUNS: 20 by default
set -euo pipefail
bin=${1:-build/test/tests/upgrade/jtkz-readback-bench}
runs=${2:-20}
[[ -x $bin ]] || { echo "no benchmark at $bin: build the jtkz-readback-bench target" >&2; exit 2; }

work=$(mktemp -d)
mounted=""
cleanup() {
  if [[ -n $mounted ]]; then umount "$mounted"; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/plain"
echo "(a) plain folder on $(stat -f -c %T "$work/plain")"
"$bin" "$work/plain" "$runs"

if [[ $(id -u) -ne 0 ]]; then
  echo "(b) skipped: loop-mounting a FAT volume needs root" >&2
  exit 0
fi
command -v mkfs.vfat >/dev/null || { echo "(b) skipped: mkfs.vfat is missing (apt-get install dosfstools)" >&2; exit 0; }
dd if=/dev/zero of="$work/fat.img" bs=1M count=64 status=none
mkfs.vfat -n ZIRBOOTLOAD "$work/fat.img" >/dev/null
mkdir "$work/fat"
# A kernel without FAT support (a minimal virtual machine's) can still serve
# the volume through FUSE; its caching differs from the kernel's, so the
# line says which one ran.
if mount -o loop "$work/fat.img" "$work/fat" 2>/dev/null; then
  how="the kernel's FAT driver (loop device)"
elif command -v fusefat >/dev/null && fusefat -o rw+ "$work/fat.img" "$work/fat" >/dev/null 2>&1; then
  how="fusefat (no FAT driver in this kernel)"
else
  echo "(b) skipped: the kernel cannot mount FAT and fusefat is missing (apt-get install fusefat)" >&2
  exit 0
fi
mounted="$work/fat"
echo "(b) FAT volume in a 64 MiB file on $(stat -f -c %T "$work"), mounted through $how"
"$bin" "$work/fat" "$runs"
