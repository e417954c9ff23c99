#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The committed sample frames are exactly what the generator makes: check_samples.sh GENERATOR
# SAMPLES_FOLDER.
set -euo pipefail
generator=$1
samples=$2
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
"$generator" "$fresh"
for made in "$fresh"/*; do
  committed="$samples/$(basename "$made")"
  if ! idiff -q -fail 0 -warn 0 "$committed" "$made"; then
    echo "$committed differs from what the generator makes" >&2
    exit 1
  fi
done
echo "samples match the generator"
