#!/usr/bin/env bash
# Run inside a fresh Debian 12 root (debian_root.sh): the package installed as a user installs it,
# then used with no environment variable pointing at it, then removed.
#   1. apt-get install ./DEB pulls its dependencies; qz-threshold renders every sample;
#      purge --autoremove leaves no file that was not there before.
#   2. With the hosts installed: the package again, then over itself; ffmpeg, melt, GStreamer
#      and NatronRenderer find the effect on their default paths and render the tool's frames;
#      man opens the manual; remove leaves none of the package's files, purge forgets it.
# Usage: in_root.sh DEB SOURCE NATRON_FOLDER WORK
#   SOURCE is the project's tree with its native build (tests, samples, the frame comparer);
#   NATRON_FOLDER the prebuilt NatronRenderer, or "" to leave Natron out.
set -euo pipefail
deb=$1 source=$2 natron=$3 work=$4
tool=/usr/bin/qz-threshold
rm -rf "$work"
mkdir -p "$work"

step() { echo "== package: $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
apt_install() { apt-get install -y -q -o Dpkg::Use-Pty=0 "$@" >>"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log" >&2; fail "apt-get install $*"; }; }
apt_remove() { apt-get "$@" -y -q -o Dpkg::Use-Pty=0 qz-threshold >>"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log" >&2; fail "apt-get $* qz-threshold"; }; }
# Every file and folder of the root but those of the system's own bookkeeping, caches and logs,
# and the folders bound in from outside.
tree() {
  find / \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /root \
    -o -path /var/cache -o -path /var/log -o -path /var/lib/apt -o -path /var/lib/dpkg \
    -o -path /var/tmp -o -path "$source" -o -path "${natron:-/nonexistent}" \
    -o -path "$(dirname "$deb")" \) -prune -o -printf '%y %p\n' | sort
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
  apt-get purge -y -q -o Dpkg::Use-Pty=0 "${left[@]}" >>"$work/apt.log" 2>&1 ||
    fail "apt-get purge ${left[*]}"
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

step "apt-get install ./$(basename "$deb") into a fresh root"
apt-get update -q >"$work/apt.log" 2>&1 || { tail "$work/apt.log" >&2; fail "apt-get update"; }
tree >"$work/fresh.txt"
installed_packages >"$work/packages-before.txt"
apt_install "$deb"
installed_packages | comm -13 "$work/packages-before.txt" - >"$work/pulled.txt"
echo "pulled $(($(wc -l <"$work/pulled.txt") - 1)) packages besides qz-threshold:" \
  "$(grep -vx qz-threshold "$work/pulled.txt" | tr '\n' ' ')"
# Nothing but what its Depends name, and what those depend on or recommend in turn.
needed=$(apt-cache depends --recurse --no-suggests --no-conflicts --no-breaks --no-replaces \
  --no-enhances qz-threshold | grep -v '^ ' | sort -u)
extra=$(comm -23 "$work/pulled.txt" <(echo "$needed")) || true
[ -z "$extra" ] || fail "the package pulled packages it does not depend on: $extra"

step "qz-threshold render renders the samples, no variable set"
for sample in "$source"/samples/colours-*; do
  name=$(basename "$sample")
  "$tool" render "$sample" -o "$work/out-$name" || fail "qz-threshold render $name"
  [ -s "$work/out-$name" ] || fail "qz-threshold render $name wrote nothing"
done
"$tool" info >"$work/info.txt" || fail "qz-threshold info"

step "purge --autoremove leaves no file behind"
apt_remove purge --autoremove
purge_leftovers "$work/packages-before.txt"
nothing_left "$work/fresh.txt" "purging qz-threshold left the files above"

step "the hosts"
hosts=(ffmpeg melt gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
       python3-opencv python3-numpy man-db openimageio-tools)
if [ -n "$natron" ]; then
  while read -r package; do [ -n "$package" ] && hosts+=("$package"); done \
    <"$natron/runtime-packages.txt"
fi
apt_install --no-install-recommends "${hosts[@]}"
tree >"$work/hosts.txt"
installed_packages >"$work/packages-hosts.txt"

step "installed, then installed again over itself"
apt_install "$deb"
apt_install --reinstall "$deb"
dpkg --verify qz-threshold || fail "dpkg --verify qz-threshold: files differ from the package's"

for host in ffmpeg melt gst; do
  step "$host finds the frei0r filter in /usr/lib/frei0r-1"
  python3 "$source/tests/frei0r_hosts.py" "$host" "$tool" "" "$work/$host" ||
    fail "$host against qz-threshold"
done
gst-inspect-1.0 frei0r-filter-qz-threshold >"$work/gst-inspect.txt" ||
  fail "gst-inspect-1.0 does not find frei0r-filter-qz-threshold"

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
grep -q 'qz-threshold' "$work/man.txt" || fail "man qz-threshold shows no page"

step "remove leaves none of the package's files; purge forgets it"
dpkg -L qz-threshold | while read -r path; do [ ! -f "$path" ] || echo "$path"; done \
  >"$work/files.txt"
apt_remove remove
while read -r path; do
  [ ! -e "$path" ] || fail "apt-get remove left $path"
done <"$work/files.txt"
apt_remove purge --autoremove
! dpkg-query -W -f='${Status}' qz-threshold 2>/dev/null | grep -q installed ||
  fail "dpkg still knows qz-threshold after purge"
purge_leftovers "$work/packages-hosts.txt"
nothing_left "$work/hosts.txt" \
  "installing and purging qz-threshold beside the hosts left the files above"
echo "package: all checks passed"
