#!/usr/bin/env python3
"""Draws the Vardeck Setup splash picture and the program icon.

    python3 resources/make_splash_art.py [OUTDIR]

writes OUTDIR/splash.bmp (480 x 350, 24 bits, uncompressed, bottom-up,
image-size field 504002, no colour table, 11808 pixels per metre; 504056
bytes, so that the bitmap resource is 504042 bytes once the resource compiler
has dropped the 14-byte file header) and OUTDIR/vardeck.ico (48, 32 and 16
pixels, each at 4, 8 and 32 bits per pixel). OUTDIR defaults to the folder of
this script. Standard library only; the lettering is drawn from stroke
outlines of its own, so no font files are needed. The output is the same on
every run.
"""

import math
import os
import struct
import sys

# ---------------------------------------------------------------- colours

NAVY_TOP = (14, 24, 48)
NAVY_BOTTOM = (28, 46, 92)
TEAL = (34, 193, 195)
BLUE = (61, 123, 240)
VIOLET = (138, 92, 246)
WHITE = (255, 255, 255)
MIST = (176, 196, 230)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


# ---------------------------------------------------------------- canvas


class Canvas:
    """Float RGBA pixels, top row first; shapes are blended by coverage."""

    def __init__(self, width, height, background=None):
        self.width = width
        self.height = height
        if background is None:
            self.rgb = [[0.0, 0.0, 0.0] for _ in range(width * height)]
            self.alpha = [0.0] * (width * height)
        else:
            self.rgb = [list(background(x, y)) for y in range(height) for x in range(width)]
            self.alpha = [1.0] * (width * height)

    def blend(self, x, y, colour, coverage):
        if coverage <= 0.0:
            return
        coverage = min(coverage, 1.0)
        i = y * self.width + x
        a0 = self.alpha[i]
        a = coverage + a0 * (1.0 - coverage)
        px = self.rgb[i]
        for c in range(3):
            px[c] = (colour[c] * coverage + px[c] * a0 * (1.0 - coverage)) / a
        self.alpha[i] = a

    def fill_sdf(self, box, sdf, colour, opacity=1.0, softness=0.5):
        """Fills where the signed distance is negative, edges anti-aliased."""
        x0, y0, x1, y1 = box
        for y in range(max(0, int(y0)), min(self.height, int(math.ceil(y1)) + 1)):
            for x in range(max(0, int(x0)), min(self.width, int(math.ceil(x1)) + 1)):
                d = sdf(x + 0.5, y + 0.5)
                cover = 0.5 - d / (2.0 * softness)
                if cover > 0.0:
                    self.blend(x, y, colour, min(cover, 1.0) * opacity)

    def stroke(self, segments, width, colour):
        """Draws line segments with round ends, anti-aliased, as one shape."""
        half = width / 2.0
        best = {}
        for (ax, ay), (bx, by) in segments:
            x0 = int(min(ax, bx) - half - 1)
            x1 = int(max(ax, bx) + half + 2)
            y0 = int(min(ay, by) - half - 1)
            y1 = int(max(ay, by) + half + 2)
            dx, dy = bx - ax, by - ay
            length2 = dx * dx + dy * dy
            for y in range(max(0, y0), min(self.height, y1)):
                for x in range(max(0, x0), min(self.width, x1)):
                    px, py = x + 0.5, y + 0.5
                    t = 0.0 if length2 == 0 else ((px - ax) * dx + (py - ay) * dy) / length2
                    t = max(0.0, min(1.0, t))
                    d = math.hypot(px - (ax + t * dx), py - (ay + t * dy)) - half
                    key = (x, y)
                    if d < best.get(key, 1e9):
                        best[key] = d
        for (x, y), d in best.items():
            self.blend(x, y, colour, max(0.0, min(1.0, 0.5 - d)))

    def rgb8(self, x, y, matte=(0, 0, 0)):
        i = y * self.width + x
        a = self.alpha[i]
        return tuple(int(round(max(0.0, min(255.0, self.rgb[i][c] * a + matte[c] * (1.0 - a)))))
                     for c in range(3))

    def alpha8(self, x, y):
        return int(round(self.alpha[y * self.width + x] * 255.0))


def rounded_rect(cx, cy, w, h, r, angle=0.0):
    """Signed distance to a rounded rectangle centred at (cx, cy), turned by angle (radians)."""
    ca, sa = math.cos(angle), math.sin(angle)
    hx, hy = w / 2.0 - r, h / 2.0 - r

    def sdf(x, y):
        px, py = x - cx, y - cy
        qx = abs(px * ca + py * sa) - hx
        qy = abs(-px * sa + py * ca) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r

    reach = math.hypot(w, h) / 2.0 + 2.0
    return (cx - reach, cy - reach, cx + reach, cy + reach), sdf


# ---------------------------------------------------------------- lettering
# Glyphs as polylines on a grid where the cap height is 1, the x-height 0.72,
# the baseline 0 and y points up. Each entry: (advance, [polyline, ...]).

XH = 0.72


def arc(cx, cy, rx, ry, a0, a1, steps=28):
    pts = []
    for k in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * k / steps)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


def bowl(cx):
    return arc(cx, XH / 2, 0.29, XH / 2, 0, 360, 40)


GLYPHS = {
    "V": (0.78, [[(0.0, 1.0), (0.37, 0.0), (0.74, 1.0)]]),
    "a": (0.74, [bowl(0.31), [(0.60, XH), (0.60, 0.0)]]),
    "r": (0.48, [[(0.04, XH), (0.04, 0.0)], arc(0.33, 0.36, 0.29, 0.36, 180, 80, 16)]),
    "d": (0.74, [bowl(0.31), [(0.60, 1.0), (0.60, 0.0)]]),
    "e": (0.68, [arc(0.31, XH / 2, 0.29, XH / 2, 0, 320, 40), [(0.02, XH / 2), (0.60, XH / 2)]]),
    "c": (0.66, [arc(0.31, XH / 2, 0.29, XH / 2, 40, 320, 36)]),
    "k": (0.62, [[(0.04, 1.0), (0.04, 0.0)], [(0.54, XH), (0.04, 0.26)], [(0.22, 0.42), (0.56, 0.0)]]),
    "S": (0.66, [arc(0.32, 0.755, 0.27, 0.245, 25, 270, 28) + arc(0.32, 0.255, 0.29, 0.255, 90, -155, 28)]),
    "t": (0.46, [[(0.18, 0.95)] + arc(0.40, 0.2, 0.22, 0.2, 180, 270, 10), [(0.0, XH), (0.40, XH)]]),
    "u": (0.70, [[(0.04, XH)] + arc(0.31, 0.29, 0.27, 0.29, 180, 360, 20) + [(0.58, XH)], [(0.58, XH), (0.58, 0.0)]]),
    "p": (0.74, [arc(0.33, XH / 2, 0.29, XH / 2, 0, 360, 40), [(0.04, XH), (0.04, -0.30)]]),
    " ": (0.34, []),
}


def text_segments(text, x, baseline, size, tracking=0.06):
    """Line segments of `text` with its left edge at x, cap height `size` pixels."""
    segments = []
    for ch in text:
        advance, lines = GLYPHS[ch]
        for line in lines:
            pts = [(x + px * size, baseline - py * size) for px, py in line]
            segments.extend(zip(pts, pts[1:]))
        x += (advance + tracking) * size
    return segments, x


def text_width(text, size, tracking=0.06):
    return sum((GLYPHS[ch][0] + tracking) * size for ch in text) - tracking * size


# ---------------------------------------------------------------- the mark
# Three playing cards fanned out, the front one bearing a "V": the same mark
# on the splash and in the icon.


def draw_mark(canvas, cx, cy, size, shadow=True):
    w, h, r = size * 0.52, size * 0.72, size * 0.07
    cards = [(-0.24, VIOLET, -0.20 * size), (-0.02, BLUE, -0.06 * size), (0.20, TEAL, 0.10 * size)]
    for angle, colour, dx in cards:
        if shadow:
            box, sdf = rounded_rect(cx + dx + size * 0.03, cy + size * 0.04, w, h, r, angle)
            canvas.fill_sdf(box, sdf, (0, 0, 0), 0.35, softness=max(1.0, size * 0.03))
        box, sdf = rounded_rect(cx + dx, cy, w, h, r, angle)
        canvas.fill_sdf(box, sdf, colour)
    # The "V" on the front card, turned with it.
    angle, _, dx = cards[-1]
    ca, sa = math.cos(angle), math.sin(angle)
    stroke_w = max(1.4, size * 0.085)

    def place(px, py):
        return (cx + dx + px * ca - py * sa, cy + px * sa + py * ca)

    v = [place(-0.14 * size, -0.17 * size), place(0.0, 0.17 * size), place(0.14 * size, -0.17 * size)]
    canvas.stroke(list(zip(v, v[1:])), stroke_w, WHITE)


# ---------------------------------------------------------------- splash

SPLASH_W, SPLASH_H = 480, 350


def draw_splash():
    def background(x, y):
        t = y / (SPLASH_H - 1)
        base = mix(NAVY_TOP, NAVY_BOTTOM, t)
        # A soft diagonal light band from the lower left.
        band = math.exp(-(((x * 0.6 + (SPLASH_H - y)) - 300.0) / 120.0) ** 2) * 0.18
        return mix(base, BLUE, band)

    canvas = Canvas(SPLASH_W, SPLASH_H, background)
    draw_mark(canvas, 240, 112, 120)

    size = 58
    name = "Vardeck"
    segments, _ = text_segments(name, (SPLASH_W - text_width(name, size)) / 2, 252, size)
    canvas.stroke(segments, size * 0.12, WHITE)

    sub = "Setup"
    sub_size = 26
    segments, _ = text_segments(sub, (SPLASH_W - text_width(sub, sub_size, 0.12)) / 2, 302, sub_size, 0.12)
    canvas.stroke(segments, sub_size * 0.13, TEAL)

    # A thin accent rule under the name and a frame line along the edge.
    box, sdf = rounded_rect(240, 266, 150, 3, 1.5)
    canvas.fill_sdf(box, sdf, MIST, 0.55)
    box, sdf = rounded_rect(240, 340, 480, 6, 0)
    canvas.fill_sdf(box, sdf, TEAL, 0.9)
    return canvas


def write_splash_bmp(path, canvas):
    stride = (SPLASH_W * 24 + 31) // 32 * 4
    rows = []
    for y in range(SPLASH_H - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(SPLASH_W):
            r, g, b = canvas.rgb8(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows) + bytes(2)  # the image-size field counts 2 more
    size_image = len(pixels)
    assert size_image == 504002
    info = struct.pack("<IiiHHIIiiII", 40, SPLASH_W, SPLASH_H, 1, 24, 0, size_image, 11808, 11808, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + size_image, 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + pixels)


# ---------------------------------------------------------------- icon

VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def palette256():
    levels = (0, 51, 102, 153, 204, 255)
    cube = [(r, g, b) for r in levels for g in levels for b in levels]
    greys = [(v, v, v) for v in range(8, 248, 6)][:40]
    return cube + greys


def nearest(palette, colour):
    return min(range(len(palette)),
               key=lambda i: sum((palette[i][c] - colour[c]) ** 2 for c in range(3)))


def draw_icon(size):
    canvas = Canvas(size, size)
    # A rounded navy tile behind the mark, so that it reads on any desktop.
    box, sdf = rounded_rect(size / 2.0, size / 2.0, size - 1.0, size - 1.0, size * 0.2)
    canvas.fill_sdf(box, sdf, NAVY_BOTTOM)
    draw_mark(canvas, size / 2.0 + size * 0.03, size / 2.0 + size * 0.01, size * 0.8, shadow=size >= 32)
    return canvas


def icon_image(canvas, bits):
    """One icon image: header (height doubled), colour table, XOR rows, AND mask."""
    n = canvas.width
    xor_stride = (n * bits + 31) // 32 * 4
    and_stride = (n + 31) // 32 * 4
    palette = {4: VGA16, 8: palette256()}.get(bits)
    table = b""
    if palette:
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    xor_rows, and_rows = [], []
    for y in range(n - 1, -1, -1):
        row = bytearray()
        mask = bytearray(and_stride)
        nibble = None
        for x in range(n):
            opaque = canvas.alpha8(x, y) >= 128
            if not opaque:
                mask[x // 8] |= 0x80 >> (x % 8)
            if bits == 32:
                r, g, b = canvas.rgb8(x, y)
                a = canvas.alpha8(x, y)
                # Straight (not premultiplied) colour, as icons store it.
                if a:
                    i = y * n + x
                    r, g, b = (int(round(max(0.0, min(255.0, v)))) for v in canvas.rgb[i])
                row += bytes((b, g, r, a))
                continue
            index = nearest(palette, canvas.rgb8(x, y)) if opaque else 0
            if bits == 8:
                row.append(index)
            elif nibble is None:
                nibble = index
            else:
                row.append(nibble << 4 | index)
                nibble = None
        if nibble is not None:
            row.append(nibble << 4)
        row += bytes(xor_stride - len(row))
        xor_rows.append(bytes(row))
        and_rows.append(bytes(mask))
    colours = len(palette) if palette else 0
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, bits, 0,
                         (xor_stride + and_stride) * n, 0, 0, colours, 0)
    return header + table + b"".join(xor_rows) + b"".join(and_rows)


def write_icon(path):
    images = []
    for size in (48, 32, 16):
        canvas = draw_icon(size)
        for bits in (4, 8, 32):
            images.append((size, bits, icon_image(canvas, bits)))
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, bits, data in images:
        colours = 16 if bits == 4 else 0
        entries += struct.pack("<BBBBHHII", size, size, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
        blobs += data
    with open(path, "wb") as f:
        f.write(head + entries + blobs)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_splash_bmp(os.path.join(out, "splash.bmp"), draw_splash())
    write_icon(os.path.join(out, "vardeck.ico"))


if __name__ == "__main__":
    main()
