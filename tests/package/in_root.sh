#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Run inside a fresh Debian 12 root (debian_root.sh): the packages installed as users install
# them, then used with no environment variable pointing at them, then removed.
#   1. Each package alone (the OpenImageIO module with the tool it extends): apt-get install pulls
#      only what it depends on, within its bounds (the frei0r filter at most 3 packages, the tool
#      at most 25 packages and 15 MB of download); what it holds works (the tool renders every
#      sample and, without the OpenImageIO module, names that module's package for a BMP, which
#      renders once it is installed); purge --autoremove leaves no file that was not there before.
#   2. With the hosts installed: every package, then again over itself; ffmpeg, melt, GStreamer,
#      NatronRenderer, gegl and libobs find the effect on their default paths and render the
#      tool's frames;
#      man opens the manual; removing each package leaves none of its files; purge forgets them.
# Usage: in_root.sh DIST SOURCE NATRON_FOLDER WORK
#   DIST holds the packages; SOURCE is the project's tree with its native build (tests, samples,
#   the frame comparer); NATRON_FOLDER the prebuilt NatronRenderer, or "" to leave Natron out.
set -euo pipefail
dist=$1 source=$2 natron=$3 work=$4
tool=/usr/bin/qz-threshold
rm -rf "$work"
mkdir -p "$work"

step() { echo "== package: $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
apt_get() { apt-get "$@" -y -q -o Dpkg::Use-Pty=0 >>"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log" >&2; fail "apt-get $*"; }; }
deb() { echo "$dist/$1_"*_amd64.deb; }  # PACKAGE: its file
packages=(qz-threshold qz-threshold-oiio qz-threshold-ofx qz-threshold-frei0r qz-threshold-obs
          qz-threshold-gegl)
# Every file and folder of the root but those of the system's own bookkeeping, caches and logs,
# and the folders bound in from outside. The bookkeeping includes the backups of the account
# files that adduser leaves when a package adds a system user (dbus, which libobs pulls).
tree() {
  find / \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /root \
    -o -path /etc/passwd- -o -path /etc/group- -o -path /etc/shadow- -o -path /etc/gshadow- \
    -o -path /var/cache -o -path /var/log -o -path /var/lib/apt -o -path /var/lib/dpkg \
    -o -path /var/tmp -o -path "$source" -o -path "${natron:-/nonexistent}" \
    -o -path "$dist" \) -prune -o -printf '%y %p\n' | sort
}
# apt keeps a dependency that a package of the base system recommends (apt itself recommends
# ca-certificates); what is left besides the packages installed before is purged too, so that the
# files that remain are those of the root before.
installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 ~ /^.i/ { print $2 }' | sort
}
purge_leftovers() {  # PACKAGES_BEFORE
  local left
  mapfile -t left < <(installed_packages | comm -13 "$1" -)
  [ ${#left[@]} -eq 0 ] && return
  echo "purging what apt keeps for the base system's recommendations: ${left[*]}"
  apt_get purge "${left[@]}"
}
# Nothing left that was not there BEFORE. (A file can also go missing: dpkg, unaware of /bin
# being /usr/bin, removes a dependency's /bin path that another package still owns below /usr;
# that is Debian's own, and not a file left behind.)
nothing_left() {  # BEFORE MESSAGE
  tree | comm -13 "$1" - >"$work/left.txt"
  if [ -s "$work/left.txt" ]; then
    head -n 40 "$work/left.txt" >&2
    fail "$2"
  fi
}
# The download apt reported for the last install, in kB: "Need to get 2,345 kB of archives.", or
# "Need to get 0 B/101 kB of archives." where all it needs is at hand (our own files).
downloaded_kb() {
  grep '^Need to get ' "$work/install.log" | tail -n 1 |
    awk '{ gsub(",", "", $4); n = $4 + 0; split($5, unit, "/");
           print (unit[1] == "MB") ? n * 1000 : (unit[1] == "kB") ? n : n / 1000 }'
}
# A 2x1 BMP, black and white: a format that only the OpenImageIO module reads.
write_bmp() {  # FILE
  printf 'BM\x3e\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0'\
'\x08\0\0\0\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\0\0' >"$1"
}

# Installs PACKAGE (and the packages it extends) alone into the fresh root, checks what it pulls
# against its Depends and BOUNDS (at most "PACKAGES [MEGABYTES]" pulled besides ours, or "" for
# no bound), runs CHECK, then purges it.
alone() {  # PACKAGE "WITH..." "BOUNDS" CHECK
  local package=$1 with=$2 bounds=$3 check=$4 files=() count kb most_packages most_mb needed extra
  for name in $with $package; do files+=("$(deb "$name")"); done
  step "$package alone in a fresh root"
  apt-get clean
  apt-get install -y -q -o Dpkg::Use-Pty=0 "${files[@]}" >"$work/install.log" 2>&1 ||
    { tail -n 30 "$work/install.log" >&2; fail "apt-get install ${files[*]}"; }
  installed_packages | comm -13 "$work/packages-before.txt" - |
    grep -vxF -f <(printf '%s\n' $with "$package") >"$work/pulled.txt" || true
  count=$(wc -l <"$work/pulled.txt")
  kb=$(downloaded_kb)
  echo "$package pulled $count packages besides ours, $kb kB of download:" \
    "$(head -n 20 "$work/pulled.txt" | tr '\n' ' ')$([ "$count" -le 20 ] || echo ...)"
  # Nothing but what its Depends name, and what those depend on or recommend in turn.
  needed=$(apt-cache depends --recurse --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances $with "$package" | grep -v '^ ' | sort -u)
  extra=$(comm -23 "$work/pulled.txt" <(echo "$needed")) || true
  [ -z "$extra" ] || fail "$package pulled packages it does not depend on: $extra"
  if [ -n "$bounds" ]; then
    read -r most_packages most_mb <<<"$bounds"
    [ "$count" -le "$most_packages" ] ||
      fail "$package pulled $count packages, more than $most_packages"
    [ -z "$most_mb" ] || awk -v kb="$kb" -v mb="$most_mb" 'BEGIN { exit !(kb <= mb * 1000) }' ||
      fail "$package needed $kb kB of download, more than $most_mb MB"
  fi
  "$check"
  step "purging $package leaves no file behind"
  apt_get purge --autoremove $with "$package"
  purge_leftovers "$work/packages-before.txt"
  nothing_left "$work/fresh.txt" "purging $package left the files above"
}

check_tool() {
  step "qz-threshold render renders the samples, no variable set"
  for sample in "$source"/samples/colours-*; do
    name=$(basename "$sample")
    "$tool" render "$sample" -o "$work/out-$name" || fail "qz-threshold render $name"
    [ -s "$work/out-$name" ] || fail "qz-threshold render $name wrote nothing"
  done
  "$tool" info >"$work/info.txt" || fail "qz-threshold info"
  step "without the OpenImageIO module, a BMP names its package"
  write_bmp "$work/in.bmp"
  if "$tool" render "$work/in.bmp" -o "$work/out.png" 2>"$work/bmp.txt"; then
    fail "qz-threshold rendered a BMP without its OpenImageIO module"
  fi
  grep -qF 'install the package qz-threshold-oiio' "$work/bmp.txt" ||
    fail "the BMP's error names no package: $(cat "$work/bmp.txt")"
}
check_oiio() {
  step "with the OpenImageIO module, a BMP renders"
  write_bmp "$work/in.bmp"
  "$tool" render "$work/in.bmp" -o "$work/out.bmp" || fail "qz-threshold render in.bmp"
  [ -s "$work/out.bmp" ] || fail "qz-threshold render in.bmp wrote nothing"
}
check_ofx() {
  [ -f /usr/OFX/Plugins/QZThreshold.ofx.bundle/Contents/Resources/com.qzthreshold.Threshold.png ] ||
    fail "the OpenFX bundle has no icon"
}
check_frei0r() {
  [ -f /usr/lib/frei0r-1/qz_threshold.so ] || fail "no frei0r filter in /usr/lib/frei0r-1"
}
check_obs() {
  [ -f /usr/lib/x86_64-linux-gnu/obs-plugins/qz-threshold.so ] &&
    [ -f /usr/share/obs/obs-plugins/qz-threshold/threshold.effect ] ||
    fail "no OBS Studio filter with its effect file where OBS looks"
}
check_gegl() {
  [ -f /usr/lib/x86_64-linux-gnu/gegl-0.4/qz-threshold.so ] ||
    fail "no GEGL operation in GEGL's plug-in folder"
}

step "a fresh root"
apt_get update
tree >"$work/fresh.txt"
installed_packages >"$work/packages-before.txt"
alone qz-threshold-frei0r "" 3 check_frei0r
alone qz-threshold "" "25 15" check_tool
alone qz-threshold-oiio qz-threshold "" check_oiio
alone qz-threshold-ofx "" "" check_ofx
alone qz-threshold-obs "" "" check_obs
alone qz-threshold-gegl "" "" check_gegl

step "the hosts"
hosts=(ffmpeg melt gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
       python3-opencv python3-numpy man-db openimageio-tools gegl xvfb xauth libgl1-mesa-dri
       libegl-mesa0)
if [ -n "$natron" ]; then
  while read -r package; do [ -n "$package" ] && hosts+=("$package"); done \
    <"$natron/runtime-packages.txt"
fi
apt_get install --no-install-recommends "${hosts[@]}"
tree >"$work/hosts.txt"
installed_packages >"$work/packages-hosts.txt"

step "every package installed, then installed again over itself"
all=()
for package in "${packages[@]}"; do all+=("$(deb "$package")"); done
apt_get install "${all[@]}"
apt_get install --reinstall "${all[@]}"
for package in "${packages[@]}"; do
  dpkg --verify "$package" || fail "dpkg --verify $package: files differ from the package's"
done

for host in ffmpeg melt gst; do
  step "$host finds the frei0r filter in /usr/lib/frei0r-1"
  python3 "$source/tests/frei0r_hosts.py" "$host" "$tool" "" "$work/$host" ||
    fail "$host against qz-threshold"
done
gst-inspect-1.0 frei0r-filter-qz-threshold >"$work/gst-inspect.txt" ||
  fail "gst-inspect-1.0 does not find frei0r-filter-qz-threshold"
step "gegl finds the operation in its plug-in folder"
python3 "$source/tests/gegl_host.py" "$tool" "" "$work/gegl" || fail "gegl against qz-threshold"
step "libobs finds the OBS Studio filter in its plug-in folder"
python3 "$source/tests/obs_host.py" "$tool" "$source/build/native/qz_obs_render" "$work/obs" ||
  fail "libobs against qz-threshold"

if [ -n "$natron" ]; then
  step "NatronRenderer finds the OpenFX bundle in /usr/OFX/Plugins"
  # Natron laid out as its own install: its Read and Write nodes beside its program.
  mkdir -p "$work/natron-host/Plugins/OFX/Natron"
  cp -r "$natron/bin" "$work/natron-host/"
  cp -r "$natron/Plugins/IO.ofx.bundle" "$work/natron-host/Plugins/OFX/Natron/"
  if ! bash "$source/tests/natron/natron_test.sh" "$tool" "$source/build/native/qz_compare_frames" \
      "" "$work/natron-host" "$source/samples" "$work/natron" >"$work/natron.log" 2>&1; then
    grep -v '^same ' "$work/natron.log" >&2
    fail "NatronRenderer against qz-threshold"
  fi
  tail -n 1 "$work/natron.log"
else
  echo "skipped: no NatronRenderer given"
fi

step "man qz-threshold"
MANPAGER=cat MANWIDTH=80 man qz-threshold >"$work/man.txt" 2>&1 || fail "man qz-threshold"
for section in DESCRIPTION EXAMPLES 'SEE ALSO'; do
  grep -q "^$section" "$work/man.txt" || fail "man qz-threshold has no $section"
done

# The OpenImageIO module first, as it depends on the tool.
for package in qz-threshold-oiio qz-threshold-ofx qz-threshold-frei0r qz-threshold-obs \
    qz-threshold-gegl qz-threshold; do
  step "remove $package leaves none of its files"
  dpkg -L "$package" | while read -r path; do [ ! -f "$path" ] || echo "$path"; done \
    >"$work/files.txt"
  apt_get remove "$package"
  while read -r path; do
    [ ! -e "$path" ] || fail "apt-get remove $package left $path"
  done <"$work/files.txt"
done
step "purge forgets them and leaves nothing"
# dpkg forgets at once a removed package that leaves nothing to purge; the others are purged.
mapfile -t known < <(dpkg-query -W -f='${Package}\n' "${packages[@]}" 2>/dev/null || true)
[ ${#known[@]} -eq 0 ] || apt_get purge "${known[@]}"
apt_get autoremove --purge
for package in "${packages[@]}"; do
  ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed ||
    fail "dpkg still knows $package after purge"
done
purge_leftovers "$work/packages-hosts.txt"
nothing_left "$work/hosts.txt" "installing and purging the packages beside the hosts left the files above"
echo "package: all checks passed"
