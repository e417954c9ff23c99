#!/usr/bin/env bash
# A 1080p clip through ffmpeg with the frei0r filter (qz_threshold.so: RGB at 0.5) against
# ffmpeg's own fastest threshold of the same clip, lutrgb with one table per channel (on every
# core and on one), and against reading the clip alone; one paired hyperfine run, as frames per
# second. The frei0r filter's frames are checked equal to lutrgb's first.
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
# The RGB threshold at 0.5 in 8 bits: a channel of 128 or more becomes 255, alpha is kept.
step="255*gte(val\,128)"
lutrgb="lutrgb=r=$step:g=$step:b=$step"

ffmpeg "${clip[@]}" -frames:v "$distinct" -vf "$frei0r" -f rawvideo frei0r.rgba
ffmpeg "${clip[@]}" -frames:v "$distinct" -vf "$lutrgb" -f rawvideo lutrgb.rgba
cmp -s frei0r.rgba lutrgb.rgba || { echo "frei0r and lutrgb give different frames" >&2; exit 1; }
echo "== the frei0r filter's frames equal lutrgb's"

ffmpeg_line() { printf '%q ' ffmpeg "${clip[@]}" "$@" -f null -; }
hyperfine -N --runs "$runs" --warmup 1 --style basic --export-csv times.csv \
  -n "ffmpeg frei0r qz_threshold" "$(ffmpeg_line -vf "$frei0r")" \
  -n "ffmpeg lutrgb" "$(ffmpeg_line -vf "$lutrgb")" \
  -n "ffmpeg lutrgb on 1 thread" "$(ffmpeg_line -filter_threads 1 -vf "$lutrgb")" \
  -n "ffmpeg reading the clip" "$(ffmpeg_line -vf null)" >&2

printf '\n%-32s %10s %12s\n' "1080p, $frames frames" "frames/s" "vs lutrgb"
tail -n +2 times.csv | awk -F, -v frames="$frames" '
  { name[NR] = $1; fps[NR] = frames / $4; if ($1 == "ffmpeg lutrgb") peer = fps[NR] }
  END { for (i = 1; i <= NR; i++) printf("%-32s %10.1f %11.2fx\n", name[i], fps[i], fps[i] / peer) }'
