#!/usr/bin/env bash
# Two small RAM drives for the merge's platform tests, mapped in the test session's Wine prefix:
#   S:  a 256 KiB tmpfs, far too small for the output of the full-drive test
#   R:  a read-only tmpfs holding a read-only all.flv, which not even root can empty (Wine keeps
#       the read-only attribute in the permission bits, which root would pass over)
#   merge_drives.sh setup     mount both and map the drive letters
#   merge_drives.sh cleanup   unmap and unmount
# Mounting needs root (or CAP_SYS_ADMIN); without it setup says so and the tests that need a
# drive skip themselves.
set -euo pipefail

build=${QORVELA_BUILD_DIR:-$PWD}
root=$build/merge-drives
dosdevices=$build/wineprefix/dosdevices

mount_drive() {  # name size letter [prepare]
  local dir=$root/$1
  mkdir -p "$dir"
  if ! mountpoint -q "$dir"; then
    if ! mount -t tmpfs -o "size=$2,mode=0777" "qorvela-$1" "$dir" 2>/dev/null; then
      echo "merge_drives: cannot mount a tmpfs here; the tests that need drive $3 will skip" >&2
      return 0
    fi
  fi
  ln -sfn "$dir" "$dosdevices/$3"
}

case "${1:-}" in
  setup)
    mount_drive small 256k s:
    mount_drive readonly 64k r:
    if mountpoint -q "$root/readonly" && [ ! -e "$root/readonly/all.flv" ]; then
      printf 'an all.flv of an earlier run\n' >"$root/readonly/all.flv"
      chmod 0444 "$root/readonly/all.flv"
      mount -o remount,ro "$root/readonly"
    fi
    ;;
  cleanup)
    for name in small readonly; do
      rm -f "$dosdevices/$([ $name = small ] && echo s: || echo r:)"
      if mountpoint -q "$root/$name"; then umount "$root/$name"; fi
      rmdir "$root/$name" 2>/dev/null || true
    done
    rmdir "$root" 2>/dev/null || true
    ;;
  *) echo "usage: $0 setup|cleanup" >&2; exit 2 ;;
esac
