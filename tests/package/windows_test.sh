#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of its own made for the test: a silent
# install into a host's plug-in folder picked with /D= (with a space in its name); the installed
# files where they belong, the uninstaller listed in Add/Remove Programs; the installed
# qz-threshold.exe validates the installed module; the silent uninstall then leaves the prefix's
# files as they were (the host's folder and its other plug-in too) and no registry key of ours.
# The zip holds the same files as the installer.
# Usage: windows_test.sh INSTALLER ZIP WORK
set -euo pipefail
installer=$(realpath "$1") zip=$(realpath "$2") work=$3
fail() { echo "FAILED: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$(realpath "$work")/prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
drive=$WINEPREFIX/drive_c
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QZThreshold'

echo "== windows installer: a fresh Wine prefix"
wineboot -i >"$work/wineboot.log" 2>&1 || { tail "$work/wineboot.log" >&2; fail "wineboot -i"; }
wineserver -w
# The host's plug-in folder, holding another plug-in, which the uninstall must leave alone.
folder='C:\Host Plug-ins'
installed=$drive/Host\ Plug-ins
mkdir -p "$installed"
echo "another host's plug-in" >"$installed/Other.aex"
# The prefix's files, but Wine's and the installer's scratch folders.
files() {
  (cd "$drive" && find . \( -ipath './users/*/temp' -o -ipath './windows/temp' \) -prune -o -print) |
    sort
}
files >"$work/before.txt"

echo "== windows installer: silent install into the folder given by /D="
bundle=$drive/Program\ Files/Common\ Files/OFX/Plugins/QZThreshold.ofx.bundle
# /D= takes the rest of the command line as it stands, unquoted even with spaces, as typed at a
# Windows prompt; wine quotes an argument with spaces, so the folder goes as separate words.
read -ra folder_words <<<"/D=$folder"
wine "$installer" /S "${folder_words[@]}" || fail "the installer exited with $?"
wineserver -w
for file in "$installed/QZThreshold.aex" "$installed/qz-threshold.exe" "$installed/README.md" \
            "$installed/Uninstall QZ Threshold.exe" "$bundle/Contents/Win64/QZThreshold.ofx"; do
  [ -f "$file" ] || fail "not installed: ${file#"$drive/"}"
done
wine reg query "$uninstall_key" >"$work/key.txt" 2>&1 || fail "no uninstall entry $uninstall_key"
for value in 'DisplayName.*QZ Threshold' 'DisplayVersion.*[0-9]' \
             'UninstallString.*Uninstall QZ Threshold.exe'; do
  grep -q "$value" "$work/key.txt" ||
    fail "the uninstall entry lacks $value: $(cat "$work/key.txt")"
done

echo "== windows installer: the installed qz-threshold.exe validates the installed module"
wine "$installed/qz-threshold.exe" validate >"$work/validate.txt" 2>&1 ||
  { cat "$work/validate.txt" >&2; fail "qz-threshold.exe validate"; }
wine "$installed/qz-threshold.exe" info >"$work/info.txt" 2>&1 || fail "qz-threshold.exe info"

echo "== windows installer: silent uninstall leaves nothing of ours"
wine "$installed/Uninstall QZ Threshold.exe" /S || fail "the uninstaller exited with $?"
wineserver -w
# The uninstaller runs from a copy of itself, which removes the original once it is done.
for _ in $(seq 50); do [ -e "$installed/Uninstall QZ Threshold.exe" ] || break; sleep 0.2; done
files >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" >&2 || fail "the uninstall left the files above (> left)"
if wine reg query "$uninstall_key" >/dev/null 2>&1; then
  fail "the uninstall left $uninstall_key"
fi
if grep -il 'qzthreshold\|qz threshold\|qz-threshold' "$WINEPREFIX"/*.reg; then
  fail "the uninstall left registry entries naming QZ Threshold in the files above"
fi

echo "== windows zip: the installer's files"
unzip -Z1 "$zip" | grep -v '/$' | sort >"$work/zip.txt"
printf '%s\n' QZThreshold.aex QZThreshold.ofx.bundle/Contents/Win64/QZThreshold.ofx README.md \
  qz-threshold.exe | sort | diff - "$work/zip.txt" >&2 || fail "the zip holds other files (> in it)"
echo "windows installer: all checks passed"
