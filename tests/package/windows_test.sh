#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Windows installer under Wine, in a Wine prefix of its own made for the test:
#   - the version resource read back from every binary: the installer, the module, the OpenFX
#     plug-in, qz-threshold.exe and the uninstaller the installer writes;
#   - a silent install into a host's plug-in folder given by a quoted /D= (as PowerShell passes a
#     folder with a space): the files there, the entry in Add/Remove Programs with its icon,
#     size, publisher and version; the installed qz-threshold.exe validates the installed module;
#   - a quoted /D= that names no absolute folder is refused with a non-zero exit, nothing installed;
#   - a second install into another folder (/D= unquoted, as typed at a prompt) removes the first
#     copy, leaving that folder's other plug-in, and keeps one entry;
#   - an upgrade over an older version (the same script, made with an older version) goes into
#     the folder the older one was installed in, with no /D=, and leaves one entry;
#   - each silent uninstall leaves the prefix's files as they were and no registry key of ours.
# The zip holds the same files as the installer.
# Usage: windows_test.sh INSTALLER ZIP BUILD WORK
#   BUILD: the windows build the installer was made from (for the older installer).
set -euo pipefail
installer=$(realpath "$1") zip=$(realpath "$2") build=$(realpath "$3") work=$4
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "== windows installer: $*"; }
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
drive=$WINEPREFIX/drive_c
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QZThreshold'
uninstaller='Uninstall QZ Threshold.exe'
bundle=$drive/Program\ Files/Common\ Files/OFX/Plugins/QZThreshold.ofx.bundle
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
product=$(sed -n 's/^!define PRODUCT "\(.*\)"$/\1/p' "$build/installer/Product.nsh")
ours=(QZThreshold.aex qz-threshold.exe README.md COPYING THIRD-PARTY-NOTICES.txt)

step "version resources of the installer and of the binaries it holds"
mkdir "$work/zip"
(cd "$work/zip" && unzip -q "$zip")
/usr/bin/python3 "$here/version_resource.py" "$version" "$product" "$installer" \
  "$work/zip/QZThreshold.aex" "$work/zip/qz-threshold.exe" \
  "$work/zip/QZThreshold.ofx.bundle/Contents/Win64/QZThreshold.ofx" || fail "version resources"

step "a fresh Wine prefix"
wineboot -i >"$work/wineboot.log" 2>&1 || { tail "$work/wineboot.log" >&2; fail "wineboot -i"; }
wineserver -w
# Two hosts' plug-in folders, each holding another plug-in, which no install or uninstall touches.
first='C:\Host Plug-ins' first_dir=$drive/Host\ Plug-ins
second='C:\Other Host\Plug-ins' second_dir=$drive/Other\ Host/Plug-ins
mkdir -p "$first_dir" "$second_dir"
echo "another host's plug-in" >"$first_dir/Other.aex"
echo "another host's plug-in" >"$second_dir/Other.aex"
# The prefix's files, but Wine's and the installer's scratch folders.
files() {
  (cd "$drive" && find . \( -ipath './users/*/temp' -o -ipath './windows/temp' \) -prune -o -print) |
    sort
}
files >"$work/before.txt"

run() {  # INSTALLER ARG...: runs it and waits for what it started
  local status=0
  wine "$@" || status=$?
  wineserver -w
  return $status
}
installed_in() {  # FOLDER: our files there, the bundle in Common Files, one entry naming FOLDER
  local file
  for file in "${ours[@]}" "$uninstaller"; do
    [ -f "$1/$file" ] || fail "not installed: ${1#"$drive/"}/$file"
  done
  [ -f "$bundle/Contents/Win64/QZThreshold.ofx" ] || fail "no OpenFX plug-in in Common Files"
  [ -f "$bundle/Contents/Resources/com.qzthreshold.Threshold.png" ] || fail "no OpenFX icon"
  wine reg query "$uninstall_key" >"$work/key.txt" 2>&1 || fail "no uninstall entry $uninstall_key"
  tr -d '\r' <"$work/key.txt" >"$work/key-unix.txt"
  grep -qF "InstallLocation    REG_SZ    $2" "$work/key-unix.txt" ||
    fail "the entry does not name $2: $(cat "$work/key-unix.txt")"
}
entry_has() {  # PATTERN...: each in the last entry read
  local value
  for value in "$@"; do
    grep -qE "$value" "$work/key-unix.txt" ||
      fail "the uninstall entry lacks $value: $(cat "$work/key-unix.txt")"
  done
}
none_of_ours_in() {  # FOLDER
  local file
  for file in "${ours[@]}" "$uninstaller"; do
    [ ! -e "$1/$file" ] || fail "left behind: ${1#"$drive/"}/$file"
  done
}
uninstall() {  # FOLDER: silently, then nothing of ours left anywhere
  run "$1/$uninstaller" /S || fail "the uninstaller exited with $?"
  # The uninstaller runs from a copy of itself, which removes the original once it is done.
  for _ in $(seq 50); do [ -e "$1/$uninstaller" ] || break; sleep 0.2; done
  files >"$work/after.txt"
  diff "$work/before.txt" "$work/after.txt" >&2 || fail "the uninstall left the files above (> left)"
  if wine reg query "$uninstall_key" >/dev/null 2>&1; then fail "the uninstall left $uninstall_key"; fi
  if grep -il 'qzthreshold\|qz threshold\|qz-threshold' "$WINEPREFIX"/*.reg; then
    fail "the uninstall left registry entries naming QZ Threshold in the files above"
  fi
}

step "silent install into the folder of a quoted /D="
# wine quotes an argument with a space, as PowerShell does.
run "$installer" /S "/D=$first" || fail "the installer exited with $?"
installed_in "$first_dir" "$first"
[ ! -e "$drive/Program Files/QZ Threshold" ] || fail "installed into the default folder instead"
entry_has "DisplayName    REG_SZ    $product" "DisplayVersion    REG_SZ    $version" \
  "Publisher    REG_SZ    .+" "DisplayIcon    REG_SZ    .*$uninstaller,0" \
  "EstimatedSize    REG_DWORD    0x[0-9a-f]*[1-9a-f]" "UninstallString    REG_SZ    .*$uninstaller"
/usr/bin/python3 "$here/version_resource.py" "$version" "$product" "$first_dir/$uninstaller" ||
  fail "the uninstaller's version resource"

step "the installed qz-threshold.exe validates the installed module"
wine "$first_dir/qz-threshold.exe" validate >"$work/validate.txt" 2>&1 ||
  { cat "$work/validate.txt" >&2; fail "qz-threshold.exe validate"; }

step "a second install into another folder removes the first copy"
# /D= as typed at a Windows prompt: last, unquoted even with spaces; wine would quote one
# argument with spaces, so the folder goes as separate words.
read -ra second_words <<<"/D=$second"
run "$installer" /S "${second_words[@]}" || fail "the second installer exited with $?"
installed_in "$second_dir" "$second"
none_of_ours_in "$first_dir"
[ -f "$first_dir/Other.aex" ] || fail "the first copy's removal took the host's other plug-in"
uninstall "$second_dir"

step "a quoted /D= that names no absolute folder is refused"
status=0
run "$installer" /S "/D=Host Plug-ins" || status=$?
[ "$status" -ne 0 ] || fail "the installer accepted a relative /D= and exited with 0"
files | diff "$work/before.txt" - >&2 || fail "the refused install left the files above"

step "an upgrade over an older version goes where that one is"
makensis -V1 -DVERSION=1.7.0 -DBUILD="$build" -DSTAGE="$work/zip" \
  -DOUTFILE="$work/qz-threshold-1.7.0-win64-setup.exe" "$source/packaging/windows/qz-threshold.nsi" ||
  fail "makensis of the older installer"
run "$work/qz-threshold-1.7.0-win64-setup.exe" /S "/D=$first" || fail "the older installer exited with $?"
installed_in "$first_dir" "$first"
entry_has "DisplayVersion    REG_SZ    1.7.0"
run "$installer" /S || fail "the upgrade exited with $?"
installed_in "$first_dir" "$first"
entry_has "DisplayVersion    REG_SZ    $version"
[ ! -e "$drive/Program Files/QZ Threshold" ] || fail "the upgrade went into the default folder"
/usr/bin/python3 "$here/version_resource.py" "$version" "$product" "$first_dir/$uninstaller" ||
  fail "the upgrade kept the older uninstaller"
uninstall "$first_dir"

step "the zip holds the installer's files"
unzip -Z1 "$zip" | grep -v '/$' | sort >"$work/zip.txt"
printf '%s\n' "${ours[@]}" QZThreshold.ofx.bundle/Contents/Win64/QZThreshold.ofx \
  QZThreshold.ofx.bundle/Contents/Resources/com.qzthreshold.Threshold.png | sort |
  diff - "$work/zip.txt" >&2 || fail "the zip holds other files (> in it)"
echo "windows installer: all checks passed"
