#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Draws QZ Threshold's icon and writes it as the files each platform wants, with no library
beyond Python's own.

The icon is the effect at a glance: in a rounded tile, a grey ramp from dark to light (the
input) on the left, the same ramp turned into two levels (the output) on the right, and the
threshold as an orange line across both at half height.

Usage: draw_icon.py png SIZE OUT.png       one square image
       draw_icon.py ico OUT.ico            16, 24, 32, 48, 64 and 256 pixels, for Windows
       draw_icon.py bmp WIDTH HEIGHT OUT   the icon centred on white, a 24-bit BMP (the installer's
                                           wizard and header pictures)
"""
import os
import struct
import sys
import zlib

TILE = (0x23, 0x30, 0x44)   # the tile behind the ramp
LINE = (0xff, 0x8a, 0x00)   # the threshold
DARK, LIGHT = 0x18, 0xf2    # the ramp's ends
SAMPLES = 4                 # per pixel and axis, for smooth edges


def _inside_tile(x, y):
    """Whether (x, y), in 0..1 across the icon, lies on the rounded tile."""
    margin, radius = 0.03, 0.2
    cx = min(max(x, margin + radius), 1 - margin - radius)
    cy = min(max(y, margin + radius), 1 - margin - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def _colour(x, y):
    """The icon's colour at (x, y), y down, or None where it is transparent."""
    if not _inside_tile(x, y):
        return None
    inner = 0.16
    if abs(y - 0.5) < 0.045 and inner * 0.6 < x < 1 - inner * 0.6:
        return LINE
    if inner < x < 1 - inner and inner < y < 1 - inner:
        level = (1 - inner - y) / (1 - 2 * inner)  # 0 at the bottom, 1 at the top
        if x > 0.5 + 0.02:
            level = 1.0 if level >= 0.5 else 0.0
        elif x > 0.5 - 0.02:
            return TILE
        grey = round(DARK + (LIGHT - DARK) * level)
        return (grey, grey, grey)
    return TILE


def rgba(size):
    """The icon at `size` pixels square: rows top first of (r, g, b, a) tuples."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = _colour((px + (sx + 0.5) / SAMPLES) / size,
                                (py + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        for i in range(3):
                            total[i] += c[i]
                        total[3] += 1
            n = total[3]
            row.append((0, 0, 0, 0) if n == 0 else
                       (round(total[0] / n), round(total[1] / n), round(total[2] / n),
                        round(255 * n / SAMPLES ** 2)))
        rows.append(row)
    return rows


def png(size):
    """A PNG file of the icon: 8-bit RGBA, no filtering."""
    raw = b''.join(b'\0' + bytes(v for pixel in row for v in pixel) for row in rgba(size))

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def _dib(size):
    """An icon image as Windows stores it in .ico: a 32-bit BGRA bitmap bottom row first, its
    height doubled for the AND mask that follows (all zero: the alpha decides)."""
    rows = rgba(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(bytes(v for r, g, b, a in row for v in (b, g, r, a)) for row in reversed(rows))
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + b'\0' * (mask_row * size)


def ico(sizes=(16, 24, 32, 48, 64, 256)):
    images = [_dib(size) for size in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b''.join(images)


def bmp(width, height):
    """The icon, half the width across (at most the height less a margin), centred on white: a
    24-bit BMP."""
    size = min(width // 2, height - 8)
    icon = rgba(size)
    left, top = (width - size) // 2, (height - size) // 2
    row_bytes = (width * 3 + 3) // 4 * 4
    data = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r = g = b = 255
            if left <= x < left + size and top <= y < top + size:
                pr, pg, pb, pa = icon[y - top][x - left]
                r, g, b = (round((c * pa + 255 * (255 - pa)) / 255) for c in (pr, pg, pb))
            row += bytes((b, g, r))
        data += row + b'\0' * (row_bytes - len(row))
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return b'BM' + struct.pack('<IHHI', 14 + len(header) + len(data), 0, 0, 14 + len(header)) + \
        header + bytes(data)


def main(argv):
    if len(argv) == 4 and argv[1] == 'png':
        data, out = png(int(argv[2])), argv[3]
    elif len(argv) == 3 and argv[1] == 'ico':
        data, out = ico(), argv[2]
    elif len(argv) == 5 and argv[1] == 'bmp':
        data, out = bmp(int(argv[2]), int(argv[3])), argv[4]
    else:
        sys.exit(__doc__)
    # Written whole under another name, then renamed: a failed run leaves no half-written icon.
    with open(out + '.tmp', 'wb') as f:
        f.write(data)
    os.replace(out + '.tmp', out)


if __name__ == '__main__':
    main(sys.argv)
