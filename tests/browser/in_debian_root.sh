#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The browser test as a fresh Debian 12 machine runs it: in the throwaway root that
# tests/debian_root.sh keeps in ROOT, with Debian's own nodejs, npm and chromium, against the
# tool of BUILD (given the libraries it links, found by the Debian packages that hold them here).
# Usage: in_debian_root.sh ROOT BUILD
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: in_debian_root.sh ROOT BUILD" >&2; exit 2; }
root=$1
build=$(realpath "$2")
project=$(realpath "$(dirname "$0")/../..")
tool=$build/qz-threshold
[ -x "$tool" ] || { echo "in_debian_root.sh: no $tool: build it first" >&2; exit 1; }

# Each library by its folder and name, which usrmerge leaves as the packages list them.
libraries=$(ldd "$tool" | awk '$2 == "=>" && $3 ~ /^\// { n = split($3, p, "/"); print "*/" p[n-1] "/" $1 }' |
  xargs -r dpkg-query -S | cut -d: -f1 | sort -u)
# oiiotool makes the test's half-float frame.
# shellcheck disable=SC2086
"$project/tests/debian_root.sh" "$root" sh -c 'apt-get update -q && apt-get install -y -q \
  --no-install-recommends "$@"' sh nodejs npm chromium openimageio-tools $libraries \
  >"$root.browser-packages.log" 2>&1 || {
  tail -n 20 "$root.browser-packages.log" >&2
  exit 1
}

# npm reaches the registry through whatever certificate authority this machine adds to Node's.
binds=(--bind "$project" --bind "$build")
environment=()
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ]; then
  binds+=(--bind "$(dirname "$(realpath "$NODE_EXTRA_CA_CERTS")"):/host-certificates")
  environment+=("NODE_EXTRA_CA_CERTS=/host-certificates/$(basename "$NODE_EXTRA_CA_CERTS")")
fi
# shellcheck disable=SC2016
exec "$project/tests/debian_root.sh" "$root" "${binds[@]}" -- env "${environment[@]}" \
  QZ_TOOL="$tool" sh -c 'cd "$1/tests/browser" && node --version && npm ci --no-audit --no-fund \
    --loglevel=error && node --test preview.test.mjs' sh "$project"
