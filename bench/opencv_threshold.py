#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""OpenCV as a peer of qz-threshold render --channel rgb: each colour sample of an 8- or 16-bit
image at or above the middle of its range to white, the rest to black (cv2.threshold), written
by cv2.imwrite, a TIFF with deflate. Debian's python3-opencv.

Usage: bench/opencv_threshold.py IN OUT"""
import sys

import cv2


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    image = cv2.imread(sys.argv[1], cv2.IMREAD_UNCHANGED)
    if image is None:
        sys.exit(f"{sys.argv[1]}: OpenCV cannot read it")
    white = 65535 if image.dtype.itemsize == 2 else 255
    _, out = cv2.threshold(image, (white + 1) // 2 - 1, white, cv2.THRESH_BINARY)
    deflate = [cv2.IMWRITE_TIFF_COMPRESSION, 8] if sys.argv[2].endswith(".tif") else []
    if not cv2.imwrite(sys.argv[2], out, deflate):
        sys.exit(f"{sys.argv[2]}: OpenCV cannot write it")


if __name__ == "__main__":
    main()
