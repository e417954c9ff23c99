#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A throwaway Debian 12 root for tests that install packages: made once in ROOT by debootstrap
# from this machine's own Debian mirror, then entered with chroot inside a private mount
# namespace, so that nothing a test installs or mounts reaches the machine's own file system.
# Every call enters the same root: one test can install packages there and a later one run
# commands over them.
#
# Usage: debian_root.sh ROOT [--fresh] [--bind FOLDER[:INSIDE]]... [--] [COMMAND [ARG...]]
#   Makes ROOT when it holds no finished root yet (or anew, with --fresh), then runs COMMAND
#   inside it as root (a login shell's PATH, HOME=/root, DEBIAN_FRONTEND=noninteractive), with
#   /proc, /dev, /sys and each --bind FOLDER mounted (at INSIDE, or at the same path, made when
#   missing). Without COMMAND it only makes the root. Exits with COMMAND's status. Needs root and
#   util-linux's unshare. Inside, apt-get installs from the same mirror; services never start.
#   Example: debian_root.sh build/debian-root --bind "$PWD:/src" -- sh -c 'apt-get update &&
#   apt-get install -y nodejs && node /src/test.mjs'
set -euo pipefail

usage() {
  echo "usage: debian_root.sh ROOT [--fresh] [--bind FOLDER[:INSIDE]]..." \
       "[--] [COMMAND [ARG...]]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
root=$1
shift
binds=()
fresh=
while [ $# -gt 0 ]; do
  case $1 in
    --fresh) fresh=1; shift ;;
    --bind) [ $# -ge 2 ] || usage; binds+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

if [ "$(realpath -m "$root")" = / ]; then
  echo "debian_root.sh: ROOT must be a folder of its own, not /" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "debian_root.sh: making and entering $root needs root (debootstrap, mount, chroot)" >&2
  exit 1
fi

# The machine's Debian mirror and its security mirror, from its apt sources (deb822 or one-line).
mirror_of() (  # SUITE: the first URI serving exactly that suite
  suite=$1
  set +o pipefail  # a missing sources file is no fault
  {
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v suite="$suite" '
      /^$/ { if (found && uri) print uri; found = 0; uri = "" }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) found = 1 }
      END { if (found && uri) print uri }'
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2 }'
  } | sed -n 1p
)

if [ -n "$fresh" ] || [ ! -f "$root/.debian-root-ready" ]; then
  mirror=$(mirror_of bookworm)
  security=$(mirror_of bookworm-security)
  if [ -z "$mirror" ]; then
    echo "debian_root.sh: no Debian bookworm mirror in /etc/apt/sources*" >&2
    exit 1
  fi
  rm -rf "$root"
  mkdir -p "$root"
  echo "debian_root.sh: debootstrap bookworm from $mirror into $root" >&2
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
    tail -n 20 "$root.debootstrap.log" >&2
    exit 1
  }
  {
    echo "deb $mirror bookworm main"
    echo "deb $mirror bookworm-updates main"
    if [ -n "$security" ]; then echo "deb $security bookworm-security main"; fi
  } >"$root/etc/apt/sources.list"
  # The mirror may be a dated snapshot, whose Release files have expired.
  echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/50check-valid-until"
  # Packages unpacked here start no service.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  touch "$root/.debian-root-ready"
fi
[ $# -gt 0 ] || exit 0

# Names resolve inside as outside, for apt.
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# The mounts live in a mount namespace of their own: they vanish with the command, even when it
# is killed, and the machine never sees them.
mounts='set -e
root=$1; shift
mount --make-rprivate /
# The root a mount of its own, as / is on a machine, so that what runs inside can make mount
# namespaces too (this script among them).
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
while [ "$1" != -- ]; do
  outside=${1%%:*} inside=${1#*:}
  [ "$inside" = "$1" ] && inside=$outside
  mkdir -p "$root$inside"
  mount --bind "$outside" "$root$inside"
  shift
done
shift
exec chroot "$root" /usr/bin/env -i \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive "$@"'
absolute_binds=()
for bind in "${binds[@]}"; do
  outside=${bind%%:*}
  if [ ! -e "$outside" ]; then
    echo "debian_root.sh: --bind $bind: no $outside" >&2
    exit 2
  fi
  rest=${bind#"$outside"}
  absolute_binds+=("$(cd "$outside" 2>/dev/null && pwd || realpath "$outside")$rest")
done
exec unshare --mount --propagation private sh -c "$mounts" sh "$(realpath "$root")" \
  "${absolute_binds[@]}" -- "$@"
