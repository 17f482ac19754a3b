#!/usr/bin/env python3
"""Writes pin/pin.ico: icon 102 of the PIN dialog, one 48 x 48 image in 256
colours (8 bits per pixel). The picture is a golden key on a blue tile.

Usage: python3 pin/make_icon.py [OUTPUT]   (default: pin.ico beside this script)
"""
import math
import os
import struct
import sys

SIZE = 48

# Palette: 0 transparent-black, then the few colours the picture uses; the
# rest of the 256 entries stay black.
PALETTE = [
    (0, 0, 0),        # 0 background (masked)
    (30, 80, 160),    # 1 tile
    (60, 120, 200),   # 2 tile highlight
    (230, 180, 40),   # 3 key gold
    (170, 120, 20),   # 4 key shadow
    (255, 255, 255),  # 5 ring hole edge
    (20, 50, 110),    # 6 tile border
]


def pixel(x, y):
    """Palette index of a pixel; y = 0 is the top row."""
    cx, cy = x + 0.5, y + 0.5
    # Rounded tile with a border.
    r, lo, hi = 7.0, 1.0, SIZE - 1.0
    dx = max(lo + r - cx, 0, cx - (hi - r))
    dy = max(lo + r - cy, 0, cy - (hi - r))
    d = math.hypot(dx, dy)
    if d > r:
        return 0
    # The key: a ring at the upper left, a shaft down to the lower right, two teeth.
    ring_x, ring_y = 17.0, 17.0
    dist = math.hypot(cx - ring_x, cy - ring_y)
    if 4.0 <= dist <= 9.0:
        return 3 if cx + cy < ring_x + ring_y + 2 else 4
    if 3.0 <= dist < 4.0:
        return 5
    # Shaft along the diagonal.
    t = ((cx - ring_x) + (cy - ring_y)) / 2.0
    off = abs((cx - ring_x) - (cy - ring_y)) / math.sqrt(2)
    if 8.0 <= t <= 22.0 and off <= 2.2:
        return 3 if (cx - ring_x) > (cy - ring_y) else 4
    # Teeth, square to the shaft.
    for tooth in (16.0, 20.5):
        if tooth - 1.5 <= t <= tooth + 1.5 and 2.2 < off <= 6.0 and (cy - ring_y) > (cx - ring_x):
            return 4
    if d > r - 1.5:
        return 6
    return 2 if cy < SIZE / 2 and cx < SIZE / 2 else 1


def build():
    pixels = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in
                       PALETTE + [(0, 0, 0)] * (256 - len(PALETTE)))
    xor = b"".join(bytes(pixels[y]) for y in reversed(range(SIZE)))  # bottom-up rows
    and_rows = []
    for y in reversed(range(SIZE)):
        bits = 0
        row = bytearray()
        for x in range(SIZE):
            bits = (bits << 1) | (1 if pixels[y][x] == 0 else 0)
            if x % 8 == 7:
                row.append(bits)
                bits = 0
        row += b"\0" * (-len(row) % 4)  # rows of the mask are 32-bit aligned
        and_rows.append(bytes(row))
    image = header + palette + xor + b"".join(and_rows)
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 8, len(image), 6 + 16)
    return icondir + entry + image


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "pin.ico")
    with open(out, "wb") as f:
        f.write(build())
