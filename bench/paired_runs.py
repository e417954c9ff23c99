#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Paired runs: times commands in alternation, one run of each per round, so that a machine whose
load changes from minute to minute weighs on every command alike; prints each command's median
wall time and its ratio to the first command's.

Usage: bench/paired_runs.py [--rounds N] NAME COMMAND [NAME COMMAND ...]
Each COMMAND is split as a shell would split it (no shell runs it); its output is discarded."""
import argparse
import shlex
import statistics
import subprocess
import sys
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("pairs", nargs="+", help="NAME COMMAND ...")
    args = parser.parse_args()
    if len(args.pairs) % 2:
        parser.error("give each command a name: NAME COMMAND ...")
    names, commands = args.pairs[0::2], [shlex.split(c) for c in args.pairs[1::2]]
    times = {name: [] for name in names}
    for round_ in range(args.rounds + 1):  # the first round warms the caches and is not kept
        for name, command in zip(names, commands):
            start = time.perf_counter()
            result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            elapsed = time.perf_counter() - start
            if result.returncode != 0:
                sys.exit(f"{name}: exit status {result.returncode}: {result.stderr.decode()[-500:]}")
            if round_:
                times[name].append(elapsed)
    first = statistics.median(times[names[0]])
    for name in names:
        median = statistics.median(times[name])
        print(f"{name:40s} {median:9.4f} s  {median / first:6.3f}x {names[0]}")


if __name__ == "__main__":
    main()
