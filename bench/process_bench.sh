#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Whole processes of qz-threshold against the tools a user would pick instead, ImageMagick 6's
# convert, oiiotool, ffmpeg and vips, paired in one hyperfine run per row; ends with a table of
# ratios and targets.
# Usage: bench/process_bench.sh QZ_THRESHOLD. QZ_BENCH_RUNS sets hyperfine's runs (default 5).
set -euo pipefail

qz=$(realpath "${1:?give the qz-threshold to time}")
convert=/usr/bin/convert  # ImageMagick's; another program may be named convert on the PATH
bench=$(realpath "$(dirname "$0")")
photo=$bench/photo/garden.jpg  # a photograph (mate-backgrounds)
runs=${QZ_BENCH_RUNS:-5}
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

frames=120
echo "== inputs: $photo as 3840x2160 RGBA 8-bit PNG, RGB 16-bit TIFF, RGBA float EXR;"
echo "   $frames frames of 1920x1080 RGB and RGBA 8-bit PNG panning across it;"
echo "   3840x2160 RGB and RGBA PNG at 8 and 16 bits, 15360x8640 RGB PNG, 7680x4320 RGB PNG and RGBA float EXR"
# The photograph scaled to 4K, with a soft matte as its alpha; the 16-bit TIFF is scaled in 16
# bits, so that it holds every code in between.
$convert "$photo" -resize 3840x2160^ -gravity center -extent 3840x2160 \
  \( -size 3840x2160 radial-gradient:white-gray20 \) -alpha off -compose CopyOpacity -composite \
  -depth 8 PNG32:in-4k.png
$convert "$photo" -depth 16 -resize 3840x2160^ -gravity center -extent 3840x2160 -alpha off \
  -compress zip in-4k16.tif
oiiotool in-4k.png -d float -o in-4k.exr
# The same with a film grain, whose ragged edges a threshold keeps, as a scan's or a camera's.
$convert "$photo" -depth 16 -resize 3840x2160^ -gravity center -extent 3840x2160 -alpha off \
  -attenuate 0.5 +noise Gaussian -compress zip in-4k16-grain.tif
$convert in-4k.png -alpha off PNG24:in-4k-rgb8.png
$convert in-4k.png PNG32:in-4k-rgba8.png
$convert in-4k16.tif PNG48:in-4k-rgb16.png
$convert in-4k16.tif \( -size 3840x2160 radial-gradient:white-gray20 \) -alpha off \
  -compose CopyOpacity -composite PNG64:in-4k-rgba16.png
$convert "$photo" -resize 2560x1440^ -gravity center -extent 2560x1440 -alpha off pan.png
mkdir seq seq-rgba
seq 1 $frames | xargs -P "$cores" -I{} sh -c "$convert pan.png \
  -crop 1920x1080+\$(({} * 5))+\$(({} * 3)) +repage -alpha off \
  PNG24:seq/in.\$(printf %04d {}).png && $convert seq/in.\$(printf %04d {}).png \
  \( -size 1920x1080 radial-gradient:white-gray20 \) -alpha off -compose CopyOpacity -composite \
  PNG32:seq-rgba/in.\$(printf %04d {}).png"
# The large frames: the photograph scaled by vips, the EXR's alpha opaque.
vips resize "$photo" big.v 6 && vips crop big.v in-16k.png 0 0 15360 8640
vips resize "$photo" big.v 3 && vips crop big.v in-8k.png 0 0 7680 4320 &&
  vips bandjoin_const in-8k.png opaque.png 255 && oiiotool opaque.png -d float -o in-8k.exr
rm -f big.v opaque.png

# Times each named command in one hyperfine run, started directly rather than through a shell;
# keeps the medians in times.csv.
touch times.csv
timed() {
  local args=()
  while [ $# -gt 0 ]; do args+=(-n "$1" "$2"); shift 2; done
  hyperfine -N --runs "$runs" --warmup 1 --style basic --export-csv run.csv "${args[@]}" >&2
  tail -n +2 run.csv | cut -d, -f1,4 >>times.csv
}
median() { awk -F, -v name="$1" '$1 == name { print $2 }' times.csv; }
peak_mb() {  # the peak resident memory of a command, in MB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'
}
kb_of() { awk -v b="$(stat -c %s "$1")" 'BEGIN { print b / 1024 }'; }

echo "== start"
timed "qz --help" "$qz --help" "qz info" "$qz info" "convert -version" "$convert -version"
echo "== one 4K frame"
timed "qz png rgb" "$qz render in-4k.png -o qz-rgb.png --channel rgb" \
  "convert png rgb" "$convert in-4k.png -channel RGB -threshold 50% im-rgb.png" \
  "qz png luminance" "$qz render in-4k.png -o qz-lum.png" \
  "convert png luminance" "$convert in-4k.png -threshold 50% im-lum.png"
timed "qz tif16 rgb" "$qz render in-4k16.tif -o qz-rgb.tif --channel rgb" \
  "convert tif16 rgb" "$convert in-4k16.tif -channel RGB -threshold 50% im-rgb.tif"
timed "qz exr rgb" "$qz render in-4k.exr -o qz-rgb.exr --channel rgb" \
  "oiiotool exr copy" "oiiotool in-4k.exr -o oi.exr"
timed "qz tif16 blend auto" "$qz render in-4k16.tif -o qz-blend.tif --blend 1" \
  "qz tif16 blend fast" "$qz render in-4k16.tif -o qz-blend-fast.tif --blend 1 --compression fast"
timed "qz png blend auto" "$qz render in-4k.png -o qz-blend.png --blend 1" \
  "qz png blend fast" "$qz render in-4k.png -o qz-blend-fast.png --blend 1 --compression fast"
timed "qz 4k rgb8" "$qz render in-4k-rgb8.png -o qz-4k.png --channel rgb" \
  "qz 4k rgba8" "$qz render in-4k-rgba8.png -o qz-4k.png --channel rgb" \
  "qz 4k rgb16" "$qz render in-4k-rgb16.png -o qz-4k.png --channel rgb" \
  "qz 4k rgba16" "$qz render in-4k-rgba16.png -o qz-4k.png --channel rgb"
# The first N CPUs this process may use, as taskset takes them.
allowed=$(python3 -c 'import os; print(" ".join(map(str, sorted(os.sched_getaffinity(0)))))')
first_cpus() {
  local n=$1
  set -- $allowed
  echo "${@:1:$n}" | tr ' ' ,
}
# The jobs where each peer is timed doing the same work on 1, 2 and every core:
# - the grainy 16-bit frame thresholded per channel, each writing 16-bit deflate TIFF: vips (each
#   sample's top bit, the same two-level frame at levels 0 and 32768, with the predictor),
#   ImageMagick, GraphicsMagick and OpenCV;
# - the 4K RGBA PNG under its soft alpha, R, G and B thresholded and the alpha kept: vips's
#   linear, each of R, G, B scaled by 255 about 127 and clamped to 8 bits; beside its RGB twin;
# - the 4K 16-bit RGB PNG, each writing 16-bit PNG: vips (the top bit again), ImageMagick (which
#   stores the two levels in a palette of 8 bits), GraphicsMagick and oiiotool (moved below 0.5,
#   scaled past 1 and clamped).
peer_cores="1 2 $cores"
for n in $peer_cores; do
  on="taskset -c $(first_cpus "$n")"
  echo "== 4K frames on $n cores"
  timed "qz tif16 grain $n" "$on $qz render in-4k16-grain.tif -o qz-grain.tif --channel rgb" \
    "vips tif16 grain $n" "$on vips boolean_const in-4k16-grain.tif \
      vips-grain.tif[compression=deflate,predictor=horizontal] and 32768" \
    "convert tif16 grain $n" "$on $convert in-4k16-grain.tif -channel RGB -threshold 50% \
      -compress zip im-grain.tif" \
    "gm tif16 grain $n" "$on gm convert in-4k16-grain.tif -operator Red Threshold 50% \
      -operator Green Threshold 50% -operator Blue Threshold 50% -depth 16 -compress zip \
      gm-grain.tif" \
    "opencv tif16 grain $n" "$on /usr/bin/python3 $bench/opencv_threshold.py \
      in-4k16-grain.tif cv-grain.tif"
  timed "qz soft alpha $n" "$on $qz render in-4k-rgba8.png -o qz-soft.png --channel rgb" \
    "vips soft alpha $n" "$on vips linear --uchar in-4k-rgba8.png vips-soft.png \
      '255 255 255 1' ' -32385 -32385 -32385 0'" \
    "qz soft alpha twin $n" "$on $qz render in-4k-rgb8.png -o qz-twin.png --channel rgb"
  timed "qz png16 $n" "$on $qz render in-4k-rgb16.png -o qz-png16.png --channel rgb" \
    "vips png16 $n" "$on vips boolean_const in-4k-rgb16.png vips-png16.png and 32768" \
    "convert png16 $n" "$on $convert in-4k-rgb16.png -channel RGB -threshold 50% im-png16.png" \
    "gm png16 $n" "$on gm convert in-4k-rgb16.png -operator Red Threshold 50% \
      -operator Green Threshold 50% -operator Blue Threshold 50% -depth 16 gm-png16.png" \
    "oiiotool png16 $n" "$on oiiotool in-4k-rgb16.png --subc 0.5 --mulc 1e9 \
      --clamp:min=0:max=1 -d uint16 -o oi-png16.png"
done
# The frames that go in bands, on 2 and every core: the 16K PNG against vips, the 8K float EXR
# against vips (which writes TIFF, having no EXR writer) and oiiotool (R, G and B moved below 0.5,
# scaled past 1 and clamped, the alpha kept).
large_cores="2 $cores"
vips_16k="vips relational_const in-16k.png vips-16k.png moreeq 128"
vips_8k_exr="vips relational_const in-8k.exr vips-8k.tif moreeq 0.5"
oiiotool_8k_exr="oiiotool in-8k.exr --subc 0.49999997,0.49999997,0.49999997,0 \
  --mulc 1e30,1e30,1e30,1 --clamp:min=0,0,0,-1e30:max=1,1,1,1e30 -o oi-8k.exr"
for n in $large_cores; do
  on="taskset -c $(first_cpus "$n")"
  echo "== large frames on $n cores"
  timed "qz 16k png $n" "$on $qz render in-16k.png -o qz-16k.png --channel rgb" \
    "vips 16k png $n" "$on $vips_16k" \
    "qz 8k exr $n" "$on $qz render in-8k.exr -o qz-8k.exr --channel rgb" \
    "vips 8k exr $n" "$on $vips_8k_exr" \
    "oiiotool 8k exr $n" "$on $oiiotool_8k_exr"
done

# The sequence on the first 2 CPUs this process may use and on all of them, each in one paired
# run: qz-threshold (as many jobs as cores), ffmpeg's threshold by lookup table (grey, and each
# channel for --channel rgb) and ImageMagick under xargs -P.
mkdir out
for n in 1 2 "$cores"; do
  cpus=$(first_cpus "$n")
  on="taskset -c $cpus"
  echo "== $frames frames of 1080p on $n cores ($cpus)"
  timed "qz sequence $n" "$on $qz render seq/in.####.png -o out/qz.####.png --frames 1-$frames \
      --jobs $n" \
    "ffmpeg sequence $n" "$on ffmpeg -v error -y -i seq/in.%04d.png \
      -vf \"format=gray,lut=y='gte(val,128)*255'\" out/ff.%04d.png" \
    "qz sequence rgb $n" "$on $qz render seq/in.####.png -o out/qz.####.png --frames 1-$frames \
      --jobs $n --channel rgb" \
    "ffmpeg sequence rgb $n" "$on ffmpeg -v error -y -i seq/in.%04d.png \
      -vf \"lutrgb=r='gte(val,128)*255':g='gte(val,128)*255':b='gte(val,128)*255'\" \
      out/ff.%04d.png" \
    "convert sequence $n" "$on bash -c 'seq -f %04g 1 $frames | xargs -P $n -I{} \
      $convert seq/in.{}.png -channel RGB -threshold 50% out/im.{}.png'"
  # The same in RGBA, and the floors: every frame read and written again (a full blend, and
  # ffmpeg's copy of the frames to PNG).
  timed "qz sequence rgba $n" "$on $qz render seq-rgba/in.####.png -o out/qz.####.png \
      --frames 1-$frames --jobs $n --channel rgb" \
    "ffmpeg sequence rgba $n" "$on ffmpeg -v error -y -i seq-rgba/in.%04d.png \
      -vf \"lutrgb=r='gte(val,128)*255':g='gte(val,128)*255':b='gte(val,128)*255'\" \
      out/ff.%04d.png" \
    "qz floor $n" "$on $qz render seq/in.####.png -o out/qz.####.png --frames 1-$frames \
      --jobs $n --blend 1" \
    "qz floor rgba $n" "$on $qz render seq-rgba/in.####.png -o out/qz.####.png \
      --frames 1-$frames --jobs $n --blend 1" \
    "ffmpeg floor $n" "$on ffmpeg -v error -y -i seq/in.%04d.png out/ff.%04d.png"
done
# The floor: frames decoded, thresholded and encoded on one thread, one after another in one
# process, so that starting the process is not counted.
floor_frames=30
timed "qz frames on one thread" "$qz render seq/in.####.png -o out/one.####.png \
  --frames 1-$floor_frames --threads 1 --jobs 1"

# A world's bytes: width x height x 4 channels at 1, 2 or 4 bytes.
world_mb() { awk -v b="$1" 'BEGIN { printf "%.1f", 3840 * 2160 * 4 * b / 1048576 }'; }

# row NAME OURS PEER UNIT RATIO OP TARGET: a figure against the peer's, met when RATIO OP TARGET
# (OP <= or >=; info for a figure shown without a target).
printf '\n%-40s %13s %13s %8s %9s  %s\n' row qz-threshold peer ratio target status
row() {
  awk -v name="$1" -v ours="$2" -v peer="$3" -v unit="$4" -v ratio="$5" -v op="$6" -v t="$7" '
  BEGIN {
    met = (op == "<=") ? ratio <= t : ratio >= t
    if (op == "info")
      printf("%-40s %9.4g %-3s %9.4g %-3s %7.2fx %9s  %s\n", name, ours, unit, peer, unit, ratio,
             "", "no target")
    else
      printf("%-40s %9.4g %-3s %9.4g %-3s %7.2fx %3s %5.2fx  %s\n", name, ours, unit, peer, unit,
             ratio, op, t, met ? "met" : "NOT MET")
  }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf("%.4f", (b > 0) ? a / b : 0) }'; }
absolute() {  # NAME VALUE PEER UNIT LIMIT: a figure against a fixed limit, the peer's beside it
  awk -v name="$1" -v v="$2" -v peer="$3" -v unit="$4" -v t="$5" 'BEGIN {
    printf("%-40s %9.4g %-3s %9.4g %-3s %8s %3s %5g%s  %s\n", name, v, unit, peer, unit, "", "<=",
           t, unit, (v <= t) ? "met" : "NOT MET")
  }'
}

milliseconds() { awk -v s="$(median "$1")" 'BEGIN { print s * 1000 }'; }
for start in "qz --help" "qz info"; do
  absolute "start: $start (peer convert -version)" "$(milliseconds "$start")" \
    "$(milliseconds "convert -version")" ms 20
  absolute "start: $start, peak memory" "$(peak_mb "$qz" ${start#qz })" \
    "$(peak_mb $convert -version)" MB 20
done
for form in "png rgb" "png luminance" "tif16 rgb"; do
  row "4K ${form}: time vs convert" "$(median "qz $form")" "$(median "convert $form")" s \
    "$(ratio "$(median "qz $form")" "$(median "convert $form")")" "<=" 0.8
done
for file in rgb.png rgb.tif lum.png; do
  # convert stores the luminance form as grey where qz-threshold keeps the input's RGBA, so that
  # size is shown without a target.
  op="<="
  if [ "$file" = lum.png ]; then op=info; fi
  row "4K ${file}: file size vs convert" "$(kb_of "qz-$file")" "$(kb_of "im-$file")" KB \
    "$(ratio "$(kb_of "qz-$file")" "$(kb_of "im-$file")")" "$op" 1.1
done
for n in $peer_cores; do
  for peer in vips convert gm opencv; do
    row "4K tif16 grain, $n cores: time vs $peer" "$(median "qz tif16 grain $n")" \
      "$(median "$peer tif16 grain $n")" s \
      "$(ratio "$(median "qz tif16 grain $n")" "$(median "$peer tif16 grain $n")")" "<=" 0.77
  done
done
smallest_of() { stat -c '%s %n' "$@" | sort -n | head -1 | cut -d' ' -f2; }
size_row() {  # NAME OURS PEER: a file's size against a peer's, within 10%
  row "$1: file size vs $3" "$(kb_of "$2")" "$(kb_of "$3")" KB \
    "$(ratio "$(kb_of "$2")" "$(kb_of "$3")")" "<=" 1.1
}
for n in $peer_cores; do
  row "4K soft alpha, $n cores: time vs vips" "$(median "qz soft alpha $n")" \
    "$(median "vips soft alpha $n")" s \
    "$(ratio "$(median "qz soft alpha $n")" "$(median "vips soft alpha $n")")" "<=" 0.77
  row "4K soft alpha, $n cores: time vs RGB twin" "$(median "qz soft alpha $n")" \
    "$(median "qz soft alpha twin $n")" s \
    "$(ratio "$(median "qz soft alpha $n")" "$(median "qz soft alpha twin $n")")" "<=" 1.5
  for peer in vips convert gm oiiotool; do
    row "4K png16, $n cores: time vs $peer" "$(median "qz png16 $n")" \
      "$(median "$peer png16 $n")" s \
      "$(ratio "$(median "qz png16 $n")" "$(median "$peer png16 $n")")" "<=" 0.77
  done
done
size_row "4K tif16 grain" qz-grain.tif \
  "$(smallest_of vips-grain.tif im-grain.tif gm-grain.tif cv-grain.tif)"
size_row "4K soft alpha" qz-soft.png vips-soft.png
# ImageMagick's file holds the two levels in a palette, not in 16 bits: shown without a target.
size_row "4K png16" qz-png16.png "$(smallest_of vips-png16.png gm-png16.png oi-png16.png)"
row "4K png16: file size vs im-png16.png (8-bit)" "$(kb_of qz-png16.png)" \
  "$(kb_of im-png16.png)" KB "$(ratio "$(kb_of qz-png16.png)" "$(kb_of im-png16.png)")" info 0
for n in $large_cores; do
  row "16K png, $n cores: time vs vips" "$(median "qz 16k png $n")" "$(median "vips 16k png $n")" \
    s "$(ratio "$(median "qz 16k png $n")" "$(median "vips 16k png $n")")" "<=" 0.77
  for peer in vips oiiotool; do
    row "8K float exr, $n cores: time vs $peer" "$(median "qz 8k exr $n")" \
      "$(median "$peer 8k exr $n")" s \
      "$(ratio "$(median "qz 8k exr $n")" "$(median "$peer 8k exr $n")")" "<=" 0.77
  done
done
row "4K float exr: time vs oiiotool copy" \
  "$(median "qz exr rgb")" "$(median "oiiotool exr copy")" s \
  "$(ratio "$(median "qz exr rgb")" "$(median "oiiotool exr copy")")" "<=" 0.8
for form in tif16 png; do
  row "4K $form blend 1: auto's time vs fast's" "$(median "qz $form blend auto")" \
    "$(median "qz $form blend fast")" s \
    "$(ratio "$(median "qz $form blend auto")" "$(median "qz $form blend fast")")" "<=" 1.25
done
fps() { awk -v t="$(median "$1")" -v n="$frames" 'BEGIN { print (t > 0) ? n / t : 0 }'; }
# The peer's frame rate over ours, as a ratio of times.
rate_ratio() { ratio "$(median "$2")" "$(median "$1")"; }
for n in 1 2 "$cores"; do
  label="$frames x 1080p, $n cores"
  row "$label: frame rate vs ffmpeg" "$(fps "qz sequence $n")" "$(fps "ffmpeg sequence $n")" fps \
    "$(rate_ratio "qz sequence $n" "ffmpeg sequence $n")" ">=" 1.2
  row "$label, rgb: frame rate vs ffmpeg lutrgb" "$(fps "qz sequence rgb $n")" \
    "$(fps "ffmpeg sequence rgb $n")" fps \
    "$(rate_ratio "qz sequence rgb $n" "ffmpeg sequence rgb $n")" ">=" 1.5
  op="info"
  if [ "$n" = "$cores" ]; then op=">="; fi
  row "$label: frame rate vs convert (xargs -P)" "$(fps "qz sequence rgb $n")" \
    "$(fps "convert sequence $n")" fps \
    "$(rate_ratio "qz sequence rgb $n" "convert sequence $n")" "$op" 1.5
  row "$label, rgba: frame rate vs ffmpeg lutrgb" "$(fps "qz sequence rgba $n")" \
    "$(fps "ffmpeg sequence rgba $n")" fps \
    "$(rate_ratio "qz sequence rgba $n" "ffmpeg sequence rgba $n")" ">=" 1.5
  row "$label, rgb: time vs reading and writing them" "$(median "qz sequence rgb $n")" \
    "$(median "qz floor $n")" s "$(ratio "$(median "qz sequence rgb $n")" "$(median "qz floor $n")")" \
    "<=" 1.2
  row "$label, rgba: time vs reading and writing them" "$(median "qz sequence rgba $n")" \
    "$(median "qz floor rgba $n")" s \
    "$(ratio "$(median "qz sequence rgba $n")" "$(median "qz floor rgba $n")")" "<=" 1.2
  row "$label: ffmpeg's floor vs ours" "$(fps "qz floor $n")" "$(fps "ffmpeg floor $n")" fps \
    "$(rate_ratio "qz floor $n" "ffmpeg floor $n")" info 0
  # The floor's frame rate: cores over one frame's one-thread time.
  floor_fps=$(awk -v t="$(median "qz frames on one thread")" -v n="$n" -v f="$floor_frames" \
    'BEGIN { print n * f / t }')
  row "$label: frame rate vs the floor" "$(fps "qz sequence $n")" "$floor_fps" fps \
    "$(ratio "$floor_fps" "$(fps "qz sequence $n")")" "<=" 1.25
done
for depth in 8 16; do
  row "4K png $depth-bit: RGBA's time vs RGB's" "$(median "qz 4k rgba$depth")" \
    "$(median "qz 4k rgb$depth")" s "$(ratio "$(median "qz 4k rgba$depth")" "$(median "qz 4k rgb$depth")")" \
    "<=" 1.3
done
# Peak memory of every job from 4K up against vips's for the same job, on every core; the frames
# that go in bands also against a fixed bound.
memory_row() {  # NAME LIMIT INPUT OUTPUT VIPS-COMMAND...
  local name=$1 limit=$2 input=$3 output=$4
  shift 4
  local ours theirs
  ours=$(peak_mb "$qz" render "$input" -o "$output" --channel rgb)
  theirs=$(peak_mb "$@")
  row "$name: peak memory vs vips" "$ours" "$theirs" MB "$(ratio "$ours" "$theirs")" "<=" 1.5
  if [ "$limit" != - ]; then absolute "$name: peak memory (peer vips)" "$ours" "$theirs" MB "$limit"; fi
}
memory_row "4K png" - in-4k-rgb8.png qz-rgb8.png \
  vips relational_const in-4k-rgb8.png vips-rgb8.png moreeq 128
memory_row "4K soft alpha" - in-4k-rgba8.png qz-soft.png \
  vips linear --uchar in-4k-rgba8.png vips-soft.png '255 255 255 1' ' -32385 -32385 -32385 0'
memory_row "4K png16" - in-4k-rgb16.png qz-png16.png \
  vips boolean_const in-4k-rgb16.png vips-png16.png and 32768
memory_row "4K tif16 grain" - in-4k16-grain.tif qz-grain.tif \
  vips boolean_const in-4k16-grain.tif 'vips-grain.tif[compression=deflate,predictor=horizontal]' \
  and 32768
memory_row "4K float exr" - in-4k.exr qz-rgb.exr \
  vips relational_const in-4k.exr vips-4k.tif moreeq 0.5
memory_row "8K png" - in-8k.png qz-8k.png vips relational_const in-8k.png vips-8k.png moreeq 128
memory_row "8K float exr" 512 in-8k.exr qz-8k.exr $vips_8k_exr
memory_row "16K png" 256 in-16k.png qz-16k.png $vips_16k
# One frame in flight holds its input and its output world; the rest should stay within 10%.
for input in "in-4k.png 1 qz-rgb.png" "in-4k16.tif 2 qz-rgb.tif" "in-4k.exr 4 qz-rgb.exr"; do
  set -- $input
  worlds=$(awk -v w="$(world_mb "$2")" 'BEGIN { print 2 * w }')
  peak=$(peak_mb "$qz" render "$1" -o "$3" --channel rgb)
  row "peak memory ${1#in-} vs two worlds" "$peak" "$worlds" MB "$(ratio "$peak" "$worlds")" \
    "<=" 1.1
done
echo
echo "ratio: qz-threshold's figure over the peer's (times, sizes, memory) or the peer's time over"
echo "ours (frame rate; against the floor, the floor's rate over ours); times are hyperfine's"
echo "medians of $runs runs, memory the peak RSS. The floor is a frame read, thresholded and"
echo "written on one thread (in a run of $floor_frames), times the frames, over the cores. ffmpeg"
echo "writes one grey channel for the luminance form, where qz-threshold keeps the input's three."
