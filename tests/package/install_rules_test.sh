#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# cmake --install without root's rights: a DESTDIR stage of the default prefix puts every piece
# where the packages put it (the OpenFX bundle with its icon under /usr/OFX, the frei0r filter in
# lib/frei0r-1, the modules under lib/<multiarch>/qz-threshold, modules without the execute bit,
# each package's copyright and changelog in its own doc folder); a prefix that cannot be written
# fails at once, naming it, with nothing installed. As root, the install runs with every
# capability dropped, so that only the folders' own modes allow or deny it.
# Usage: install_rules_test.sh BUILD WORK
set -euo pipefail
build=$1 work=$2
fail() { echo "FAILED: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
unprivileged=()
[ "$(id -u)" -ne 0 ] || unprivileged=(setpriv --bounding-set=-all --inh-caps=-all --no-new-privs --)
install_as_user() { "${unprivileged[@]}" cmake --install "$build" "$@"; }

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
ofxdir=$(sed -n 's/^QZ_INSTALL_OFXDIR:STRING=//p' "$build/CMakeCache.txt")
[[ $ofxdir = /* ]] || ofxdir=$prefix/$ofxdir
# path mode
expected=(
  "$prefix/bin/qz-threshold 755"
  "$prefix/$libdir/qz-threshold/QZThreshold.so 644"
  "$prefix/$libdir/qz-threshold/QZThreshold.pipl 644"
  "$prefix/$libdir/qz-threshold/qz-threshold-oiio.so 644"
  "$prefix/lib/frei0r-1/qz_threshold.so 644"
  "$ofxdir/QZThreshold.ofx.bundle/Contents/Linux-x86-64/QZThreshold.ofx 644"
  "$ofxdir/QZThreshold.ofx.bundle/Contents/Resources/com.qzthreshold.Threshold.png 644"
  "$prefix/share/doc/qz-threshold/README.md 644"
  "$prefix/share/doc/qz-threshold/changelog.gz 644"
  "$prefix/share/doc/qz-threshold/changelog.Debian.gz 644"
  "$prefix/share/doc/qz-threshold/copyright 644"
  "$prefix/share/doc/qz-threshold-oiio/copyright 644"
  "$prefix/share/doc/qz-threshold-ofx/copyright 644"
  "$prefix/share/doc/qz-threshold-frei0r/changelog.Debian.gz 644"
  "$prefix/share/man/man1/qz-threshold.1.gz 644"
  "$prefix/share/bash-completion/completions/qz-threshold 644"
  "$prefix/share/kdenlive/effects/frei0r_qz_threshold.xml 644"
  "$prefix/share/shotcut/qml/filters/qz_threshold/meta.qml 644"
)
DESTDIR=$work/stage install_as_user >"$work/stage.log" 2>&1 ||
  { cat "$work/stage.log" >&2; fail "DESTDIR=$work/stage cmake --install $build"; }
for entry in "${expected[@]}"; do
  read -r path mode <<<"$entry"
  [ -f "$work/stage$path" ] || fail "the DESTDIR stage has no $path"
  [ "$(stat -c %a "$work/stage$path")" = "$mode" ] ||
    fail "$path has mode $(stat -c %a "$work/stage$path"), not $mode"
done
gzip -t "$work/stage$prefix/share/doc/qz-threshold/changelog.gz" ||
  fail "changelog.gz is no gzip file"
readelf -d "$work/stage$prefix/bin/qz-threshold" | grep -q 'R.*PATH' &&
  fail "the installed qz-threshold keeps a build tree RPATH"

# A prefix in a folder that cannot be written: one message naming it, nothing copied.
mkdir -m 555 "$work/closed"
if install_as_user --prefix "$work/closed/prefix" >"$work/closed.log" 2>&1; then
  fail "cmake --install into $work/closed/prefix succeeded"
fi
tr -s ' \n' '  ' <"$work/closed.log" |
  grep -qF "cannot install into $work/closed/prefix: $work/closed is not writable" ||
  { cat "$work/closed.log" >&2; fail "no clear message for the closed prefix"; }
[ -z "$(ls -A "$work/closed")" ] || fail "files were copied into the closed prefix"
echo "install rules: all checks passed"
