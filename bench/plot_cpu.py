#!/usr/bin/env python3
"""CPU (% of one core) against the stream's frame rate, from bench/side_by_side.py's CSV.

One line per program and page (the program on page 0 and on page 3, the reference terminal
over all its runs): the median of the runs at each stream, the range of the runs as a bar.
The x value of a stream is the frame rate the line delivered (idle: 0).
Uses matplotlib when it is installed (Debian: python3-matplotlib); otherwise draws the same
chart with a small built-in PNG writer.

Usage:  bench/plot_cpu.py side_by_side.csv [cpu.png]
"""
import csv
import statistics
import struct
import sys
import zlib
from collections import defaultdict


def load(path):
    """{series: [(x, median, low, high)]} sorted by x."""
    runs = defaultdict(lambda: defaultdict(list))  # series -> stream -> [cpu]
    line_rate = defaultdict(list)                  # stream -> [frames per second]
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            stream = row["stream"]
            if row["program"] == "reference":
                series = "reference terminal"
            else:
                series = f"program, page {row['page']}"
            runs[series][stream].append(float(row["cpu_pct"]))
            line_rate[stream].append(float(row["line_frames_per_s"]))
    x_of = {s: (statistics.median(v) if s != "idle" else 0.0) for s, v in line_rate.items()}
    return {name: sorted((x_of[s], statistics.median(v), min(v), max(v)) for s, v in streams.items())
            for name, streams in sorted(runs.items())}


def plot_matplotlib(data, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(7, 4.5), dpi=110)
    for name, points in data.items():
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        err = [[p[1] - p[2] for p in points], [p[3] - p[1] for p in points]]
        ax.errorbar(xs, ys, yerr=err, marker="o", capsize=3, label=name)
    ax.set_xlabel("frames per second on the line (idle = 0)")
    ax.set_ylabel("CPU, % of one core")
    ax.set_title("Live distance stream: program vs. bare terminal")
    ax.set_ylim(bottom=0)
    ax.grid(True, alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(out)


# ---- the fallback: a tiny raster with a 3x5 font ----
FONT = {
    "0": "111101101101111", "1": "010110010010111", "2": "111001111100111",
    "3": "111001111001111", "4": "101101111001001", "5": "111100111001111",
    "6": "111100111101111", "7": "111001001001001", "8": "111101111101111",
    "9": "111101111001111", ".": "000000000000010", "%": "101001010100101",
    ",": "000000000010100", " ": "000000000000000", "-": "000000111000000",
    "=": "000111000111000", "(": "010100100100010", ")": "010001001001010",
    "/": "001001010100100",
}
for ch, bits in {
    "A": "010101111101101", "B": "110101110101110", "C": "111100100100111",
    "D": "110101101101110", "E": "111100110100111", "F": "111100110100100",
    "G": "111100101101111", "H": "101101111101101", "I": "111010010010111",
    "K": "101101110101101", "L": "100100100100111", "M": "101111111101101",
    "N": "110101101101101", "O": "111101101101111", "P": "111101111100100",
    "R": "110101110101101", "S": "111100111001111", "T": "111010010010010",
    "U": "101101101101111", "V": "101101101101010", "W": "101101111111101",
    "Y": "101101010010010", "Q": "111101101111001", "Z": "111001010100111",
    "J": "001001001101111", "X": "101101010101101",
}.items():
    FONT[ch] = bits

COLOURS = [(31, 119, 180), (255, 127, 14), (44, 160, 44), (214, 39, 40)]


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = bytearray(b"\xff" * (w * h * 3))

    def dot(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 3
            self.px[i:i + 3] = bytes(c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(min(y0, y1), max(y0, y1) + 1):
            for x in range(min(x0, x1), max(x0, x1) + 1):
                self.dot(x, y, c)

    def line(self, x0, y0, x1, y1, c, width=2):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            x = round(x0 + (x1 - x0) * i / n)
            y = round(y0 + (y1 - y0) * i / n)
            self.rect(x, y, x + width - 1, y + width - 1, c)

    def text(self, x, y, s, c=(0, 0, 0), scale=2):
        for ch in s.upper():
            bits = FONT.get(ch, FONT[" "])
            for k, b in enumerate(bits):
                if b == "1":
                    self.rect(x + (k % 3) * scale, y + (k // 3) * scale,
                              x + (k % 3) * scale + scale - 1, y + (k // 3) * scale + scale - 1, c)
            x += 4 * scale

    def png(self, path):
        raw = b"".join(b"\x00" + bytes(self.px[y * self.w * 3:(y + 1) * self.w * 3])
                       for y in range(self.h))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n"
                    + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def nice_top(v):
    for step in (1, 2, 5, 10, 20, 25, 50, 100):
        if v <= step * 5:
            return step * 5, step
    return v, v / 5


def plot_builtin(data, out):
    w, h, left, right, top, bottom = 760, 480, 80, 20, 40, 70
    cv = Canvas(w, h)
    xmax = max(p[0] for pts in data.values() for p in pts) or 1.0
    ymax, ystep = nice_top(max(p[3] for pts in data.values() for p in pts) * 1.1 or 1.0)

    def sx(x):
        return round(left + (w - left - right) * x / (xmax * 1.05))

    def sy(y):
        return round(h - bottom - (h - top - bottom) * y / ymax)

    cv.text(left, 10, "CPU % OF ONE CORE VS FRAMES PER SECOND")
    cv.line(left, sy(0), w - right, sy(0), (0, 0, 0), 1)
    cv.line(left, sy(0), left, top, (0, 0, 0), 1)
    y = 0.0
    while y <= ymax + 1e-9:
        cv.line(left - 4, sy(y), w - right, sy(y), (225, 225, 225), 1)
        cv.text(10, sy(y) - 5, f"{y:g}")
        y += ystep
    xs = sorted({p[0] for pts in data.values() for p in pts})
    for x in xs:
        cv.line(sx(x), sy(0), sx(x), sy(0) + 4, (0, 0, 0), 1)
        cv.text(sx(x) - 8, sy(0) + 10, f"{x:.0f}")
    cv.text(left, h - 30, "FRAMES PER SECOND (IDLE = 0)")
    for i, (name, pts) in enumerate(data.items()):
        c = COLOURS[i % len(COLOURS)]
        for a, b in zip(pts, pts[1:]):
            cv.line(sx(a[0]), sy(a[1]), sx(b[0]), sy(b[1]), c)
        for x, m, lo, hi in pts:
            cv.line(sx(x), sy(lo), sx(x), sy(hi), c, 1)
            cv.rect(sx(x) - 3, sy(m) - 3, sx(x) + 3, sy(m) + 3, c)
        cv.rect(left + 20, top + 10 + i * 18, left + 34, top + 20 + i * 18, c)
        cv.text(left + 42, top + 10 + i * 18, name)
    cv.png(out)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[2] if len(sys.argv) > 2 else "cpu.png"
    data = load(sys.argv[1])
    try:
        plot_matplotlib(data, out)
        how = "matplotlib"
    except ImportError:
        plot_builtin(data, out)
        how = "the built-in writer"
    print(f"{out} written with {how}")


if __name__ == "__main__":
    main()
