#!/usr/bin/env bash
# Installs what the build and the tests need, once. On a machine that has everything this takes
# seconds: each step first checks whether its work is already done.
set -euo pipefail

want=(cmake g++ g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
      wine64 xvfb xauth x11-utils fonts-wqy-microhei locales googletest libgtest-dev imagemagick
      g++-multilib clang-14 libclang-rt-14-dev dpkg-dev zip unzip lintian man-db
      ffmpeg flvmeta gstreamer1.0-tools gstreamer1.0-plugins-good python3 chromium)
want32=(wine32:i386)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# qemu's i386 emulation comes from Debian's bookworm-backports (qemu 10): bookworm's own 7.2 needs
# minutes to start Wine and now and then stops an emulated program dead. Only the qemu packages are
# taken from that suite; everything else stays at bookworm's version.
backports=/etc/apt/sources.list.d/qorvela-backports.sources
pin=/etc/apt/preferences.d/qorvela-backports
qemu_min=10
qemu_ok() {
  local v
  v=$(dpkg-query -W -f='${Status} ${Version}\n' qemu-user 2>/dev/null | sed -n 's/^install ok installed 1:\([0-9]*\).*/\1/p')
  [ -n "$v" ] && [ "$v" -ge "$qemu_min" ] && [ -x /usr/bin/qemu-i386 ]
}
if ! qemu_ok; then
  echo "setup: installing qemu from bookworm-backports"
  if [ ! -f "$backports" ]; then
    printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm-backports' 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' | as_root tee "$backports" >/dev/null
  fi
  printf '%s\n' 'Package: *' 'Pin: release n=bookworm-backports' 'Pin-Priority: 100' '' \
    'Package: qemu-user qemu-user-static qemu-user-binfmt' 'Pin: release n=bookworm-backports' 'Pin-Priority: 990' \
    | as_root tee "$pin" >/dev/null
  as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    -t bookworm-backports qemu-user >/dev/null
  qemu_ok || { echo "setup: qemu $qemu_min or later did not install" >&2; exit 1; }
fi

missing=()
for p in "${want[@]}" "${want32[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
  as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine's ANSI code page follows the locale: zh_CN.UTF-8 gives code page 936.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  echo "setup: generating zh_CN.UTF-8"
  as_root sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
fi

# The kernel runs no 32-bit code here: route i386 ELF files through qemu 10's static qemu-i386. Flag
# F keeps the interpreter open, so it also works inside other mount namespaces. A registration
# that names another interpreter (an older qemu's) is replaced.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e $binfmt/register ]; then
  as_root mount -t binfmt_misc binfmt_misc $binfmt || true
fi
if [ -e $binfmt/register ]; then
  for entry in $binfmt/qemu-i386 $binfmt/i386; do
    if [ -e "$entry" ] && ! grep -qx 'interpreter /usr/bin/qemu-i386' "$entry"; then
      echo "setup: replacing $(sed -n 's/^interpreter //p' "$entry") as the i386 interpreter"
      echo -1 | as_root tee "$entry" >/dev/null
    fi
  done
  if [ ! -e $binfmt/qemu-i386 ]; then
    echo "setup: registering qemu-i386 for i386 ELF"
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' \
      | as_root tee $binfmt/register >/dev/null || echo "setup: could not register qemu-i386" >&2
  fi
fi
exit 0
