#!/usr/bin/env python3
"""Independent reference of the device and Lab colour conversions.

Reads lines "<source> <target> v1 v2 ..." (spaces: gray rgb cmyk lab) and
prints the converted values, one line per input line, with 9 decimals.
"""
import itertools
import math
import sys

CORNERS = {
    (0, 0, 0, 0): (1, 1, 1),
    (0, 0, 0, 1): (0.1373, 0.1216, 0.1255),
    (0, 0, 1, 0): (1, 0.949, 0),
    (0, 0, 1, 1): (0.1098, 0.102, 0),
    (0, 1, 0, 0): (0.9255, 0, 0.549),
    (0, 1, 0, 1): (0.1412, 0, 0),
    (0, 1, 1, 0): (0.9294, 0.1098, 0.1412),
    (0, 1, 1, 1): (0.1333, 0, 0),
    (1, 0, 0, 0): (0, 0.6784, 0.9373),
    (1, 0, 0, 1): (0, 0.0588, 0.1412),
    (1, 0, 1, 0): (0, 0.651, 0.3137),
    (1, 0, 1, 1): (0, 0.0745, 0),
    (1, 1, 0, 0): (0.1804, 0.1922, 0.5725),
    (1, 1, 0, 1): (0, 0, 0.0078),
    (1, 1, 1, 0): (0.2118, 0.2119, 0.2235),
    (1, 1, 1, 1): (0, 0, 0),
}


def clamp(v):
    return min(1.0, max(0.0, v))


def cmyk_to_rgb(c):
    out = [0.0, 0.0, 0.0]
    for corner in itertools.product((0, 1), repeat=4):
        w = 1.0
        for bit, v in zip(corner, c):
            w *= v if bit else 1.0 - v
        for i in range(3):
            out[i] += w * CORNERS[corner][i]
    return [clamp(v) for v in out]


def rgb_to_cmyk(r, g, b):
    c, m, y = 1 - r, 1 - g, 1 - b
    k = min(c, m, y)
    return [c - k, m - k, y - k, k]


def rgb_from_xyz(x, y, z):
    r = 0.830026 * (3.240449 * x - 1.537136 * y - 0.498531 * z)
    g = 1.05452 * (-0.969265 * x + 1.876011 * y + 0.041556 * z)
    b = 1.1003 * (0.055643 * x - 0.204026 * y + 1.057229 * z)
    return [math.sqrt(clamp(v)) for v in (r, g, b)]


def lab_to_xyz(L, a, b):
    fy = (L + 16) / 116
    fx = fy + a / 500
    fz = fy - b / 200

    def f_inv(t):
        return t ** 3 if t >= 6 / 29 else (t - 4 / 29) * 108 / 841

    return [f_inv(fx), f_inv(fy), f_inv(fz)]


def convert(src, dst, v):
    if src == dst:
        return list(v)
    if src == "gray":
        g = v[0]
        if dst == "rgb":
            return [g, g, g]
        if dst == "cmyk":
            return [0, 0, 0, 1 - g]
    if src == "rgb":
        r, g, b = v
        if dst == "gray":
            return [0.3 * r + 0.59 * g + 0.11 * b]
        if dst == "cmyk":
            return rgb_to_cmyk(r, g, b)
    if src == "cmyk":
        if dst == "gray":
            return [1 - min(1, 0.3 * v[0] + 0.59 * v[1] + 0.11 * v[2] + v[3])]
        if dst == "rgb":
            return cmyk_to_rgb(v)
    if src == "lab":
        xyz = lab_to_xyz(*v)
        if dst == "rgb":
            return rgb_from_xyz(*xyz)
        if dst == "gray":
            return [clamp(0.3 * xyz[0] + 0.59 * xyz[1] + 0.11 * xyz[2])]
        if dst == "cmyk":
            return [clamp(t) for t in rgb_to_cmyk(*rgb_from_xyz(*xyz))]
    raise SystemExit("no rule for %s -> %s" % (src, dst))


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    values = [float(p) for p in parts[2:]]
    print(" ".join("%.9f" % x for x in convert(parts[0], parts[1], values)))
