#!/usr/bin/env python3
"""Draws the about box's pixel art and writes ui/larkBitmaps.cpp.

The pictures are drawn in RGB with a tiny rasteriser (no imaging library
needed) and then mapped to the nearest entry of the system colour map, so
the arrays hold B_CMAP8 indices. Run from the repository root:

    python3 ui/tools/make_lark_bitmaps.py kits/interface/Geometry.cpp

The palette is read from the kit's 256-entry colour map table: the script
collects the first 256 {r, g, b, a} initialisers it finds in the file.
"""
import math
import re
import sys

PANEL = (216, 216, 216)


def load_palette(path):
    text = open(path).read()
    entries = re.findall(r"\{\s*(0x[0-9a-fA-F]+|\d+)\s*,\s*(0x[0-9a-fA-F]+|\d+)\s*,"
                         r"\s*(0x[0-9a-fA-F]+|\d+)\s*,\s*(0x[0-9a-fA-F]+|\d+)\s*\}", text)
    pal = [tuple(int(v, 0) for v in e[:3]) for e in entries[:256]]
    if len(pal) != 256:
        sys.exit("palette: found %d entries, need 256" % len(pal))
    return pal


class Canvas:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x]

    def ellipse(self, cx, cy, rx, ry, c, angle=0.0):
        ca, sa = math.cos(angle), math.sin(angle)
        r = int(max(rx, ry)) + 2
        for y in range(int(cy) - r, int(cy) + r + 1):
            for x in range(int(cx) - r, int(cx) + r + 1):
                dx, dy = x + 0.5 - cx, y + 0.5 - cy
                u = dx * ca + dy * sa
                v = -dx * sa + dy * ca
                if (u / rx) ** 2 + (v / ry) ** 2 <= 1.0:
                    self.put(x, y, c(x, y) if callable(c) else c)

    def polygon(self, pts, c):
        ys = [p[1] for p in pts]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            yc = y + 0.5
            xs = []
            for i in range(len(pts)):
                (x1, y1), (x2, y2) = pts[i], pts[(i + 1) % len(pts)]
                if (y1 <= yc < y2) or (y2 <= yc < y1):
                    xs.append(x1 + (yc - y1) * (x2 - x1) / (y2 - y1))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(int(math.ceil(a - 0.5)), int(math.floor(b - 0.5)) + 1):
                    self.put(x, y, c(x, y) if callable(c) else c)

    def line(self, x0, y0, x1, y1, c, width=1):
        n = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(n + 1):
            t = i / n
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            for ox in range(width):
                for oy in range(width):
                    self.put(int(x) + ox - width // 2, int(y) + oy - width // 2, c)


# 5 x 7 letter shapes for the word mark, one string per row.
GLYPHS = {
    "c": [".....", ".....", ".###.", "#....", "#....", "#....", ".###."],
    "h": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "p": [".....", ".....", "####.", "#...#", "####.", "#....", "#...."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
}


def glyph_pixels(word, x0, y0, scale):
    """Yields (letter index, x, y) for every set pixel of the word, scaled."""
    for i, ch in enumerate(word):
        gx = x0 + i * 11
        for gy, row in enumerate(GLYPHS[ch]):
            for gxx, bit in enumerate(row):
                if bit != "#":
                    continue
                for sy in range(scale):
                    for sx in range(scale):
                        yield i, gx + gxx * scale + sx, y0 + gy * scale + sy


def word_mark():
    c = Canvas(96, 32, PANEL)
    x0, y0 = 4, 6
    for _, x, y in glyph_pixels("chiplark", x0, y0, 2):
        c.put(x + 1, y + 1, (120, 120, 120))  # drop shadow
    for i, x, y in glyph_pixels("chiplark", x0, y0, 2):
        # "chip" in deep blue, "lark" in warm brown, both shaded downwards.
        t = (y - y0) / 14.0
        if i < 4:
            col = (int(30 + 40 * t), int(60 + 60 * t), int(160 + 60 * t))
        else:
            col = (int(150 + 60 * t), int(90 + 50 * t), int(40 + 20 * t))
        c.put(x, y, col)
    # A row of chip pins under "chip" and a little note under "lark".
    for px in range(6, 46, 4):
        c.put(px, 23, (80, 80, 80)); c.put(px, 24, (80, 80, 80))
    c.line(5, 22, 46, 22, (60, 60, 60))
    c.ellipse(60, 27, 2.5, 2, (40, 40, 40))
    c.line(62, 27, 62, 20, (40, 40, 40))
    c.line(62, 20, 66, 22, (40, 40, 40))
    c.ellipse(72, 27, 2.5, 2, (40, 40, 40))
    c.line(74, 27, 74, 20, (40, 40, 40))
    c.line(74, 20, 78, 22, (40, 40, 40))
    return c


def lark_picture():
    w, h = 200, 153
    sky = lambda x, y: (int(120 + 100 * y / h), int(170 + 60 * y / h), int(235 - 20 * y / h))
    c = Canvas(w, h, (0, 0, 0))
    for y in range(h):
        for x in range(w):
            c.put(x, y, sky(x, y))
    # Sun and a couple of clouds.
    c.ellipse(30, 28, 16, 16, (255, 226, 120))
    c.ellipse(30, 28, 12, 12, (255, 240, 170))
    for cx, cy in ((70, 22), (84, 17), (98, 23), (160, 90), (174, 86)):
        c.ellipse(cx, cy, 12, 7, (250, 250, 250))
    # Field and a fence post for the bird to sing from.
    c.polygon([(0, 128), (60, 122), (140, 126), (200, 120), (200, 153), (0, 153)],
              lambda x, y: (int(90 - (y - 120) * 0.6), int(150 - (y - 120) * 1.2), 60))
    for gx in range(0, 200, 5):
        c.line(gx, 128 + (gx * 7) % 5, gx + 2, 120 + (gx * 3) % 6, (60, 120, 40))
    c.polygon([(92, 96), (108, 96), (106, 140), (94, 140)], (120, 84, 50))
    c.line(92, 96, 108, 96, (90, 60, 35), 2)
    # The lark: streaked brown body, pale belly, crest, short beak, long tail.
    brown = (150, 110, 70)
    dark = (90, 62, 38)
    pale = (235, 215, 175)
    c.polygon([(72, 70), (40, 86), (44, 92), (80, 80)], dark)          # tail
    c.ellipse(96, 70, 28, 17, brown, angle=-0.25)                       # body
    c.ellipse(100, 78, 20, 10, pale, angle=-0.2)                        # belly
    c.ellipse(93, 66, 20, 9, dark, angle=-0.35)                         # wing
    for i in range(6):                                                   # wing streaks
        c.line(80 + i * 5, 60 + i, 86 + i * 5, 70 + i, (200, 170, 120))
    c.ellipse(124, 52, 12, 11, brown)                                    # head
    c.polygon([(116, 43), (120, 30), (126, 42)], dark)                   # crest
    c.polygon([(134, 50), (146, 53), (134, 56)], (220, 160, 60))          # beak, open
    c.polygon([(134, 55), (144, 58), (134, 58)], (200, 140, 50))
    c.ellipse(128, 50, 2.2, 2.2, (20, 20, 20))                           # eye
    c.put(128, 49, (255, 255, 255))
    c.line(128, 58, 118, 60, pale)                                       # cheek stripe
    c.line(96, 86, 98, 96, (110, 80, 50), 2)                             # legs
    c.line(104, 85, 104, 96, (110, 80, 50), 2)
    # Song: three notes rising from the beak.
    for (nx, ny) in ((152, 44), (164, 36), (176, 46)):
        c.ellipse(nx, ny, 3, 2.3, (40, 40, 90), angle=-0.4)
        c.line(nx + 2, ny, nx + 2, ny - 10, (40, 40, 90))
    c.line(166, 26, 178, 30, (40, 40, 90))
    return c


# 4 x 4 ordered-dither thresholds, in steps of one sixteenth.
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def to_indices(canvas, pal, dither):
    """Nearest colour-map entry per pixel; index 255 is transparent and never
    chosen. With dither, gradients are spread over the cube's 51-step levels."""
    cache = {}
    out = []
    for y in range(canvas.h):
        for x in range(canvas.w):
            col = canvas.get(x, y)
            if dither:
                t = (BAYER[y % 4][x % 4] + 0.5) / 16.0 - 0.5
                col = tuple(max(0, min(255, int(v + t * 40))) for v in col)
            if col not in cache:
                cache[col] = min(range(255),
                                 key=lambda i: sum((a - b) ** 2 for a, b in zip(pal[i], col)))
            out.append(cache[col])
    return out


def emit(name, w, h, data):
    lines = ["// %d x %d pixels, one B_CMAP8 colour index per byte, rows top to bottom." % (w, h),
             "const unsigned char %s[%d] = {" % (name, w * h)]
    for y in range(h):
        row = data[y * w:(y + 1) * w]
        lines.append("    " + ",".join("%d" % v for v in row) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    pal = load_palette(sys.argv[1])
    logo = word_mark()
    plume = lark_picture()
    src = ["// larkBitmaps: the about box's pixel art in system colour-map indices.",
           "// Generated by ui/tools/make_lark_bitmaps.py; edit the drawing there.",
           '#include "ui/larkBitmaps.h"', "",
           "// One picture row per line; the formatter leaves the rows as they are.",
           "// clang-format off",
           emit("kLarkLogoBits", 96, 32, to_indices(logo, pal, False)), "",
           emit("kPlumeLogoBits", 200, 153, to_indices(plume, pal, True)),
           "// clang-format on", ""]
    open("ui/larkBitmaps.cpp", "w").write("\n".join(src))


if __name__ == "__main__":
    main()
