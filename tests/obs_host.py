#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The OBS Studio filter inside libobs, under Xvfb and Mesa's software OpenGL, bit for bit against
qz-threshold render of the same frame: every in-range case of the frei0r hosts' table (each
channel, invert, blends, a full blend) on a frame of random colours under soft alpha, through
one libobs process that renders a source with the filter on it and reads the frame back.

Usage: obs_host.py TOOL RENDERER [MODULE DATA_DIR] WORK_DIR
Without MODULE, libobs loads every module from OBS's default folders, as OBS Studio does once
the package is installed."""
import os
import shutil
import subprocess
import sys

import optional_tools
from frei0r_hosts import CASES, HEIGHT, frame, np, read_png, report, run, tool_flags, write_png

WIDTH = 33
CHANNELS = {"luminance": 1, "rgb": 2, "saturation": 3, "alpha": 4}


def main():
    optional_tools.program('xvfb-run', 'xvfb')
    tool, renderer, *module, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    rgba = frame(WIDTH)
    source = os.path.join(work, "in.png")
    write_png(source, rgba)
    rgba.tofile(os.path.join(work, "in.rgba"))
    cases = [case for case in CASES if case.in_range() and case.tool is None]
    lines = []
    for case in cases:
        lines.append(f"{case.threshold} {CHANNELS[case.channel]} {int(case.invert)} "
                     f"{case.blend * 100} {os.path.join(work, f'obs-{case.name}.rgba')}\n")
        run([tool, "render", source, "-o", os.path.join(work, f"tool-{case.name}.png")] +
            tool_flags(case))
    environment = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1")
    done = subprocess.run(["xvfb-run", "-a", renderer, str(WIDTH), str(HEIGHT),
                           os.path.join(work, "in.rgba")] + module, input="".join(lines),
                          capture_output=True, text=True, env=environment, timeout=120)
    if done.returncode != 0:
        print(done.stdout[-3000:], done.stderr[-3000:], file=sys.stderr)
        return 1
    print(next(line for line in done.stdout.splitlines() if line.startswith("filter:")))
    named = []
    for case in cases:
        want = read_png(os.path.join(work, f"tool-{case.name}.png"))
        got = np.fromfile(os.path.join(work, f"obs-{case.name}.rgba"), np.uint8)
        named.append((case.name, got.reshape(want.shape), want))
    return report("libobs", named)


if __name__ == "__main__":
    sys.exit(main())
