#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""qz-threshold's automatic threshold on 8-bit grey frames, bit for bit against OpenCV's
THRESH_OTSU and THRESH_TRIANGLE: random frames of grey blobs, the sample frames made grey, and a
frame large enough that one pixel weighs less than FLT_EPSILON.

Usage: opencv_threshold.py TOOL SAMPLES_DIR WORK_DIR"""
import os
import subprocess
import sys

import optional_tools

cv2 = optional_tools.module("cv2", "python3-opencv")
np = optional_tools.module("numpy", "python3-numpy")


def frames(samples):
    rng = np.random.default_rng(7)
    for i in range(12):
        image = np.zeros((61, 87), np.float64)
        for _ in range(2 + i % 3):
            mask = rng.random(image.shape) < rng.uniform(0.2, 0.6)
            image[mask] = rng.normal(rng.uniform(0, 255), rng.uniform(3, 40), mask.sum())
        yield f"blobs{i}", np.clip(np.rint(image), 0, 255).astype(np.uint8)
    for name in sorted(os.listdir(samples)):
        if name.endswith((".png", ".tif")):
            colour = cv2.imread(os.path.join(samples, name), cv2.IMREAD_COLOR)
            yield name, cv2.cvtColor(colour, cv2.COLOR_BGR2GRAY)
    # Two flat halves and one darker pixel, which weighs less than FLT_EPSILON: OpenCV then skips
    # its bin, and so must we.
    large = np.full((2100, 4096), 90, np.uint8)
    large[1050:] = 170
    large[0, 0] = 5
    yield "large", large


def main():
    tool, samples, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    named = list(frames(samples))
    for number, (_, grey) in enumerate(named, 1):
        cv2.imwrite(os.path.join(work, f"in.{number:04d}.png"), grey)
    failures = 0
    # One run per method renders every frame, each with its own threshold.
    for method, flag in (("auto", cv2.THRESH_OTSU), ("auto:triangle", cv2.THRESH_TRIANGLE)):
        subprocess.run([tool, "render", os.path.join(work, "in.####.png"), "-o",
                        os.path.join(work, "out.####.png"), "--frames", f"1-{len(named)}",
                        "--threshold", method, "--auto-over", "frame", "--jobs", "2"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for number, (name, grey) in enumerate(named, 1):
            t, expected = cv2.threshold(grey, 0, 255, cv2.THRESH_BINARY | flag)
            ours = cv2.imread(os.path.join(work, f"out.{number:04d}.png"), cv2.IMREAD_UNCHANGED)
            if not np.array_equal(ours, expected):
                failures += 1
                print(f"{name} {method}: OpenCV's threshold {t} gives another frame")
    print("all equal" if failures == 0 else f"{failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
