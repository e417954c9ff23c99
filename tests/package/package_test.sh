#!/usr/bin/env bash
# The Debian package's own checks: lintian reports no error or warning (overrides carry their
# reasons in packaging/debian/lintian-overrides), its files lie where the hosts look, and the
# install tests of in_root.sh in a fresh Debian 12 root made by debian_root.sh, so that this
# machine's own /usr never changes.
# Usage: package_test.sh DEB ROOT
#   ROOT: the folder for the Debian root, made anew there.
set -euo pipefail
deb=$(realpath "$1") root=$2
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
natron=$source/../shared/hosts/natron

echo "== package: lintian $(basename "$deb")"
# Errors and warnings, and hardening tags of every level.
tags=$(lintian --pedantic --display-info --fail-on none "$deb" 2>/dev/null |
       grep -E '^[EW]: |^I: [^ ]+ hardening-' || true)
if [ -n "$tags" ]; then
  echo "$tags"
  echo "FAILED: lintian reports the tags above" >&2
  exit 1
fi

echo "== package: the hardening of its ELF files"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
# Those whose fortifiable calls all take sizes known at run time only (check_hardening.sh says
# why that is no fault); every other ELF file is held to every verdict.
declare -A sizes_at_run_time=(
  [usr/OFX/Plugins/QZThreshold.ofx.bundle/Contents/Linux-x86-64/QZThreshold.ofx]=1
  [usr/lib/frei0r-1/qz_threshold.so]=1
  [usr/lib/x86_64-linux-gnu/qz-threshold/qz-threshold-oiio.so]=1
)
strict=() loose=()
while IFS= read -r -d '' file; do
  [[ $(file -b "$file") == ELF* ]] || continue
  if [ -n "${sizes_at_run_time[${file#"$unpacked"/}]:-}" ]; then
    loose+=("$file")
  else
    strict+=("$file")
  fi
done < <(find "$unpacked" -type f -print0)
bash "$here/../check_hardening.sh" "${strict[@]}" --sizes-at-run-time "${loose[@]}" ||
  { echo "FAILED: the package's ELF files lack the hardening above" >&2; exit 1; }
echo "${#strict[@]} ELF files held to every verdict, ${#loose[@]} to all but fortify"

echo "== package: its files"
# mode path: every piece where the hosts look, modules without the execute bit.
expected=(
  "-rwxr-xr-x ./usr/bin/qz-threshold"
  "-rw-r--r-- ./usr/lib/x86_64-linux-gnu/qz-threshold/QZThreshold.so"
  "-rw-r--r-- ./usr/lib/x86_64-linux-gnu/qz-threshold/QZThreshold.pipl"
  "-rw-r--r-- ./usr/lib/x86_64-linux-gnu/qz-threshold/qz-threshold-oiio.so"
  "-rw-r--r-- ./usr/lib/frei0r-1/qz_threshold.so"
  "-rw-r--r-- ./usr/OFX/Plugins/QZThreshold.ofx.bundle/Contents/Linux-x86-64/QZThreshold.ofx"
  "-rw-r--r-- ./usr/share/doc/qz-threshold/README.md"
  "-rw-r--r-- ./usr/share/doc/qz-threshold/changelog.gz"
  "-rw-r--r-- ./usr/share/doc/qz-threshold/changelog.Debian.gz"
  "-rw-r--r-- ./usr/share/doc/qz-threshold/copyright"
  "-rw-r--r-- ./usr/share/man/man1/qz-threshold.1.gz"
  "-rw-r--r-- ./usr/share/bash-completion/completions/qz-threshold"
  "-rw-r--r-- ./usr/share/zsh/vendor-completions/_qz-threshold"
  "-rw-r--r-- ./usr/share/fish/vendor_completions.d/qz-threshold.fish"
  "-rw-r--r-- ./usr/share/kdenlive/effects/frei0r_qz_threshold.xml"
  "-rw-r--r-- ./usr/share/shotcut/qml/filters/qz_threshold/meta.qml"
  "-rw-r--r-- ./usr/share/shotcut/qml/filters/qz_threshold/ui.qml"
)
files=$(dpkg-deb -c "$deb" | awk '{ print $1, $6 }')
for entry in "${expected[@]}"; do
  grep -qxF -e "$entry" <<<"$files" || { echo "FAILED: the package lacks $entry" >&2; exit 1; }
done
# Nothing elsewhere: below /usr/local, in lib/ without the multiarch folder, or executable.
placed='^-rw-r--r-- \./usr/(share|lib/x86_64-linux-gnu/qz-threshold|lib/frei0r-1|OFX/Plugins)/'
tool='^-rwxr-xr-x \./usr/bin/qz-threshold$'
stray=$(grep -v '^d' <<<"$files" | grep -vE -e "$placed" -e "$tool" || true)
if [ -n "$stray" ]; then
  echo "FAILED: the package holds files out of place: $stray" >&2
  exit 1
fi

binds=(--bind "$source:/qz/source" --bind "$(dirname "$deb"):/qz/dist")
natron_inside=
if [ -x "$natron/bin/NatronRenderer" ]; then
  binds+=(--bind "$natron:/qz/natron")
  natron_inside=/qz/natron
fi
"$here/../debian_root.sh" "$root" --fresh "${binds[@]}" -- \
  bash /qz/source/tests/package/in_root.sh "/qz/dist/$(basename "$deb")" /qz/source \
  "$natron_inside" /tmp/qz-package
