#!/usr/bin/env python3
"""Draws the two built-in cover pictures of the file-information window:
a record for local files and a radio mast for streams, 200x200, written as
JPEG through ffmpeg into player/reaction/covers/. Run from the tree's top."""
import math
import subprocess

SIZE = 200


def blend(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def record(x, y):
    cx = cy = SIZE / 2
    r = math.hypot(x - cx, y - cy)
    back = blend((52, 132, 228), (26, 66, 114), y / SIZE)
    if r > 88:
        return back
    if r < 10:
        return (246, 245, 244)
    if r < 34:
        return (230, 97, 0)
    groove = 0.5 + 0.5 * math.sin(r * 1.3)
    return blend((30, 30, 34), (62, 62, 70), groove * 0.6)


def mast(x, y):
    back = blend((38, 162, 105), (18, 80, 52), y / SIZE)
    cx, base = SIZE / 2, 170
    # Waves around the top of the mast.
    r = math.hypot(x - cx, y - 60)
    if y < 120 and any(abs(r - ring) < 3 for ring in (24, 44, 64)) and abs(x - cx) > 10:
        return (246, 245, 244)
    # The mast: a narrow triangle with its foot on the ground line.
    if 60 <= y <= base and abs(x - cx) <= (y - 60) * 0.25 + 2:
        return (46, 52, 54)
    if base < y <= base + 6:
        return (46, 52, 54)
    return back


def write(name, shade):
    rows = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            rows.extend(shade(x, y))
    ppm = b"P6 %d %d 255\n" % (SIZE, SIZE) + bytes(rows)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "image2pipe", "-c:v", "ppm", "-i", "-",
                    "-q:v", "4", "player/reaction/covers/%s.jpg" % name], input=ppm, check=True)


write("file", record)
write("stream", mast)
