#!/usr/bin/python3
"""Screenshots of the launcher's message boxes beside plain ones.

Shows a message box of the launcher under Wine (no-space: too little space,
on a small drive; prepare-failure: a failure while preparing, through the
launcher with the test seams) and takes a screenshot of the virtual display
while it is open. Then
the same text, caption and style are shown by a plain MessageBoxA of a
helper program that has no other window, and the same screenshot is taken.
The two boxes must stand at the same place and show (nearly) the same
pixels, no more of them black: the launcher's box is drawn (its text can be
read), not a black rectangle. The screenshots stay in
<build>/tests/ui/message_boxes/<case>.

usage: message_box_screenshot_test.py PROBE LAUNCHER SEAMS_LAUNCHER no-space|prepare-failure
Environment (set by CTest): VARDECK_WINE_DIR, VARDECK_BINARY_DIR,
VARDECK_SOURCE_DIR; for no-space, SMALL_DRIVE_DIR and SMALL_DRIVE_ROOT of
the small drive that tests/support/small-drive.sh made (which needs root).
Exits 0 when every check holds.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from screenshot_support import read_ppm

probe, launcher, seams_launcher, case = sys.argv[1:5]
if case not in ("no-space", "prepare-failure"):
    sys.exit("usage: message_box_screenshot_test.py PROBE LAUNCHER SEAMS_LAUNCHER "
             "no-space|prepare-failure")
wine_dir = os.environ["VARDECK_WINE_DIR"]
binary_dir = os.environ["VARDECK_BINARY_DIR"]
source_dir = os.environ["VARDECK_SOURCE_DIR"]
wine_run = os.path.join(source_dir, "scripts", "wine-run.sh")
style = "40000"  # MB_TOPMOST with an OK button: the launcher's style
failures = []

env = dict(os.environ)
with open(os.path.join(wine_dir, "env")) as f:
    for line in f:
        key, _, value = line.strip().partition("=")
        env[key] = value


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run(*args, background=False, output=False):
    """The probe's exit code (with output: and what it printed), or with
    background its process."""
    command = [wine_run, wine_dir] + list(args)
    if background:
        return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env)
    # The output goes to a file, not a pipe: a program the probe starts
    # holds Wine's standard output open as long as it runs.
    with tempfile.TemporaryFile() as out:
        code = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out,
                              stderr=subprocess.DEVNULL, env=env).returncode
        out.seek(0)
        said = out.read().decode(errors="replace").strip()
    return (code, said) if output else code


def start(*args):
    """Starts a program through the probe; its Windows process id."""
    code, pid = run(probe, "start", *args, output=True)
    check(code == 0 and pid.isdigit(), "the probe could not start %s (%d)" % (args[1], code))
    return pid if code == 0 and pid.isdigit() else None


def grab_box(work, name, pid=None):
    """The open box's rectangle, text and pixels (rows of RGB bytes). Waits
    until the box shows or, with pid, that process ends without it."""
    info = os.path.join(work, name + ".txt")
    code, said = run(probe, "grab", windows_path(info), *([pid] if pid else []), output=True)
    if code != 0:
        print("the probe found no box:", said)
        return None
    with open(info, "rb") as f:
        head, _, text = f.read().partition(b"\n")
    left, top, right, bottom = (int(v) for v in head.split())
    # Let the X server show what Wine drew; on a loaded machine that can take
    # seconds, so a box that is still mostly black is taken again, for up to
    # 30 s (a box that is never drawn stays black and fails the comparison).
    for attempt in range(30):
        time.sleep(1.0)
        shot = os.path.join(work, name + ".xwd")
        with open(shot, "wb") as out:
            subprocess.run(["xwd", "-root", "-silent", "-display", env["DISPLAY"]], stdout=out,
                           check=True)
        ppm = os.path.join(work, name + ".ppm")
        subprocess.run(["convert", shot, ppm], check=True)
        subprocess.run(["convert", shot, os.path.join(work, name + ".png")], check=True)
        _, _, pixel = read_ppm(ppm)
        rows = [b"".join(bytes(pixel(x, y)) for x in range(left, right))
                for y in range(top, bottom)]
        total = sum(len(r) // 3 for r in rows)
        black = sum(1 for r in rows for i in range(0, len(r), 3) if r[i:i + 3] == b"\0\0\0")
        if black * 2 < total:
            break
    return (left, top, right, bottom), text, rows


def compare(what, work, start_launcher, exit_code):
    print("==", what)
    pid = start_launcher()
    if pid is None:
        return
    shown = grab_box(work, what + "-launcher", pid)
    check(shown is not None, "%s: the launcher showed no message box" % what)
    if shown is None:
        return
    # Answered, the launcher ends: its box is gone before the plain one shows.
    code, ended = run(probe, "close", pid, output=True)
    check(code == 0 and ended == str(exit_code),
          "%s: the launcher ended with %r, not %d" % (what, ended, exit_code))
    rect, text, rows = shown
    print("launcher's box at %s: %r" % (rect, text))
    text_file = os.path.join(work, what + "-text.bin")
    with open(text_file, "wb") as f:
        f.write(text)
    plain_child = run(probe, "show", windows_path(text_file), "Vardeck Setup", style,
                      background=True)
    plain = grab_box(work, what + "-plain")
    run(probe, "close")
    plain_child.wait(timeout=60)
    check(plain is not None, "%s: the plain message box did not appear" % what)
    if plain is None:
        return
    plain_rect, plain_text, plain_rows = plain
    check(plain_text == text, "%s: the plain box shows other text" % what)
    check(plain_rect == rect, "%s: the boxes stand at %s and %s" % (what, rect, plain_rect))
    if plain_rect != rect:
        return
    total = sum(len(r) // 3 for r in rows)
    same = sum(1 for a, b in zip(rows, plain_rows) for i in range(0, len(a), 3)
               if a[i:i + 3] == b[i:i + 3])
    def black(box_rows):
        return sum(1 for r in box_rows for i in range(0, len(r), 3) if r[i:i + 3] == b"\0\0\0")
    print("%d of %d pixels as in the plain box; black: %d, in the plain box %d"
          % (same, total, black(rows), black(plain_rows)))
    # The button's focus may be drawn differently; the text must be there.
    check(same >= 0.9 * total, "%s: the launcher's box does not look like the plain one" % what)
    check(black(rows) <= black(plain_rows) + 0.01 * total,
          "%s: the launcher's box is (partly) black" % what)


work = tempfile.mkdtemp(prefix="message-boxes.", dir=wine_dir)
keep = os.path.join(binary_dir, "tests", "ui", "message_boxes", case)
try:
    if case == "no-space":
        # Too little space: the temporary folder on a drive of 8 MiB. Not
        # elevated: an elevated run measures the system's temporary folder.
        drive_root = os.environ["SMALL_DRIVE_ROOT"]
        compare("no-space", work, lambda: start(drive_root, windows_path(seams_launcher),
                                                "VARDECK_TEST_SEAM=not-elevated"), 1)
        check(not os.listdir(os.environ["SMALL_DRIVE_DIR"]), "the refused run left files behind")
    else:
        # A failure while preparing: the script cannot be protected (test seam).
        temporary = os.path.join(work, "temp")
        os.makedirs(temporary)
        compare("prepare-failure", work,
                lambda: start(windows_path(temporary) + "\\", windows_path(seams_launcher),
                              "VARDECK_TEST_SEAM=refuse-script-protection"), 2)
        check(not os.listdir(temporary), "the failed run left files behind")
finally:
    shutil.rmtree(keep, ignore_errors=True)
    os.makedirs(keep)
    for name in os.listdir(work):
        if name.endswith(".png"):
            shutil.copy(os.path.join(work, name), keep)
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("%d check(s) failed; screenshots in %s" % (len(failures), keep))
    sys.exit(1)
print("every check holds; screenshots in", keep)
