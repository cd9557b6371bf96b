#!/usr/bin/env python3
"""Draws the program's icons and writes them as multi-size .ico files into res/.

  quenmarl.ico        (icon 107)  the program icon: a gauge on a blue tile
  quenmarl_small.ico  (icon 108)  the same drawing in the small sizes, for the window class
  quenmarl_alert.ico  (icon 137)  the tray icon while alerts are active: the scale on a red
                                  tile, with an exclamation mark in place of the needle
  quenmarl_paused.ico (icon 139)  the tray icon while monitoring is paused: the program icon
                                  greyed, its scale and needle dimmed

Shapes are signed-distance functions sampled 8 x 8 times per pixel (fewer in the large sizes), so every size is drawn from the
same geometry with clean anti-aliased edges; the geometry is in units of a 16-pixel grid, which
keeps strokes on whole pixels at the smallest size. Sizes up to 32 px, the ones a tray program
draws at start at the usual scale, are stored as 32-bit DIBs (with an AND mask); the larger ones,
drawn only at higher scales, in the about box and by the shell, as PNG, which keeps them at a
fifth of their size in the program's image. Only the standard library is used.

Run from anywhere: python3 scripts/make-icons.py
"""
import math
import os
import struct
import zlib

RES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res")
SUPER = 8


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def hexrgb(h):
    return tuple(int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


# --- signed distances (negative inside), coordinates in 16-grid units -----------------------

def sd_round_rect(x, y, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    out = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return out + min(max(qx, qy), 0.0) - r


def sd_circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def sd_segment(x, y, ax, ay, bx, by, half):
    px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
    t = clamp01((px * dx + py * dy) / (dx * dx + dy * dy))
    return math.hypot(px - dx * t, py - dy * t) - half


def sd_arc(x, y, cx, cy, r, half, a0, a1):
    """Ring of radius r around (cx, cy) between angles a0..a1 (degrees, counter-clockwise from
    the positive x axis, y pointing up on screen), with round caps."""
    ang = math.degrees(math.atan2(cy - y, x - cx)) % 360.0
    lo, hi = a0 % 360.0, a1 % 360.0
    inside = lo <= ang <= hi if lo <= hi else (ang >= lo or ang <= hi)
    if inside:
        return abs(math.hypot(x - cx, y - cy) - r) - half
    caps = []
    for a in (a0, a1):
        ex = cx + r * math.cos(math.radians(a))
        ey = cy - r * math.sin(math.radians(a))
        caps.append(math.hypot(x - ex, y - ey) - half)
    return min(caps)


# --- the drawings ---------------------------------------------------------------------------

class Layer:
    def __init__(self, sdf, color):
        self.sdf, self.color = sdf, color


def gauge_layers(alert, paused=False):
    """Layers from back to front; each colour is a function of (x, y) or a constant."""
    if alert:
        top, bottom = hexrgb("e8503a"), hexrgb("a8130f")
    elif paused:
        top, bottom = hexrgb("a4a4a4"), hexrgb("6a6a6a")
    else:
        top, bottom = hexrgb("2f8ff0"), hexrgb("0b4fa8")

    def tile_color(x, y):
        return mix(top, bottom, clamp01(y / 16.0))

    # Paused: the same drawing without colour, its marks a little dimmer than white, so the icon
    # reads as switched off beside the others in the notification area.
    white = hexrgb("e6e6e6") if paused else hexrgb("ffffff")
    hot = hexrgb("ffd23f") if alert else hexrgb("c8c8c8") if paused else hexrgb("ff6b5a")
    cx, cy, r = 8.0, 10.25, 5.6
    nx = cx + 5.0 * math.cos(math.radians(52.0))
    ny = cy - 5.0 * math.sin(math.radians(52.0))

    layers = [
        Layer(lambda x, y: sd_round_rect(x, y, 0.5, 0.5, 15.5, 15.5, 3.2), tile_color),
        # the scale: white from the left end to the upper right, hot zone at the right end
        Layer(lambda x, y: sd_arc(x, y, cx, cy, r, 0.8, 40.0, 180.0), white),
        Layer(lambda x, y: sd_arc(x, y, cx, cy, r, 0.8, 0.0, 32.0), hot),
    ]
    if alert:
        # an exclamation mark stands where the needle would be: the meter is over its limit
        layers += [
            Layer(lambda x, y: sd_segment(x, y, cx, 7.5, cx, 10.3, 1.0), white),
            Layer(lambda x, y: sd_circle(x, y, cx, 13.1, 1.15), white),
        ]
    else:
        layers += [
            Layer(lambda x, y: sd_segment(x, y, cx, cy, nx, ny, 0.8), white),
            Layer(lambda x, y: sd_circle(x, y, cx, cy, 1.55), white),
        ]
    return layers


def render(size, layers):
    """Returns rows of (r, g, b, a) bytes, top row first."""
    scale = 16.0 / size
    supersample = SUPER if size <= 32 else 4 if size <= 64 else 2
    step = 1.0 / supersample
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(supersample):
                for sx in range(supersample):
                    x = (px + (sx + 0.5) * step) * scale
                    y = (py + (sy + 0.5) * step) * scale
                    cr = cg = cb = ca = 0.0
                    for layer in layers:
                        # coverage from the distance, one pixel of this size wide
                        cov = clamp01(0.5 - layer.sdf(x, y) / scale)
                        if cov <= 0.0:
                            continue
                        col = layer.color(x, y) if callable(layer.color) else layer.color
                        cr = col[0] * cov + cr * (1 - cov)
                        cg = col[1] * cov + cg * (1 - cov)
                        cb = col[2] * cov + cb * (1 - cov)
                        ca = cov + ca * (1 - cov)
                    acc[0] += cr
                    acc[1] += cg
                    acc[2] += cb
                    acc[3] += ca
            n = supersample * supersample
            a = acc[3] / n
            if a > 0:
                r, g, b = (acc[i] / n / a for i in range(3))
            else:
                r = g = b = 0.0
            row.append(tuple(int(round(clamp01(v) * 255)) for v in (r, g, b, a)))
        rows.append(row)
    return rows


# --- file formats ---------------------------------------------------------------------------

def png_bytes(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + xor + bytes(mask)


def write_ico(path, sizes, layers):
    images = []
    for size in sizes:
        rows = render(size, layers)
        images.append((size, png_bytes(rows) if size > 32 else dib_bytes(rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(path, "wb") as f:
        f.write(out)
    print("wrote", os.path.relpath(path), "sizes", sizes)


def main():
    normal = gauge_layers(alert=False)
    alert = gauge_layers(alert=True)
    write_ico(os.path.join(RES, "quenmarl.ico"), [16, 20, 24, 32, 40, 48, 64, 256], normal)
    write_ico(os.path.join(RES, "quenmarl_small.ico"), [16, 20, 24, 32, 48], normal)
    write_ico(os.path.join(RES, "quenmarl_alert.ico"), [16, 20, 24, 32, 40, 48, 64, 256], alert)
    write_ico(os.path.join(RES, "quenmarl_paused.ico"), [16, 20, 24, 32, 40, 48, 64, 256],
              gauge_layers(alert=False, paused=True))


if __name__ == "__main__":
    main()
