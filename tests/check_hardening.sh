#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Checks that built binaries carry the hardening they are built with, read from the files
# themselves. Usage: check_hardening.sh [--sizes-at-run-time] FILE...
#
# An ELF file (Linux) is read by hardening-check (Debian package devscripts): PIE for programs,
# the stack protector, fortified functions, full RELRO and BIND_NOW. Control flow protection is
# not asked: it is not among Debian 12's hardening flags, and Debian 12's C start-up objects carry
# no IBT/SHSTK note, so no program linked there can have it (Debian's own /usr/bin/ls has none).
# --sizes-at-run-time: for the files that follow, the fortify verdict is not asked either. A file
# whose fortifiable calls all take buffers sized at run time (rows of a frame, chunks of a file)
# is built with _FORTIFY_SOURCE like the others but has no call for it to check, which
# hardening-check reports as "only unprotected functions found" (its manual calls it a false
# alarm); every other verdict still holds.
#
# A PE file (Windows) must have ASLR with high entropy (DYNAMIC_BASE, HIGH_ENTROPY_VA) and
# non-executable data (NX_COMPAT) among its DLL characteristics, and the stack protector's
# failure handler linked in.
set -euo pipefail
skip_fortify=()
failed=0
for file in "$@"; do
  if [ "$file" = --sizes-at-run-time ]; then
    skip_fortify=(--nofortify)
    continue
  fi
  if [ "$(head -c 2 "$file")" = MZ ]; then
    dump=$(x86_64-w64-mingw32-objdump -p "$file")
    for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
      grep -qw "$flag" <<<"$dump" || { echo "$file: no $flag" >&2; failed=1; }
    done
    symbols=$(x86_64-w64-mingw32-nm "$file")
    grep -qw __stack_chk_fail <<<"$symbols" ||
      { echo "$file: no stack protector (__stack_chk_fail is not linked in)" >&2; failed=1; }
  else
    if ! command -v hardening-check >/dev/null; then
      echo "hardening-check is not installed (Debian package devscripts); skipped" >&2
      exit 77
    fi
    hardening-check --nocfprotection "${skip_fortify[@]}" --quiet --verbose "$file" || failed=1
  fi
done
exit $failed
