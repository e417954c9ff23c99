#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# qz-threshold farm slurm on a real one-node Slurm cluster that this test starts and stops: munged,
# slurmctld and slurmd run from a temporary folder, with no systemd. A 24-frame sequence rendered
# by 4 array tasks, with a fixed threshold and with one chosen over the sequence (a histogram
# array, then the render array), must equal the local render bit for bit; a missing frame must be
# refused before anything is submitted, and a task that cannot read its frames must make --submit
# fail, naming them. Usage: slurm_farm_test.sh path/to/qz-threshold
set -euo pipefail

tool=$(readlink -f -- "$1")
samples=$(readlink -f -- "$(dirname "$0")/../samples")
if [ "$(id -u)" -ne 0 ]; then
  echo "slurm test: SKIPPED: it runs the Slurm and munge daemons, which needs root"
  exit 0
fi
for program in munged slurmctld slurmd sbatch squeue sinfo scancel; do
  if ! command -v "$program" >/dev/null; then
    echo "slurm test: SKIPPED: $program is not installed (scripts/bootstrap installs it)"
    exit 0
  fi
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  # Jobs first, so that no task outlives the cluster; then every daemon, by its process id.
  if [ -f "$tmp/slurm.conf" ]; then timeout 10 scancel --full --user="$(id -un)" 2>/dev/null || true; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() {
  echo "slurm test: FAILED: $*" >&2
  for log in "$tmp"/log/*; do echo "== $log" >&2; tail -n 20 "$log" >&2; done
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  for ((tenth = 0; tenth < seconds * 10; tenth++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
# A TCP port on which nothing listens.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 20000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  echo "$port"
}

mkdir -p "$tmp/munge" "$tmp/state" "$tmp/spool" "$tmp/log" "$tmp/frames"
chmod 700 "$tmp/munge"
head -c 1024 /dev/urandom >"$tmp/munge/munge.key"
chmod 400 "$tmp/munge/munge.key"
munged --foreground --force --socket="$tmp/munge/socket" --key-file="$tmp/munge/munge.key" \
  --log-file="$tmp/log/munged.log" --pid-file="$tmp/munge/munged.pid" \
  --seed-file="$tmp/munge/munged.seed" 2>>"$tmp/log/munged.log" &
pids+=($!)
wait_for 10 test -S "$tmp/munge/socket" || fail "munged did not start"

node=$(hostname -s)
controller_port=$(free_port)
node_port=$(free_port)
while [ "$node_port" = "$controller_port" ]; do node_port=$(free_port); done
cat >"$tmp/slurm.conf" <<CONF
ClusterName=qztest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$tmp/munge/socket
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=qztest Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$tmp/slurm.conf
slurmctld -D -f "$SLURM_CONF" >>"$tmp/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N "$node" -f "$SLURM_CONF" >>"$tmp/log/slurmd.out" 2>&1 &
pids+=($!)
node_idle() { [ "$(sinfo --noheader --format=%T 2>/dev/null)" = idle ]; }
wait_for 30 node_idle || fail "the node did not become idle"
echo "slurm test: one-node cluster up ($node, $(nproc) CPUs)"

cd "$tmp/frames"
# 24 different frames: the sample through the effect with ramps.
"$tool" render "$samples/colours-rgba8.png" -o in.####.png --frames 1-24 \
  --threshold 0.1:0.9 --blend 0.2:0.8 2>/dev/null

seconds_since() { echo "$(date +%s.%N) $1" | awk '{ printf "%.2f", $1 - $2 }'; }
# Renders frames 1-24 with these flags locally with --jobs 1 and on the cluster with 4 tasks, and
# compares every frame.
compare_farm() {
  local name=$1
  shift
  local start local_seconds farm_seconds
  start=$(date +%s.%N)
  "$tool" render in.####.png -o "local-$name.####.png" --frames 1-24 --jobs 1 "$@" 2>/dev/null ||
    fail "$name: the local render failed"
  local_seconds=$(seconds_since "$start")
  start=$(date +%s.%N)
  "$tool" farm slurm in.####.png -o "farm-$name.####.png" --frames 1-24 --tasks 4 \
    --work "work-$name" --timeout 60 --submit "$@" || fail "$name: the farm render failed"
  farm_seconds=$(seconds_since "$start")
  for frame in $(seq -f %04g 1 24); do
    cmp "local-$name.$frame.png" "farm-$name.$frame.png" || fail "$name: frame $frame differs"
  done
  echo "slurm test: $name: 24 frames equal; local --jobs 1 ${local_seconds} s," \
    "Slurm 4 tasks ${farm_seconds} s"
}
compare_farm fixed --threshold 0.3:0.6 --channel rgb
# A histogram array first, then the render array once every histogram part is written.
compare_farm auto --threshold auto --auto-over sequence
grep -q '^  histogram)' work-auto/farm.sh || fail "auto: the script has no histogram stage"

# A missing frame is refused before anything is submitted, as render refuses it.
mv in.0014.png aside.png
if "$tool" farm slurm in.####.png -o missing.####.png --frames 1-24 --tasks 4 --work work-missing \
    --timeout 60 --submit 2>missing.err; then
  fail "a farm with a missing frame was submitted"
fi
grep -q "frame 14: in.0014.png: no such file" missing.err ||
  fail "the missing frame is not named: $(cat missing.err)"
[ ! -e work-missing/farm.sh ] || fail "a farm with a missing frame wrote its script"
# A task whose frame cannot be read there (here one that is not a PNG): --submit fails and names
# the task by its frames, with the task's own error.
echo "not a PNG" >in.0014.png
if "$tool" farm slurm in.####.png -o missing.####.png --frames 1-24 --tasks 4 --work work-missing \
    --timeout 60 --submit 2>missing.err; then
  fail "a task with a frame it cannot read was reported as a success"
fi
grep -q "render task 3 of 4 (frames 13-18) failed" missing.err ||
  fail "the failed task's frames are not named: $(cat missing.err)"
grep -q "in.0014.png: cannot read" missing.err ||
  fail "the task's own error is not shown: $(cat missing.err)"
# With a histogram stage, its failed task cancels the render array, which must not wait forever.
if "$tool" farm slurm in.####.png -o missing.####.png --frames 1-24 --tasks 4 --work work-missing \
    --timeout 60 --threshold auto --submit 2>missing.err; then
  fail "a histogram task with a frame it cannot read was reported as a success"
fi
grep -q "histogram task 3 of 4 (frames 13-18) failed" missing.err ||
  fail "the failed histogram task's frames are not named: $(cat missing.err)"
grep -q "the render stage did not run: frames 1-24 are not rendered" missing.err ||
  fail "the cancelled render stage is not reported: $(cat missing.err)"
mv aside.png in.0014.png
echo "slurm test: a missing frame is refused before submitting; a task that cannot read its" \
  "frame fails, named by its frames, in either stage"
# The wait is bounded: out of time, --submit fails, names what has not finished, leaves the jobs.
if "$tool" farm slurm in.####.png -o late.####.png --frames 1-24 --tasks 4 --work work-late \
    --timeout 1 --threshold auto --submit 2>late.err; then
  fail "a farm still running after --timeout was reported as a success"
fi
grep -q "out of time waiting; the jobs go on" late.err || fail "no time-out: $(cat late.err)"
grep -q "has not finished" late.err || fail "unfinished tasks not named: $(cat late.err)"
echo "slurm test: --submit waits no longer than --timeout"
echo "slurm test: PASSED"
