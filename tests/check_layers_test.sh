#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The layer check on planted trees: an adapter including another adapter, the image library
# including a host, and the tool including an adapter's private header each fail, naming the
# include; a tree whose arrows all point down passes.
set -euo pipefail
check=$(dirname "$0")/check_layers.py
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

plant() {  # plant FILE INCLUDE: a source file that includes INCLUDE, and the file it names
  mkdir -p "$root/$(dirname "$1")"
  printf '#include "%s"\n' "$2" >"$root/$1"
  local target
  target=$(cd "$root/$(dirname "$1")" && realpath -m "$2")
  mkdir -p "$(dirname "$target")"
  touch "$target"
}

plant effect/Kernel.h ../support/ThreadPool.h
plant ofx/Render.cpp ../effect/Kernel.h
plant cli/commands/Run.cpp ../../image/Image.h
if ! python3 "$check" "$root" >/dev/null; then
  echo "a tree whose arrows all point down was refused" >&2
  exit 1
fi

for planted in 'ofx/Describe.cpp ../frei0r/Filter.h' 'image/Read.cpp ../minihost/World.h' \
    'cli/auto/Measure.h ../../aex/params/ParamIndex.h'; do
  read -r file include <<<"$planted"
  plant "$file" "$include"
  if errors=$(python3 "$check" "$root" 2>&1 >/dev/null); then
    echo "planted include passed: $file: #include \"$include\"" >&2
    exit 1
  fi
  grep -qF "$file: #include \"$include\"" <<<"$errors" || {
    echo "the refusal does not name $file's include: $errors" >&2
    exit 1
  }
  rm "$root/$file"
done
echo "every planted arrow refused"
