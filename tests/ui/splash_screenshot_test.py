#!/usr/bin/python3
"""Shows the real splash under Wine and reads the virtual display back.

Starts splash_helper in its "show" mode, waits until the splash has painted,
takes a screenshot of the whole display (xwd -root, converted by ImageMagick)
and checks that the window stands where the placement arithmetic puts it
and that its client area shows the splash bitmap pixel for pixel, as the
file resources/splash.bmp holds it.

Environment (set by CTest): VARDECK_WINE_DIR, VARDECK_BINARY_DIR,
VARDECK_SOURCE_DIR. Exits 0 when every check holds.
"""

import os
import shutil
import struct
import subprocess
import sys
import time

from screenshot_support import read_ppm

wine_dir = os.environ["VARDECK_WINE_DIR"]
binary_dir = os.environ["VARDECK_BINARY_DIR"]
source_dir = os.environ["VARDECK_SOURCE_DIR"]

work = os.path.join(binary_dir, "tests", "ui", "screenshot")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
ready = os.path.join(work, "ready")
stop = os.path.join(work, "stop")
helper = os.path.join(binary_dir, "tests", "ui", "splash_helper.exe")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    assert bits == 24 and height > 0
    stride = (width * 24 + 31) // 32 * 4

    def pixel(x, y):  # y counted from the top
        p = offset + stride * (height - 1 - y) + 3 * x
        return data[p + 2], data[p + 1], data[p]

    return width, height, pixel


env = dict(os.environ)
with open(os.path.join(wine_dir, "env")) as f:
    for line in f:
        key, _, value = line.strip().partition("=")
        env[key] = value

log = open(os.path.join(work, "helper.log"), "w")
child = subprocess.Popen(
    [os.path.join(source_dir, "scripts", "wine-run.sh"), wine_dir, helper, "show",
     "Z:" + ready, "Z:" + stop],
    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env)
try:
    deadline = time.time() + 60
    while not os.path.exists(ready) and time.time() < deadline and child.poll() is None:
        time.sleep(0.1)
    if not os.path.exists(ready):
        print("the splash did not report its first paint; helper exit", child.poll())
        sys.exit(1)
    left, top, right, bottom = (int(v) for v in open(ready).read().split())
    time.sleep(0.5)  # let the X server show what Wine drew

    shot = os.path.join(work, "screen.xwd")
    with open(shot, "wb") as out:
        subprocess.run(["xwd", "-root", "-silent", "-display", env["DISPLAY"]], stdout=out, check=True)
    ppm = os.path.join(work, "screen.ppm")
    subprocess.run(["convert", shot, ppm], check=True)
finally:
    open(stop, "w").close()
    try:
        code = child.wait(timeout=30)
    except subprocess.TimeoutExpired:
        child.kill()
        code = "killed"
    log.close()
check(code == 0, "helper ended with %s" % code)

pic_w, pic_h, picture = read_bmp(os.path.join(source_dir, "resources", "splash.bmp"))
screen_w, screen_h, screen = read_ppm(ppm)
width, height = right - left, bottom - top
border_x, border_y = (width - pic_w) // 2, (height - pic_h) // 2
print("screen %dx%d, window (%d, %d) %dx%d" % (screen_w, screen_h, left, top, width, height))

# The client area is the picture with a thin border around it, centred.
check(width - pic_w == 2 * border_x and border_x >= 0, "client width is not the picture's")
check(height - pic_h == 2 * border_y and border_y >= 0, "client height is not the picture's")
check(left == (screen_w - width) // 2, "not centred across: left %d" % left)
check(top == (screen_h - height) // 2, "not centred down: top %d" % top)
if (screen_w, screen_h) == (1024, 768):
    check((left, top, width, height) == (271, 208, 482, 352),
          "window at (%d, %d) %dx%d" % (left, top, width, height))

# Every pixel of the picture, where it stands on the screen.
wrong = []
for y in range(pic_h):
    for x in range(pic_w):
        sx, sy = left + border_x + x, top + border_y + y
        if 0 <= sx < screen_w and 0 <= sy < screen_h and screen(sx, sy) != picture(x, y):
            wrong.append((x, y, screen(sx, sy), picture(x, y)))
check(not wrong, "%d picture pixels differ, first %s" % (len(wrong), wrong[:3]))
# And the picture is not simply the colour of the empty display.
outside = screen(5, 5) if left > 5 and top > 5 else None
check(outside is None or any(picture(x, 0) != outside for x in range(pic_w)),
      "the picture cannot be told from the empty display")

if failures:
    sys.exit(1)
print("splash shown as drawn: %d pixels checked" % (pic_w * pic_h))
