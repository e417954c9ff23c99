#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Checks what a built module exports and imports: exactly the named symbols of ours (by default
# MainEntry and PluginDataEntryFunction2, the .aex's), and, for a Windows module, no MinGW runtime
# DLL among its imports. Usage: check_exports.sh MODULE [EXPORTED_FUNCTION...]
set -euo pipefail
module=$1
shift
[ $# -gt 0 ] || set -- MainEntry PluginDataEntryFunction2
expected=$(printf '%s\n' "$@" | sort)

# Windows modules (.aex, and OpenFX's .ofx built for Windows) are PE files, which start with "MZ".
if [ "$(head -c 2 "$module")" = MZ ]; then
  dump=$(x86_64-w64-mingw32-objdump -p "$module")
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[ \t]*\[/ {print $NF; next} on {exit}' <<<"$dump" | sort)
  imports=$(awk '/DLL Name:/ {print $3}' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u)
  echo "imports: $(echo $imports)"
  if grep -E 'libstdc|libgcc|winpthread|libwinpthread|mingw' <<<"$imports"; then
    echo "$module imports a MinGW runtime DLL" >&2
    exit 1
  fi
else
  # Every defined dynamic symbol, of every kind: functions, data, weak and unique symbols alike.
  exports=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort)
fi

echo "exports: $(echo $exports)"
if [ "$exports" != "$expected" ]; then
  echo "$module must export exactly $(echo $expected)" >&2
  exit 1
fi
