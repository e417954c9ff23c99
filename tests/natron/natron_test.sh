#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# QZ Threshold inside NatronRenderer, a real OpenFX host, against qz-threshold: a PNG and an EXR
# (odd and even widths, soft alpha) read by Natron's Read node, each case of the table rendered
# by the plug-in and written as a float EXR, compared float for float with
# `qz-threshold render --depth 32` of the same file; and five frames with the threshold keyed at
# the first and the last against the tool's ramp. One NatronRenderer process renders every case.
# The project's 16-bit TIFF and HDR EXR samples go through the same table. Skips (exit 77) when
# the prebuilt host is not beside the project.
# Usage: natron_test.sh QZ_THRESHOLD QZ_COMPARE_FRAMES BUNDLE NATRON_FOLDER SAMPLES WORK_FOLDER
# BUNDLE "" sets no OFX_PLUGIN_PATH: Natron finds the plug-in in /usr/OFX/Plugins, as it does once
# the package is installed, and its own Read and Write nodes in NATRON_FOLDER/Plugins/OFX/Natron.
set -euo pipefail
tool=$1 compare=$2 bundle=$3 natron=$4 samples=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)

if [ ! -x "$natron/bin/NatronRenderer" ]; then
  echo "skipped: no NatronRenderer at $natron (the prebuilt OpenFX host that lies beside the" \
       "project in ../shared/hosts/natron; a clone on its own has none)"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/plugins" "$work/home"
plugin_path=()
if [ -n "$bundle" ]; then
  # The bundle as built, not a copy that a later build would leave behind.
  ln -s "$bundle" "$work/plugins/QZThreshold.ofx.bundle"
  plugin_path=("OFX_PLUGIN_PATH=$work/plugins:$natron/Plugins")
fi
cd "$work"

# The inputs: uniform noise in every channel, alpha included (soft alpha), so that every case
# meets values on both sides of its threshold; and the samples, with values below 0 and above 1.
oiiotool --pattern noise:type=uniform:min=0:max=1:seed=3 17x9 4 -d uint8 -o odd.png
oiiotool --pattern noise:type=uniform:min=0:max=1:seed=4 16x8 4 -d uint8 -o even.png
oiiotool --pattern noise:type=uniform:min=0:max=1:seed=5 15x7 4 -d float -o odd.exr
oiiotool --pattern noise:type=uniform:min=0:max=1:seed=6 16x8 4 -d float -o even.exr
cp "$samples/colours-rgba16.tif" "$samples/colours-hdr.exr" .
inputs=(odd.png even.png odd.exr even.exr colours-rgba16.tif colours-hdr.exr)

# name channel threshold invert blend
cases=(
  "luminance luminance 0.5 0 0"
  "rgb rgb 0.5 0 0"
  "saturation saturation 0.5 0 0"
  "alpha alpha 0.5 0 0"
  "threshold-0 luminance 0 0 0"
  "threshold-1 luminance 1 0 0"
  "threshold-odd rgb 0.353 0 0"
  "invert luminance 0.5 1 0"
  "saturation-invert-odd saturation 0.353 1 0"
  "alpha-invert-blend alpha 0.353 1 0.25"
  "blend-quarter rgb 0.5 0 0.25"
  "blend-whole saturation 0.5 0 1"
  "alpha-threshold-0 alpha 0 0 0"
  "rgb-invert-1 rgb 1 1 0"
)
label() {
  case $1 in luminance) echo Luminance ;; rgb) echo RGB ;; saturation) echo Saturation ;; alpha) echo Alpha ;; esac
}
bool() { [ "$1" = 1 ] && echo true || echo false; }

# The cases for NatronRenderer, as JSON; the keyed ramp last.
{
  echo "["
  for input in "${inputs[@]}"; do
    for c in "${cases[@]}"; do
      read -r name channel threshold invert blend <<<"$c"
      echo "{\"in\": \"$work/$input\", \"out\": \"$work/natron-$name-${input/./-}.exr\"," \
           "\"first\": 1, \"last\": 1, \"params\": {\"channel\": \"$(label "$channel")\"," \
           "\"threshold\": $threshold, \"invert\": $(bool "$invert"), \"blend\": $blend}},"
    done
  done
  echo "{\"in\": \"$work/odd.exr\", \"out\": \"$work/natron-keyed.####.exr\", \"first\": 1," \
       "\"last\": 5, \"params\": {\"channel\": \"RGB\", \"threshold\": {\"1\": 0.2, \"5\": 0.8}}}"
  echo "]"
} >cases.json

# NatronRenderer in the background while the tool renders the same cases. Its exit status
# means nothing: the script's own line, and the files, do.
QZ_CASES=$work/cases.json HOME=$work/home OCIO=$here/identity.ocio \
  env "${plugin_path[@]}" timeout 300 "$natron/bin/NatronRenderer" --no-settings --clear-openfx-cache \
  -t "$here/render_cases.py" </dev/null >natron.log 2>&1 &
natron_pid=$!
trap 'kill "$natron_pid" 2>/dev/null || true' EXIT

: >pairs.txt
for input in "${inputs[@]}"; do
  for c in "${cases[@]}"; do
    read -r name channel threshold invert blend <<<"$c"
    flags=(--channel "$channel" --threshold "$threshold" --blend "$blend")
    [ "$invert" = 1 ] && flags+=(--invert)
    out=tool-$name-${input/./-}.exr
    "$tool" render "$input" -o "$out" --depth 32 "${flags[@]}" 2>>tool.log
    printf '%s\t%s\t%s\n' "$name on $input" "natron-$name-${input/./-}.exr" "$out" >>pairs.txt
  done
done
"$tool" render odd.exr -o 'tool-keyed.####.exr' --depth 32 --channel rgb --threshold 0.2:0.8 \
  --frames 1-5 2>>tool.log
for frame in 0001 0002 0003 0004 0005; do
  printf '%s\t%s\t%s\n' "threshold keyed 0.2 to 0.8, frame $frame" "natron-keyed.$frame.exr" \
    "tool-keyed.$frame.exr" >>pairs.txt
done
status=0
wait "$natron_pid" || status=$?
if ! grep -q '^RENDERED' natron.log; then
  echo "NatronRenderer did not render every case (status $status); its log:" >&2
  grep -v '^Load OFX Plugins' natron.log | tail -n 30 >&2
  exit 1
fi
# The pairs, compared in one process.
"$compare" pairs.txt
