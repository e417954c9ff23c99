#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A 1080p clip through ffmpeg with the frei0r filter (qz_threshold.so: RGB at 0.5, plain and
# blended 25% with the original) against ffmpeg's own fastest way to do the same to the clip,
# lutrgb with one table per channel (on every core and on one), and against reading the clip
# alone; one paired hyperfine run, as frames per second. The frei0r filter's frames are checked
# equal to lutrgb's first.
# Usage: bench/frei0r_bench.sh FREI0R_DIR. QZ_BENCH_RUNS sets hyperfine's runs (default 5).
set -euo pipefail

export FREI0R_PATH=$(realpath "${1:?give the folder of qz_threshold.so}")
photo=/usr/share/backgrounds/mate/nature/Garden.jpg  # a photograph (mate-backgrounds)
runs=${QZ_BENCH_RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 12 distinct frames panning across the photograph, raw RGBA so that decoding costs nothing;
# read 20 times over, 240 frames.
distinct=12
loops=20
frames=$((distinct * loops))
echo "== input: $frames frames of 1920x1080 RGBA from $photo"
ffmpeg -nostdin -loglevel error -loop 1 -i "$photo" \
  -vf "scale=2560:1440:force_original_aspect_ratio=increase,crop=1920:1080:n*20:n*10" \
  -frames:v "$distinct" -pix_fmt rgba -f rawvideo clip.rgba
clip=(-nostdin -loglevel error -stream_loop $((loops - 1)) -f rawvideo -pix_fmt rgba
      -s 1920x1080 -i clip.rgba)
frei0r="frei0r=qz_threshold:0.5|rgb|n|0"
frei0r_blend="frei0r=qz_threshold:0.5|rgb|n|0.25"
# The RGB threshold at 0.5 in 8 bits: a channel of 128 or more becomes 255, alpha is kept; the
# blend is the host blend's (a*(65536-r) + b*r + 32768) >> 16 with r = 0.25 * 65536.
lut() { echo "lutrgb=r=$1:g=$1:b=$1"; }
step="255*gte(val\,128)"
lutrgb=$(lut "$step")
lutrgb_blend=$(lut "floor(($step*49152+val*16384+32768)/65536)")

same() {  # FREI0R LUTRGB: the two filters give the same frames
  ffmpeg -y "${clip[@]}" -frames:v "$distinct" -vf "$1" -f rawvideo frei0r.rgba
  ffmpeg -y "${clip[@]}" -frames:v "$distinct" -vf "$2" -f rawvideo lutrgb.rgba
  cmp -s frei0r.rgba lutrgb.rgba || { echo "$1 and $2 give different frames" >&2; exit 1; }
}
same "$frei0r" "$lutrgb"
same "$frei0r_blend" "$lutrgb_blend"
echo "== the frei0r filter's frames equal lutrgb's, plain and blended"

ffmpeg_line() { printf '%q ' ffmpeg "${clip[@]}" "$@" -f null -; }
hyperfine -N --runs "$runs" --warmup 1 --style basic --export-csv times.csv \
  -n "ffmpeg frei0r qz_threshold" "$(ffmpeg_line -vf "$frei0r")" \
  -n "ffmpeg lutrgb" "$(ffmpeg_line -vf "$lutrgb")" \
  -n "ffmpeg lutrgb on 1 thread" "$(ffmpeg_line -filter_threads 1 -vf "$lutrgb")" \
  -n "ffmpeg frei0r 25% blend" "$(ffmpeg_line -vf "$frei0r_blend")" \
  -n "ffmpeg lutrgb 25% blend" "$(ffmpeg_line -vf "$lutrgb_blend")" \
  -n "ffmpeg reading the clip" "$(ffmpeg_line -vf null)" >&2

# Each row against lutrgb doing the same: the plain threshold, or the blended one.
printf '\n%-32s %10s %12s\n' "1080p, $frames frames" "frames/s" "vs lutrgb"
tail -n +2 times.csv | awk -F, -v frames="$frames" '
  { name[NR] = $1; fps[NR] = frames / $4; peer[$1] = fps[NR] }
  END {
    for (i = 1; i <= NR; i++) {
      against = name[i] ~ /blend/ ? "ffmpeg lutrgb 25% blend" : "ffmpeg lutrgb"
      printf("%-32s %10.1f %11.2fx\n", name[i], fps[i], fps[i] / peer[against])
    }
  }'
