#!/usr/bin/env python3
"""Draws the box's PNG images into resources/box/common/png/<id>.png.

Standard library only. Shapes are signed-distance functions; each pixel's coverage is taken
from the distance at its centre (a one-pixel anti-aliased edge), so every run writes the same
bytes. Multi-frame images are horizontal strips: normal, hover, pressed.

Every image is also drawn at twice the resolution into <id>@2x.png for screens with a device
pixel ratio of 2: the same shapes in the same (logical) coordinates, sampled at device-pixel
centres, with a one-device-pixel edge.

    python3 resources/box/artwork/make_artwork.py            # writes the images
    python3 resources/box/artwork/make_artwork.py --sheet f  # also a contact sheet, 3x scale

The desktop icons (resources/desktop/icons/korvath-<size>.png, the hicolor sizes of the installed
program) are drawn from the same emblem as the window icon 5.
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "common", "png"))

# The palette of the dark look.
BG = (28, 28, 35)
INNER = (43, 41, 48)
CAPTION_TOP = (50, 48, 57)
CAPTION_BOTTOM = (36, 35, 43)
TEXT = (242, 242, 242)
GLYPH = (178, 178, 184)
ACCENT = (222, 104, 48)
ACCENT_HI = (240, 130, 70)
ACCENT_LO = (180, 78, 34)
CLOSE_RED = (200, 52, 44)
CLOSE_RED_LO = (150, 36, 32)
INFO = (72, 148, 220)
SKIN_FRAME = (81, 82, 89)


# ---------------------------------------------------------------- canvas and PNG output


# Device pixels per logical pixel of the canvases being drawn; main() sets it per pass.
SCALE = 1


class Canvas:
    """w x h logical pixels, stored as (w * scale) x (h * scale) device pixels."""

    def __init__(self, w, h, fill=None, scale=None):
        self.s = SCALE if scale is None else scale
        self.w, self.h = w * self.s, h * self.s
        c = (0.0, 0.0, 0.0, 0.0) if fill is None else tuple(v / 255.0 for v in fill) + (1.0,)
        self.px = [list(c) for _ in range(self.w * self.h)]

    def blend(self, x, y, rgb, a):
        if a <= 0.0:
            return
        p = self.px[y * self.w + x]
        r, g, b = (v / 255.0 for v in rgb)
        da = p[3]
        oa = a + da * (1.0 - a)
        if oa <= 0.0:
            return
        for i, s in enumerate((r, g, b)):
            p[i] = (s * a + p[i] * da * (1.0 - a)) / oa
        p[3] = oa

    def draw(self, sdf, colour, alpha=1.0, box=None):
        """Fills the shape sdf (negative inside); colour is an rgb tuple or f(x, y) -> rgb.
        Shapes, colours and box are in logical pixels; coverage ramps over one device pixel."""
        s = self.s
        x0, y0, x1, y1 = (v * s for v in box) if box else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.w, int(math.ceil(x1))), min(self.h, int(math.ceil(y1)))
        fixed = not callable(colour)
        for y in range(y0, y1):
            cy = (y + 0.5) / s
            for x in range(x0, x1):
                cx = (x + 0.5) / s
                cov = 0.5 - sdf(cx, cy) * s
                if cov <= 0.0:
                    continue
                cov = min(cov, 1.0)
                self.blend(x, y, colour if fixed else colour(cx, cy), cov * alpha)

    def tint(self, rgb, alpha, x1, y1):
        """Blends rgb over [0, x1) x [0, y1) with alpha(x, y) of the logical pixel centre."""
        s = self.s
        for y in range(min(self.h, y1 * s)):
            for x in range(min(self.w, x1 * s)):
                a = alpha((x + 0.5) / s - 0.5, (y + 0.5) / s - 0.5)
                if a > 0.0:
                    self.blend(x, y, rgb, a)

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                p = other.px[y * other.w + x]
                if p[3] > 0.0:
                    self.blend(ox + x, oy + y, tuple(v * 255.0 for v in p[:3]), p[3])

    def mirrored(self):
        out = Canvas(self.w // self.s, self.h // self.s, scale=self.s)
        for y in range(self.h):
            row = self.px[y * self.w:(y + 1) * self.w]
            out.px[y * self.w:(y + 1) * self.w] = [list(p) for p in reversed(row)]
        return out

    def rgba_bytes(self):
        out = bytearray()
        for y in range(self.h):
            out.append(0)  # filter: none
            for p in self.px[y * self.w:(y + 1) * self.w]:
                a = p[3]
                if a <= 0.0:
                    out += b"\0\0\0\0"
                else:
                    out += bytes(max(0, min(255, int(round(v * 255.0)))) for v in p)
        return bytes(out)


def write_png(path, canvas):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    data = zlib.compress(canvas.rgba_bytes(), 9)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data)
                + chunk(b"IEND", b""))


def read_png(path):
    """Reads back our own output (8-bit RGBA, filter 0) for the contact sheet."""
    with open(path, "rb") as f:
        raw = f.read()
    pos, idat, w, h = 8, b"", 0, 0
    while pos < len(raw):
        (n,) = struct.unpack(">I", raw[pos:pos + 4])
        kind, data = raw[pos + 4:pos + 8], raw[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h = struct.unpack(">II", data[:8])
        elif kind == b"IDAT":
            idat += data
        pos += 12 + n
    pix = zlib.decompress(idat)
    c = Canvas(w, h, scale=1)
    stride = w * 4 + 1
    for y in range(h):
        row = pix[y * stride + 1:(y + 1) * stride]
        for x in range(w):
            c.px[y * w + x] = [v / 255.0 for v in row[x * 4:x * 4 + 4]]
    return c


# ---------------------------------------------------------------- shapes


def rrect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r

    def f(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return f


def rect(x0, y0, x1, y1):
    return rrect(x0, y0, x1, y1, 0.0)


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def stroke(points, width):
    """A polyline with round caps and joins."""
    segs = list(zip(points, points[1:]))
    hw = width / 2.0

    def f(x, y):
        best = 1e9
        for (ax, ay), (bx, by) in segs:
            dx, dy = bx - ax, by - ay
            ll = dx * dx + dy * dy
            t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
            best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
        return best - hw
    return f


def arc_points(cx, cy, r, a0, a1, n=24):
    return [(cx + r * math.cos(a0 + (a1 - a0) * i / n), cy + r * math.sin(a0 + (a1 - a0) * i / n))
            for i in range(n + 1)]


def polygon(points):
    """Convex polygon, points clockwise in screen coordinates."""
    edges = []
    for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
        nx, ny = by - ay, -(bx - ax)
        ln = math.hypot(nx, ny)
        edges.append((ax, ay, nx / ln, ny / ln))
    return lambda x, y: max((x - ax) * nx + (y - ay) * ny for ax, ay, nx, ny in edges)


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2.0


def minus(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def vgrad(y0, y1, top, bottom):
    def f(x, y):
        t = max(0.0, min(1.0, (y - y0) / float(y1 - y0)))
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))
    return f


def shade(rgb, k):
    return tuple(max(0, min(255, v * k)) for v in rgb)


# ---------------------------------------------------------------- images


def strip(frames, w, h, draw_frame):
    c = Canvas(w * frames, h)
    for i in range(frames):
        draw_frame(c, i * w, i)
    return c


def window_button(glyph, close=False):
    """28 x 23 window buttons: transparent at rest, a soft plate on hover, darker pressed."""
    def frame(c, ox, state):
        if state == 1:
            c.draw(rrect(ox + 1, 1, ox + 27, 22, 3), CLOSE_RED if close else (255, 255, 255),
                   1.0 if close else 0.10)
        elif state == 2:
            c.draw(rrect(ox + 1, 1, ox + 27, 22, 3), CLOSE_RED_LO if close else (0, 0, 0),
                   1.0 if close else 0.35)
        colour = TEXT if state else (196, 196, 204)
        glyph(c, ox + 14.0, 11.5 + (0.5 if state == 2 else 0.0), colour)
    return strip(3, 28, 23, frame)


def glyph_minimise(c, cx, cy, col):
    c.draw(rect(cx - 5, cy + 2, cx + 5, cy + 3.4), col)


def glyph_maximise(c, cx, cy, col):
    c.draw(minus(rect(cx - 5, cy - 4.5, cx + 5, cy + 4.5), rect(cx - 3.6, cy - 2.4, cx + 3.6, cy + 3.1)),
           col)


def glyph_restore(c, cx, cy, col):
    back = minus(rect(cx - 2.5, cy - 5.5, cx + 5.5, cy + 1.5), rect(cx - 1.1, cy - 4.1, cx + 4.1, cy + 0.1))
    front_outer = rect(cx - 5.5, cy - 2.5, cx + 2.5, cy + 5.5)
    c.draw(minus(back, front_outer), col)
    c.draw(minus(front_outer, rect(cx - 4.1, cy - 1.1, cx + 1.1, cy + 4.1)), col)


def glyph_close(c, cx, cy, col, size=4.5, width=1.5):
    c.draw(union(stroke([(cx - size, cy - size), (cx + size, cy + size)], width),
                 stroke([(cx - size, cy + size), (cx + size, cy - size)], width)), col)


def small_close(normal, hover, pressed):
    """11 x 11 caption close buttons."""
    def frame(c, ox, state):
        col = (normal, hover, pressed)[state]
        glyph_close(c, ox + 5.5, 5.5, col, size=3.6, width=1.6)
    return strip(3, 11, 11, frame)


def dialog_button(face, outline=None):
    """64-wide frames for 60 x 30 buttons; the button text is drawn by the control."""
    def frame(c, ox, state):
        base = (face, shade(face, 1.15), shade(face, 0.82))[state]
        top, bottom = shade(base, 1.12), shade(base, 0.9)
        if state == 2:
            top, bottom = bottom, top
        c.draw(rrect(ox + 0.5, 0.5, ox + 59.5, 29.5, 4), outline or shade(face, 0.6))
        c.draw(rrect(ox + 1.5, 1.5, ox + 58.5, 28.5, 3), vgrad(1, 29, top, bottom))
        if state != 2:
            c.draw(rect(ox + 4, 1.5, ox + 56, 2.5), (255, 255, 255), 0.14)
    return strip(3, 64, 30, frame)


def caption_strip(top, bottom, line):
    """30 x 29: three 10-pixel slices drawn left, repeated middle, right."""
    c = Canvas(30, 29)
    c.draw(rect(0, 0, 30, 28), vgrad(0, 28, top, bottom))
    c.draw(rect(0, 0, 30, 1), (255, 255, 255), 0.06)
    c.draw(rect(0, 28, 30, 29), line)
    return c


def state_icon(colour, mark):
    c = Canvas(30, 30)
    c.draw(circle(15, 15, 14), vgrad(1, 29, shade(colour, 1.12), shade(colour, 0.86)))
    c.draw(ring(15, 15, 13.6, 0.8), (255, 255, 255), 0.18)
    if mark == "?":
        c.draw(stroke(arc_points(15, 11.5, 4.2, math.pi * 1.05, math.pi * 2.35) + [(15.2, 17.3)], 2.6),
               (255, 255, 255))
        c.draw(circle(15.2, 21.6, 1.7), (255, 255, 255))
    else:
        c.draw(circle(15, 8.8, 1.8), (255, 255, 255))
        c.draw(stroke([(15, 13.2), (15, 21.6)], 2.8), (255, 255, 255))
    return c


def tab_background(selected):
    c = Canvas(150, 31)
    shape = rrect(0, 0, 150, 36, 5)  # rounded top, square bottom (cut by the canvas)
    if selected:
        c.draw(shape, (70, 68, 80))
        c.draw(rrect(1, 1, 149, 36, 4), vgrad(1, 31, (62, 60, 71), (48, 46, 56)))
        c.draw(rrect(1, 1, 149, 6, 3), ACCENT)
        c.draw(rect(1, 3, 149, 6), vgrad(1, 31, (62, 60, 71), (48, 46, 56)))
    else:
        c.draw(shape, (52, 51, 60))
        c.draw(rrect(1, 1, 149, 36, 4), vgrad(1, 31, (40, 39, 47), (33, 32, 40)))
    return c


def tab_close(selected):
    def frame(c, ox, state):
        if state == 1:
            c.draw(circle(ox + 8, 8, 7), (255, 255, 255), 0.16)
        elif state == 2:
            c.draw(circle(ox + 8, 8, 7), CLOSE_RED)
        col = TEXT if state else ((210, 210, 216) if selected else (150, 150, 158))
        glyph_close(c, ox + 8, 8, col, size=3.2, width=1.5)
    return strip(3, 16, 16, frame)


def badge_new():
    c = Canvas(21, 11)
    c.draw(rrect(0.5, 0.5, 20.5, 10.5, 5), (218, 50, 44))
    w = (255, 255, 255)
    # N, E, W five pixels high, strokes on pixel centres so they stay crisp.
    c.draw(stroke([(4.5, 8.0), (4.5, 3.0), (7.5, 8.0), (7.5, 3.0)], 1.0), w)
    c.draw(stroke([(11.8, 3.5), (9.5, 3.5), (9.5, 7.5), (11.8, 7.5)], 1.0), w)
    c.draw(stroke([(9.5, 5.5), (11.3, 5.5)], 1.0), w)
    c.draw(stroke([(13.5, 3.0), (14.5, 8.0), (15.5, 5.0), (16.5, 8.0), (17.5, 3.0)], 1.0), w)
    return c


def separator():
    c = Canvas(16, 3)
    c.draw(rect(0, 0, 16, 1), (18, 18, 23))
    c.draw(rect(0, 1, 16, 2), (64, 62, 72))
    c.draw(rect(0, 2, 16, 3), (22, 22, 28))
    return c


def tip_background():
    c = Canvas(200, 80)
    c.draw(rrect(0.5, 0.5, 199.5, 79.5, 16), (96, 94, 106), 0.85)
    c.draw(rrect(1.5, 1.5, 198.5, 78.5, 15), vgrad(1, 79, (34, 33, 41), (20, 20, 26)), 0.92)
    return c


def emblem(c, cx, cy, s):
    """The box's mark: a faceted diamond."""
    c.draw(polygon([(cx, cy - s), (cx + s, cy), (cx, cy + s), (cx - s, cy)]),
           vgrad(cy - s, cy + s, ACCENT_HI, ACCENT_LO))
    c.draw(polygon([(cx, cy - s * 0.55), (cx + s * 0.55, cy), (cx, cy + s * 0.55), (cx - s * 0.55, cy)]),
           (255, 255, 255), 0.85)
    c.draw(polygon([(cx, cy - s * 0.3), (cx + s * 0.3, cy), (cx, cy + s * 0.3), (cx - s * 0.3, cy)]),
           ACCENT)


def main_caption():
    """720 x 80 caption of the framed main window; the middle third repeats across the width."""
    c = Canvas(720, 80)
    c.draw(rect(0, 0, 720, 80), vgrad(0, 80, (44, 43, 52), (30, 30, 37)))
    glow_r = 200.0

    def glow(x, y):
        d = math.hypot(x, y * 1.8) / glow_r
        return 0.10 * (1.0 - d) ** 2 if d < 1.0 else 0.0
    c.tint(ACCENT, glow, 240, 80)
    c.draw(rect(0, 0, 720, 1), (255, 255, 255), 0.07)
    c.draw(rect(0, 79, 720, 80), (20, 20, 26))
    return c


def skin():
    """The layered login-box skin: window buttons and page area follow the edition's settings."""
    w, h = 920, 540
    c = Canvas(w, h)
    c.draw(rrect(0.5, 0.5, w - 0.5, h - 0.5, 10), SKIN_FRAME)
    c.draw(rrect(1.5, 1.5, w - 1.5, h - 1.5, 9), vgrad(0, h, (38, 37, 46), BG))
    # Header band with the mark.
    c.draw(rrect(1.5, 1.5, w - 1.5, 80, 9), vgrad(0, 80, (50, 48, 58), (36, 35, 43)))
    c.draw(rect(1.5, 60, w - 1.5, 80), vgrad(60, 80, (42, 41, 50), (36, 35, 43)))
    c.draw(rect(2, 80, w - 2, 81), (18, 18, 23))
    c.draw(rect(2, 81, w - 2, 82), (64, 62, 72))
    emblem(c, 44, 40, 18)
    # Left panel and the frame of the page area (262, 137, 609 x 364).
    c.draw(rrect(20, 100, 244, 520, 6), (34, 33, 41))
    c.draw(minus(rrect(19.5, 99.5, 244.5, 520.5, 6), rrect(20.5, 100.5, 243.5, 519.5, 5)), INNER)
    c.draw(minus(rect(260, 135, 873, 503), rect(262, 137, 871, 501)), INNER)
    c.draw(rect(262, 137, 871, 501), BG)
    for i in range(4):
        c.draw(rrect(40, 140 + 56 * i, 224, 176 + 56 * i, 4), (44, 43, 52))
    # Minimise (825, 91) and close (867, 91), 35 x 35 each.
    c.draw(circle(842.5, 108.5, 16), (255, 255, 255), 0.08)
    c.draw(rect(835, 110, 850, 112), TEXT)
    c.draw(circle(884.5, 108.5, 16), CLOSE_RED, 0.85)
    glyph_close(c, 884.5, 108.5, TEXT, size=6, width=2.0)
    return c


def app_icon(size):
    c = Canvas(size, size)
    k = size / 32.0
    c.draw(rrect(1 * k, 1 * k, 31 * k, 31 * k, 7 * k), vgrad(0, size, (58, 56, 68), (30, 30, 37)))
    c.draw(minus(rrect(1 * k, 1 * k, 31 * k, 31 * k, 7 * k), rrect(2 * k, 2 * k, 30 * k, 30 * k, 6 * k)),
           (255, 255, 255), 0.12)
    emblem(c, 16 * k, 16 * k, 10.5 * k)
    return c


def icon_repair():
    c = Canvas(18, 18)
    head = minus(circle(11.8, 6.2, 4.6), union(circle(13.6, 4.4, 2.3), rect(12.6, -1, 20, 5.6)))
    c.draw(union(head, stroke([(3.6, 14.4), (9.4, 8.6)], 3.0)), (206, 206, 214))
    c.draw(circle(3.8, 14.2, 0.8), (60, 60, 70))
    return c


def icon_update():
    c = Canvas(18, 18)
    c.draw(circle(9, 9, 8.2), vgrad(1, 17, ACCENT_HI, ACCENT_LO))
    c.draw(polygon([(9, 3.6), (13.4, 8.4), (4.6, 8.4)]), (255, 255, 255))
    c.draw(stroke([(9, 8), (9, 13.6)], 2.4), (255, 255, 255))
    return c


def icon_tab_game():
    c = Canvas(16, 16)
    c.draw(rrect(0.5, 0.5, 15.5, 15.5, 3.5), vgrad(0, 16, (70, 68, 82), (44, 43, 52)))
    emblem(c, 8, 8, 5.5)
    return c


# id: size (frames). 5 window icon 32x32; 228/230 tab backgrounds 150x31; 234 login-box skin
# 920x540 (page area 262,137 609x364; minimise 825,91 and close 867,91, 35x35); 246/314 caption
# icons 18x18; 262 tab icon 16x16; 293-296 window buttons 28x23 (3); 297/339 caption close 11x11
# (3); 302/303 tab close boxes 16x16 (3); 304/338/342/343 dialog buttons 64x30 (3, the face 60
# wide); 307/310 caption strips 30x29 (thirds); 311/356 main caption 720x80 (thirds, mirrored);
# 316 "new" badge 21x11; 317/318 tip state icons 30x30; 329 tip background 200x80 (stretched);
# 344 separator 16x3 (stretched).
IMAGES = {
    5: lambda: app_icon(32),
    228: lambda: tab_background(False),
    230: lambda: tab_background(True),
    234: skin,
    246: icon_repair,
    262: icon_tab_game,
    293: lambda: window_button(glyph_minimise),
    294: lambda: window_button(glyph_maximise),
    295: lambda: window_button(glyph_restore),
    296: lambda: window_button(glyph_close, close=True),
    297: lambda: small_close((196, 196, 204), TEXT, CLOSE_RED),
    302: lambda: tab_close(True),
    303: lambda: tab_close(False),
    304: lambda: dialog_button(ACCENT),
    307: lambda: caption_strip((64, 64, 70), (50, 50, 50), (40, 40, 44)),
    310: lambda: caption_strip(CAPTION_TOP, CAPTION_BOTTOM, (20, 20, 26)),
    311: main_caption,
    314: icon_update,
    316: badge_new,
    317: lambda: state_icon(INFO, "i"),
    318: lambda: state_icon(ACCENT, "?"),
    329: tip_background,
    338: lambda: dialog_button((74, 72, 84)),
    339: lambda: small_close(GLYPH, TEXT, ACCENT),
    342: lambda: dialog_button(ACCENT, outline=(120, 52, 22)),
    343: lambda: dialog_button((56, 55, 64), outline=(84, 82, 94)),
    344: separator,
    356: lambda: main_caption().mirrored(),
}


def contact_sheet(path, scale=3):
    """Every image on a checkerboard, scaled up without smoothing, in rows by id."""
    imgs = [(i, read_png(os.path.join(OUT, "%d.png" % i))) for i in sorted(IMAGES)]
    max_w = 1300
    placed, x, y, row_h = [], 8, 8, 0
    for ident, img in imgs:
        s = 1 if img.w > 300 else scale
        w, h = img.w * s, img.h * s
        if x + w > max_w and x > 8:
            x, y, row_h = 8, y + row_h + 8, 0
        placed.append((ident, img, s, x, y))
        x += w + 8
        row_h = max(row_h, h)
    sheet = Canvas(max_w, y + row_h + 8, scale=1)
    for yy in range(sheet.h):
        for xx in range(sheet.w):
            v = 0.30 if ((xx // 8) + (yy // 8)) % 2 else 0.42
            sheet.px[yy * sheet.w + xx] = [v, v, v, 1.0]
    for ident, img, s, ox, oy in placed:
        for yy in range(img.h * s):
            for xx in range(img.w * s):
                p = img.px[(yy // s) * img.w + xx // s]
                if p[3] > 0:
                    sheet.blend(ox + xx, oy + yy, tuple(v * 255 for v in p[:3]), p[3])
    write_png(path, sheet)


ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
ICONS = os.path.normpath(os.path.join(HERE, "..", "..", "desktop", "icons"))


def main(argv):
    global SCALE
    os.makedirs(OUT, exist_ok=True)
    for scale, suffix in ((1, ""), (2, "@2x")):
        SCALE = scale
        for ident, make in sorted(IMAGES.items()):
            write_png(os.path.join(OUT, "%d%s.png" % (ident, suffix)), make())
    SCALE = 1
    os.makedirs(ICONS, exist_ok=True)
    for size in ICON_SIZES:
        write_png(os.path.join(ICONS, "korvath-%d.png" % size), app_icon(size))
    if len(argv) >= 3 and argv[1] == "--sheet":
        contact_sheet(argv[2])


if __name__ == "__main__":
    main(sys.argv)
