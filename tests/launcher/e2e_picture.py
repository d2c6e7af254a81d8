#!/usr/bin/python3
"""Writes the splash picture of the end-to-end setup seams-v5-top-down.

usage: e2e_picture.py OUT.bmp

A 200 x 120 picture of 32 bits with a BITMAPV5HEADER, bit-field masks
(red 0x00FF0000, green 0x0000FF00, blue 0x000000FF, alpha 0xFF000000: the
form of ImageMagick's 32-bit output), every pixel opaque, its rows stored
top-down (a negative height). Pixel (x, y), y from the top, is red
(x * 7) % 256, green (y * 5) % 256, blue 255 on the diagonal and
(x + y) % 200 elsewhere: e2e_start_test_win32.cpp computes the same.
"""
import struct
import sys

WIDTH, HEIGHT = 200, 120


def pixel(x, y):
    return (x * 7) % 256, (y * 5) % 256, 255 if x == y else (x + y) % 200


rows = bytearray()
for y in range(HEIGHT):
    for x in range(WIDTH):
        r, g, b = pixel(x, y)
        rows += bytes((b, g, r, 255))
info = struct.pack("<IiiHHIIiiII", 124, WIDTH, -HEIGHT, 1, 32, 3, len(rows), 2835, 2835, 0, 0)
info += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000) + b"BGRs"
info += b"\0" * 48 + struct.pack("<IIII", 4, 0, 0, 0)
assert len(info) == 124
head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
with open(sys.argv[1], "wb") as f:
    f.write(head + info + bytes(rows))
