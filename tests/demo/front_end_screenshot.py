#!/usr/bin/python3
"""front_end_screenshot.py PNG: the demo's screenshot of the stand-in front end
shows its window whole, with a title bar.

The screen (the virtual display's black root) holds the front end's window
alone. Its outline is the bounding box of the pixels that are not black;
within it, the most frequent colour is the text's background. The window
must:
  - begin with a title bar: at least 12 rows at its top in which the text's
    background is not the main colour, holding the title's letters (pixels
    that stand out from the bar's own colour). Without a window manager
    the screenshot shows no caption at all: the window starts with the
    text's border;
  - lie inside the screen, not cut at its right or bottom edge;
  - have no scroll bar: its text fits.
Exit code 0 when all of it holds; otherwise the reason on stderr and 1.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
from screenshot_support import parse_ppm  # noqa: E402


def load(path):
    """The picture as (width, height, rows of (r, g, b)), through ImageMagick."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                         capture_output=True).stdout
    width, height, pixel = parse_ppm(ppm)
    rows = [[pixel(x, y) for x in range(width)] for y in range(height)]
    return width, height, rows


def luminance(pixel):
    r, g, b = pixel
    return (299 * r + 587 * g + 114 * b) // 1000


def fail(why):
    print("front_end_screenshot: " + why, file=sys.stderr)
    sys.exit(1)


def main(path):
    width, height, rows = load(path)
    lit = [[sum(p) > 30 for p in row] for row in rows]
    ys = [y for y in range(height) if any(lit[y])]
    xs = [x for x in range(width) if any(lit[y][x] for y in ys)]
    if not ys:
        fail("the screen is black: no window")
    top, bottom, left, right = ys[0], ys[-1], xs[0], xs[-1]
    counts = {}
    for y in range(top, bottom + 1):
        for p in rows[y][left:right + 1]:
            counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)

    # The title bar: rows at the top that are not the text's background.
    bar = 0
    for y in range(top, bottom + 1):
        row = rows[y][left:right + 1]
        if sum(p == background for p in row) * 2 > len(row):
            break
        bar += 1
    if bar < 12:
        fail("no title bar: the window (%d,%d)-(%d,%d) starts with %d rows above its text"
             % (left, top, right, bottom, bar))
    bar_pixels = [p for y in range(top, top + bar) for p in rows[y][left:right + 1]]
    bar_light = sorted(luminance(p) for p in bar_pixels)[len(bar_pixels) // 2]
    letters = sum(abs(luminance(p) - bar_light) > 80 for p in bar_pixels)
    if letters < 40:
        fail("the title bar holds no title (%d pixels stand out from it)" % letters)

    if right >= width - 1 or bottom >= height - 1:
        fail("the window (%d,%d)-(%d,%d) is cut at the edge of the %dx%d screen"
             % (left, top, right, bottom, width, height))

    # A scroll bar: a column of the window's right part, 8 pixels or more
    # from its edge, that is not the text's background over most of the
    # text's height (the text itself never fills a column).
    text_rows = range(top + bar + 4, bottom - 4)
    for x in range(max(left, right - 24), right - 3):
        other = sum(rows[y][x] != background for y in text_rows)
        if other * 10 > len(text_rows) * 9:
            fail("a scroll bar at x=%d: the window's text does not fit it" % x)
    print("front_end_screenshot: a window of %dx%d with a title bar of %d rows"
          % (right - left + 1, bottom - top + 1, bar))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
