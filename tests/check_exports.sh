#!/usr/bin/env bash
# Checks what a built module exports and imports: exactly MainEntry and PluginDataEntryFunction2
# (or the functions named after the module) as functions of ours, and, for the Windows module, no
# MinGW runtime DLL among its imports.
# Usage: check_exports.sh MODULE [FUNCTION...]
set -euo pipefail
module=$1
shift
[ $# -gt 0 ] || set -- MainEntry PluginDataEntryFunction2
expected=$(printf '%s\n' "$@" | sort)

case "$module" in
  *.aex)
    dump=$(x86_64-w64-mingw32-objdump -p "$module")
    exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[ \t]*\[/ {print $NF; next} on {exit}' <<<"$dump" | sort)
    imports=$(awk '/DLL Name:/ {print $3}' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u)
    echo "imports: $(echo $imports)"
    if grep -E 'libstdc|libgcc|winpthread|libwinpthread|mingw' <<<"$imports"; then
      echo "$module imports a MinGW runtime DLL" >&2
      exit 1
    fi
    ;;
  *)
    exports=$(nm -D --defined-only "$module" | awk '$2 == "T" {print $3}' | sort)
    ;;
esac

echo "exports: $(echo $exports)"
if [ "$exports" != "$expected" ]; then
  echo "$module must export exactly $(echo $expected)" >&2
  exit 1
fi
