#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Fails when a library or object file of the project defines a symbol outside namespace qz, the
# C entry points of the modules excepted (hosts look them up by those names), and names each such
# symbol. Symbols of the standard library and of the libraries we use (Boost.Asio defines some at
# the top level) are theirs.
# Usage: check_namespaces.sh FILE.a|FILE.o...
set -euo pipefail
strays=$(for file in "$@"; do nm --defined-only "$file"; done | awk '
  NF == 3 && $2 ~ /^[TDBRVWu]$/ { print $3 }' | sort -u | awk '
  /^(MainEntry|PluginDataEntryFunction2|OfxGetPlugin|OfxGetNumberOfPlugins|f0r_[a-z0-9_]+)$/ { next }
  /^(boost_|__)/ { next }  # C functions of Boost, and those of the compiler and sanitizers
  /^(DW\.ref\.|_GLOBAL__|\.)/ { next }
  !/^_Z/ { print; next }
  {
    # Past the prefixes of guard variables, typeinfo, vtables, thunks and local entities, the
    # first name of the nesting is the namespace.
    name = substr($0, 3)
    sub(/^(GV|T[VIST]|Th[n]?[0-9]+_|Tv[n]?[0-9]+_[n]?[0-9]+_)/, "", name)
    if (name ~ /^P*F/) next  # the typeinfo of a function type: a type, not a name of ours
    sub(/^Z/, "", name)
    sub(/^N[rVKRO]*/, "", name)
    if (name !~ /^(2qz|S[tabsiod]|9__gnu_cxx|3CLI|8nlohmann|5boost|[0-9]+asio_)/) print
  }' | c++filt)
if [ -n "$strays" ]; then
  echo "symbols outside namespace qz:"
  echo "$strays"
  exit 1
fi
echo "every symbol of $# files is in namespace qz"
