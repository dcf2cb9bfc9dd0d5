#!/usr/bin/env python3
"""Draws the program's logo (logo.png): three stacked switch units with their
port rows and a green link between them. Standard library only; run it once
after changing the drawing and commit the PNG."""
import struct
import zlib

W, H = 336, 168   # twice the size shown in the window (84 high there)
SS = 4            # supersampling per axis for smooth edges


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment(ax, ay, bx, by, w):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (w / 2) ** 2
    return inside


shapes = []  # (test, (r, g, b)) painted in order, later ones on top
units = [(18, 20), (38, 66), (58, 112)]
for i, (x, y) in enumerate(units):
    shapes.append((rounded_rect(x, y, x + 250, y + 38, 8), (0x24, 0x2B, 0x33)))
    shapes.append((rounded_rect(x + 3, y + 3, x + 247, y + 35, 6), (0x3A, 0x44, 0x4F)))
    for p in range(12):
        px = x + 56 + p * 15
        lit = (p * 7 + i * 3) % 5 != 0
        colour = (0x2E, 0xA0, 0x43) if lit else (0x70, 0x78, 0x80)
        shapes.append((rounded_rect(px, y + 12, px + 10, y + 26, 2), colour))
    shapes.append((circle(x + 24, y + 19, 8), (0x2E, 0xA0, 0x43)))
# the green link that runs down through the three units' status lamps
shapes.append((segment(42, 39, 62, 85, 6), (0x2E, 0xA0, 0x43)))
shapes.append((segment(62, 85, 82, 131, 6), (0x2E, 0xA0, 0x43)))

rows = bytearray()
for py in range(H):
    rows.append(0)  # filter: none
    for px in range(W):
        acc = [0, 0, 0, 0]
        for sy in range(SS):
            for sx in range(SS):
                x = px + (sx + 0.5) / SS
                y = py + (sy + 0.5) / SS
                hit = None
                for test, colour in shapes:
                    if test(x, y):
                        hit = colour
                if hit is not None:
                    acc[0] += hit[0]
                    acc[1] += hit[1]
                    acc[2] += hit[2]
                    acc[3] += 1
        n = acc[3]
        if n:
            rows += bytes((acc[0] // n, acc[1] // n, acc[2] // n, 255 * n // (SS * SS)))
        else:
            rows += b"\0\0\0\0"


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n"
png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
png += chunk(b"IEND", b"")
with open(__file__.rsplit("/", 1)[0] + "/logo.png" if "/" in __file__ else "logo.png", "wb") as f:
    f.write(png)
