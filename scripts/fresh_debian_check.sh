#!/usr/bin/env bash
# Proves the set-up on a fresh machine: debootstraps a Debian bookworm chroot
# with only build-essential, CMake, git, GoogleTest, Google Benchmark and
# clang, clones this repository into it and runs the README's commands
# there: scripts/demo.sh, the quick start's conversion and picture, then
# scripts/test.sh. Needs root and the network; takes a while. Not part of CI.
#   scripts/fresh_debian_check.sh [WORK_DIR]
# WORK_DIR (default: a new folder under /var/tmp) holds the chroot and the
# log; the chroot is kept after a failure and removed after a success.
# Environment: MIRROR (default http://deb.debian.org/debian), FUZZ_SECONDS
# (passed to scripts/test.sh; default 60).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
mirror="${MIRROR:-http://deb.debian.org/debian}"
work="${1:-$(mktemp -d /var/tmp/stripconv-fresh.XXXXXX)}"
root="$work/root"
log="$work/log"
mkdir -p "$work"

if [ "$(id -u)" != 0 ]; then
  echo "fresh_debian_check: needs root (debootstrap, chroot, mount)" >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
fi

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
bind() {
  mkdir -p "$root$1"
  mount --bind "$1" "$root$1"
  mounted+=("$root$1")
}

echo "fresh_debian_check: debootstrap bookworm into $root (log: $log)"
debootstrap --variant=minbase \
  --include=build-essential,cmake,git,libgtest-dev,libbenchmark-dev,clang,ca-certificates \
  bookworm "$root" "$mirror" >"$log" 2>&1

# Only what is committed goes in, as a fresh clone would have it.
git clone -q --no-local "$repo" "$root/root/stripconv"
git -C "$root/root/stripconv" log -1 --format='fresh_debian_check: testing commit %h %s'

cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
bind /sys
bind /dev
bind /dev/pts

echo "fresh_debian_check: scripts/demo.sh, the quick start, then scripts/test.sh"
status=0
env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb \
  FUZZ_SECONDS="${FUZZ_SECONDS:-60}" \
  chroot "$root" /bin/bash -c 'set -e; cd /root/stripconv; scripts/demo.sh
    build/stripconv /usr/share/assimp/models/Collada/duck.dae out/duck
    build/tools/inspect/stripconv-inspect out/duck.dsm --png out/duck.png --textured --view iso
    ls -l out/duck.dsm out/duck.png
    scripts/test.sh' \
  >>"$log" 2>&1 || status=$?
cleanup
mounted=()
if [ "$status" != 0 ]; then
  tail -n 30 "$log" >&2
  echo "fresh_debian_check: FAILED (status $status); the chroot and the whole log are in $work" >&2
  exit 1
fi
grep -m1 '^installing:' "$log" | sed 's/^/fresh_debian_check: scripts\/deps.sh was /' || true
grep '^== ' "$log" | sed 's/^/fresh_debian_check: /' || true
echo "fresh_debian_check: passed in ${SECONDS} s; the log is $log"
# Never delete through a mount that is still there (it would be the host's /dev).
if grep -q " $root/" /proc/mounts; then
  echo "fresh_debian_check: $root still has mounts; left in place" >&2
else
  rm -rf --one-file-system "$root"
fi
