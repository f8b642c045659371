#!/usr/bin/env python3
"""Draws the patcher's window artwork: bitmap 153 (434 x 292, 24 bits, magenta key outside the
window outline) and icon 128 (32 x 32). Plain Python, no packages: run it again to get the same
files byte for byte.

    python3 resources/patcher/make_shape.py resources/patcher
"""
import math
import struct
import sys
from pathlib import Path

WIDTH, HEIGHT = 434, 292
MAGENTA = (255, 0, 255)
# Anti-aliasing fringe: close enough to the key to be cut away with it.
FRINGE = (244, 10, 246)

TAB_LEFT, TAB_RIGHT, TAB_HEIGHT, TAB_RADIUS = 22, 250, 26, 12
BODY_RADIUS = 18
CHAMFER = 34


def inside_rounded(x, y, left, top, right, bottom, r):
    """True when pixel centre (x, y) lies in the rounded rectangle [left, right) x [top, bottom)."""
    cx, cy = x + 0.5, y + 0.5
    if not (left <= cx < right and top <= cy < bottom):
        return False
    for ex, ey in ((left + r, top + r), (right - r, top + r), (left + r, bottom - r),
                   (right - r, bottom - r)):
        if (cx < left + r or cx > right - r) and (cy < top + r or cy > bottom - r):
            if abs(cx - ex) <= r and abs(cy - ey) <= r:
                return math.hypot(cx - ex, cy - ey) <= r
    return True


def inside_outline(x, y):
    # The body: a rounded panel below the tab, with its lower right corner cut off.
    body = inside_rounded(x, y, 0, TAB_HEIGHT, WIDTH, HEIGHT, BODY_RADIUS)
    if body and (WIDTH - x) + (HEIGHT - y) <= CHAMFER:
        body = False
    # The tab on top, rounded above, flowing into the body below.
    tab = inside_rounded(x, y, TAB_LEFT, 0, TAB_RIGHT, TAB_HEIGHT + TAB_RADIUS * 2, TAB_RADIUS)
    return body or tab


def blend(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def colour_at(x, y):
    # Dark slate with a soft vertical gradient, a lighter header band and a thin accent line.
    top, bottom = (38, 44, 58), (16, 19, 27)
    c = blend(top, bottom, y / (HEIGHT - 1))
    if y < TAB_HEIGHT + 56:
        c = blend(c, (58, 70, 96), 0.35)
    if TAB_HEIGHT + 55 <= y <= TAB_HEIGHT + 56:
        c = (214, 148, 52)
    # A faint diagonal grain so the panel does not look flat.
    if (x + y) % 9 == 0:
        c = blend(c, (0, 0, 0), 0.12)
    return c


def shape_pixels():
    inside = [[inside_outline(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            if not inside[y][x]:
                row.append(MAGENTA)
                continue
            edge = any(not (0 <= x + dx < WIDTH and 0 <= y + dy < HEIGHT and inside[y + dy][x + dx])
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            row.append(FRINGE if edge else colour_at(x, y))
        rows.append(row)
    return rows


def icon_pixels(size=32):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2)
            if d > size / 2 - 1:
                row.append((16, 19, 27))
            elif abs((x - y)) <= 2 or abs((x + y) - (size - 1)) <= 2:
                row.append((214, 148, 52))
            else:
                row.append((46, 56, 78))
        rows.append(row)
    return rows


def write_bmp(path, rows):
    """24-bit bottom-up BMP, rows padded to four bytes."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        pixels += line
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    Path(path).write_bytes(header + info + pixels)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    write_bmp(out / 'bitmap153.bmp', shape_pixels())
    write_bmp(out / 'icon128.bmp', icon_pixels())


if __name__ == '__main__':
    main()
