#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian packages' own checks: lintian --pedantic reports no error, warning or pedantic tag for
# any of them (overrides carry their reasons in packaging/debian/*.lintian-overrides), each holds
# its files where its hosts look and nothing else, and the install tests of in_root.sh run in a
# fresh Debian 12 root made by debian_root.sh, so that this machine's own /usr never changes.
# Usage: package_test.sh DIST ROOT
#   DIST: the folder scripts/package fills; ROOT: the folder for the Debian root, made anew there.
set -euo pipefail
dist=$(realpath "$1") root=$2
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
natron=$source/../shared/hosts/natron
fail() { echo "FAILED: $*" >&2; exit 1; }

# Per package: the mode and path of every file it must hold besides its copyright, changelog and
# lintian overrides, then the pattern of where its files may lie (modules without the execute
# bit; nothing below /usr/local or in lib/ without the multiarch folder).
modules=./usr/lib/x86_64-linux-gnu/qz-threshold
bundle=./usr/OFX/Plugins/QZThreshold.ofx.bundle/Contents
declare -A expected placed
expected[qz-threshold]="-rwxr-xr-x ./usr/bin/qz-threshold
-rw-r--r-- $modules/QZThreshold.so
-rw-r--r-- $modules/QZThreshold.pipl
-rw-r--r-- ./usr/share/doc/qz-threshold/README.md
-rw-r--r-- ./usr/share/doc/qz-threshold/changelog.gz
-rw-r--r-- ./usr/share/man/man1/qz-threshold.1.gz
-rw-r--r-- ./usr/share/bash-completion/completions/qz-threshold
-rw-r--r-- ./usr/share/zsh/vendor-completions/_qz-threshold
-rw-r--r-- ./usr/share/fish/vendor_completions.d/qz-threshold.fish"
placed[qz-threshold]='^(-rwxr-xr-x \./usr/bin/qz-threshold|-rw-r--r-- \./usr/(share|lib/x86_64-linux-gnu/qz-threshold)/.*)$'
expected[qz-threshold-oiio]="-rw-r--r-- $modules/qz-threshold-oiio.so"
placed[qz-threshold-oiio]='^-rw-r--r-- \./usr/(share|lib/x86_64-linux-gnu/qz-threshold)/'
expected[qz-threshold-ofx]="-rw-r--r-- $bundle/Linux-x86-64/QZThreshold.ofx
-rw-r--r-- $bundle/Resources/com.qzthreshold.Threshold.png"
placed[qz-threshold-ofx]='^-rw-r--r-- \./usr/(share|OFX/Plugins)/'
expected[qz-threshold-frei0r]="-rw-r--r-- ./usr/lib/frei0r-1/qz_threshold.so
-rw-r--r-- ./usr/share/kdenlive/effects/frei0r_qz_threshold.xml
-rw-r--r-- ./usr/share/shotcut/qml/filters/qz_threshold/meta.qml
-rw-r--r-- ./usr/share/shotcut/qml/filters/qz_threshold/ui.qml"
placed[qz-threshold-frei0r]='^-rw-r--r-- \./usr/(share|lib/frei0r-1)/'
expected[qz-threshold-obs]="-rw-r--r-- ./usr/lib/x86_64-linux-gnu/obs-plugins/qz-threshold.so
-rw-r--r-- ./usr/share/obs/obs-plugins/qz-threshold/threshold.effect
-rw-r--r-- ./usr/share/obs/obs-plugins/qz-threshold/locale/en-US.ini"
placed[qz-threshold-obs]='^-rw-r--r-- \./usr/(share|lib/x86_64-linux-gnu/obs-plugins)/'
expected[qz-threshold-gegl]="-rw-r--r-- ./usr/lib/x86_64-linux-gnu/gegl-0.4/qz-threshold.so"
placed[qz-threshold-gegl]='^-rw-r--r-- \./usr/(share|lib/x86_64-linux-gnu/gegl-0.4)/'

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for package in qz-threshold qz-threshold-oiio qz-threshold-ofx qz-threshold-frei0r qz-threshold-obs \
    qz-threshold-gegl; do
  deb=$(echo "$dist/${package}_"*_amd64.deb)
  [ -f "$deb" ] || fail "no package $package in $dist"
  echo "== package: lintian --pedantic $(basename "$deb")"
  # Errors, warnings and pedantic tags, and hardening tags of every level.
  tags=$(lintian --pedantic --display-info --fail-on none "$deb" 2>/dev/null |
         grep -E '^[EWP]: |^I: [^ ]+ hardening-' || true)
  [ -z "$tags" ] || { echo "$tags"; fail "lintian reports the tags above"; }
  dpkg-deb -x "$deb" "$unpacked"

  echo "== package: the files of $package"
  files=$(dpkg-deb -c "$deb" | awk '{ print $1, $6 }')
  while read -r entry; do
    grep -qxF -e "$entry" <<<"$files" || fail "$package lacks $entry"
  done <<<"${expected[$package]}
-rw-r--r-- ./usr/share/doc/$package/copyright
-rw-r--r-- ./usr/share/doc/$package/changelog.Debian.gz
-rw-r--r-- ./usr/share/lintian/overrides/$package"
  stray=$(grep -v '^d' <<<"$files" | grep -vE -e "${placed[$package]}" || true)
  [ -z "$stray" ] || fail "$package holds files out of place: $stray"
done

echo "== packages: the hardening of their ELF files"
# Those whose fortifiable calls all take sizes known at run time only (check_hardening.sh says
# why that is no fault); every other ELF file is held to every verdict.
declare -A sizes_at_run_time=(
  [usr/OFX/Plugins/QZThreshold.ofx.bundle/Contents/Linux-x86-64/QZThreshold.ofx]=1
  [usr/lib/frei0r-1/qz_threshold.so]=1
  [usr/lib/x86_64-linux-gnu/qz-threshold/qz-threshold-oiio.so]=1
  [usr/lib/x86_64-linux-gnu/gegl-0.4/qz-threshold.so]=1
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
  fail "the packages' ELF files lack the hardening above"
echo "${#strict[@]} ELF files held to every verdict, ${#loose[@]} to all but fortify"

binds=(--bind "$source:/qz/source" --bind "$dist:/qz/dist")
natron_inside=
if [ -x "$natron/bin/NatronRenderer" ]; then
  binds+=(--bind "$natron:/qz/natron")
  natron_inside=/qz/natron
fi
"$here/../debian_root.sh" "$root" --fresh "${binds[@]}" -- \
  bash /qz/source/tests/package/in_root.sh /qz/dist /qz/source "$natron_inside" /tmp/qz-package
