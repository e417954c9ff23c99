#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The GEGL operation qz:threshold inside the gegl command, bit for bit against qz-threshold render
of the same files: every in-range case of the frei0r hosts' table (each channel, invert, blends),
on an 8-bit and a 16-bit PNG of random colours under soft alpha, odd 16-bit codes included.

Usage: gegl_host.py TOOL OPERATION_DIR WORK_DIR
OPERATION_DIR "" leaves GEGL_PATH as it is: gegl finds the operation in its own plug-in folder, as
it does once the package is installed; otherwise GEGL_PATH is that folder, then GEGL's own."""
import concurrent.futures
import os
import shutil
import subprocess
import sys

import optional_tools
from frei0r_hosts import CASES, HEIGHT, cv2, frame, np, report, run, tool_flags

WIDTH = 33  # GEGL hands the operation runs of pixels: the width only has to be odd


def frame16(width):
    """Random 16-bit codes, odd and even, under a soft alpha, with every code's neighbourhood of
    the threshold 0.5 (32768) on the first row."""
    rng = np.random.default_rng(width + 16)
    rgba = rng.integers(0, 65536, (HEIGHT, width, 4), dtype=np.uint16)
    rgba[0, :, :3] = (32760 + np.arange(width) % 17).astype(np.uint16)[:, None]
    return rgba


def gegl_command(case, source, out):
    return ["gegl", source, "-o", out, "--", "qz:threshold", f"threshold={case.threshold}",
            f"channel={case.channel}", f"invert={'true' if case.invert else 'false'}",
            f"blend={case.blend}"]


def read(path):
    return cv2.imread(path, cv2.IMREAD_UNCHANGED)


def main():
    optional_tools.program('gegl', 'gegl')
    tool, operations, work = sys.argv[1:4]
    if operations:
        plugins = subprocess.run(["pkg-config", "--variable=pluginsdir", "gegl-0.4"],
                                 capture_output=True, text=True).stdout.strip()
        os.environ["GEGL_PATH"] = os.pathsep.join(p for p in (operations, plugins) if p)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cases = [case for case in CASES if case.in_range() and case.tool is None]
    renders = []  # (depth, case, source, gegl's output, the tool's output)
    for depth, make in ((8, frame), (16, frame16)):
        source = os.path.join(work, f"in{depth}.png")
        # cv2 writes BGRA; the frames are random, so the order does not matter.
        cv2.imwrite(source, make(WIDTH))
        for case in cases:
            renders.append((depth, case, source, os.path.join(work, f"gegl{depth}-{case.name}.png"),
                            os.path.join(work, f"tool{depth}-{case.name}.png")))
    commands = [gegl_command(case, source, ours) for _, case, source, ours, _ in renders]
    commands += [[tool, "render", source, "-o", theirs] + tool_flags(case)
                 for _, case, source, _, theirs in renders]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        list(pool.map(run, commands))
    named = []
    for depth, case, source, ours, theirs in renders:
        got, want = read(ours), read(theirs)
        # gegl saves 16-bit PNGs: an 8-bit value v comes as v * 257, exactly; anything else is
        # not an 8-bit frame, and stays unequal.
        if depth == 8 and not np.any(got % 257):
            got = (got // 257).astype(np.uint8)
        named.append((f"{depth}-bit {case.name} ({' '.join(gegl_command(case, source, ours))})",
                      got, want))
    return report("gegl", named)


if __name__ == "__main__":
    sys.exit(main())
