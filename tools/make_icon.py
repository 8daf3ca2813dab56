#!/usr/bin/env python3
"""Draws the program's window icon and writes app/sensor.ico.

The icon shows an ultrasonic sensor head (a dark body with a round transducer face)
sending three arcs of sound to the right. It is drawn from simple shapes with
supersampling, so it needs nothing but the Python standard library.

The .ico holds four 32-bit images: 256 pixels as a PNG entry, 48, 32 and 16 pixels as
classic BGRA bitmaps with their AND mask, the form every Windows version reads.
The same drawing, as PNG files at the usual sizes of the freedesktop hicolor icon theme,
is what the desktop menu shows: `--hicolor DIR NAME` writes DIR/<N>x<N>/apps/NAME.png.
The output is deterministic: running the script again gives the same bytes.

Usage: python3 tools/make_icon.py [OUTPUT]   (default: app/sensor.ico next to this folder)
       python3 tools/make_icon.py --hicolor DIR NAME
"""

import math
import os
import struct
import sys
import zlib

SIZES = (256, 48, 32, 16)
HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

BODY = (0x1F, 0x3A, 0x5F)      # sensor housing
FACE = (0x3C, 0x8D, 0xD0)      # transducer ring
FACE_CORE = (0xD9, 0xEC, 0xFB)  # transducer membrane
WAVE = (0xF2, 0x8C, 0x28)      # emitted sound

CENTRE = (0.36, 0.5)  # centre of the transducer face, the origin of the arcs


def _in_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def _arcs_for(size):
    """Radii and stroke width of the sound arcs; small icons get fewer, bolder arcs."""
    if size <= 16:
        return (0.34, 0.54), 0.12, math.radians(46)
    if size <= 32:
        return (0.28, 0.42, 0.56), 0.08, math.radians(46)
    return (0.28, 0.42, 0.56), 0.06, math.radians(46)


def _shade(x, y, size):
    """Colour of the point (x, y) of the unit square, or None where the icon is clear."""
    dx = x - CENTRE[0]
    dy = y - CENTRE[1]
    dist = math.hypot(dx, dy)
    radii, width, half_angle = _arcs_for(size)
    if dx > 0:
        angle = abs(math.atan2(dy, dx))
        for r in radii:
            if abs(dist - r) <= width / 2:
                if angle <= half_angle:
                    return WAVE
                # round caps at both ends of the arc
                for sign in (-1, 1):
                    ex = CENTRE[0] + r * math.cos(sign * half_angle)
                    ey = CENTRE[1] + r * math.sin(sign * half_angle)
                    if (x - ex) ** 2 + (y - ey) ** 2 <= (width / 2) ** 2:
                        return WAVE
    if dist <= 0.085:
        return FACE_CORE
    if dist <= 0.16:
        return FACE
    if _in_round_rect(x, y, 0.06, 0.24, 0.36, 0.76, 0.07):
        return BODY
    return None


def render(size):
    """Returns size x size RGBA pixels (non-premultiplied), rows from the top."""
    samples = 3 if size >= 128 else 5
    step = 1.0 / (size * samples)
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                y = (py * samples + sy + 0.5) * step
                for sx in range(samples):
                    x = (px * samples + sx + 0.5) * step
                    c = _shade(x, y, size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            n = samples * samples
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        pixels.append(row)
    return pixels


def _png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(pixels):
    height = len(pixels)
    width = len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter type None
        for p in row:
            raw.extend(p)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header) +
            _png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _png_chunk(b"IEND", b""))


def encode_dib(pixels):
    """A 32-bit icon bitmap: header with doubled height, BGRA rows bottom-up, AND mask."""
    height = len(pixels)
    width = len(pixels[0])
    mask_stride = ((width + 31) // 32) * 4
    colour = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            colour.extend((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask.extend(bits)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + bytes(colour) + bytes(mask)


def build_ico(sizes=SIZES):
    images = []
    for size in sizes:
        pixels = render(size)
        images.append((size, encode_png(pixels) if size >= 256 else encode_dib(pixels)))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 stands for 256 in the directory
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return bytes(out)


def write_hicolor(root, name, sizes=HICOLOR_SIZES):
    for size in sizes:
        folder = os.path.join(root, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, name + ".png")
        with open(target, "wb") as f:
            f.write(encode_png(render(size)))
        print("wrote %s" % os.path.normpath(target))


def main(argv):
    if len(argv) > 1 and argv[1] == "--hicolor":
        if len(argv) != 4:
            print(__doc__, file=sys.stderr)
            return 2
        write_hicolor(argv[2], argv[3])
        return 0
    here = os.path.dirname(os.path.abspath(__file__))
    target = argv[1] if len(argv) > 1 else os.path.join(here, os.pardir, "app", "sensor.ico")
    data = build_ico()
    with open(target, "wb") as f:
        f.write(data)
    print("wrote %s (%d bytes)" % (os.path.normpath(target), len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
