#!/usr/bin/env python3
"""Draws the program's pictures (splash, bulbs, icons, tool-bar images) as PNG
files into resources/images/. Plain shapes only, so nothing but the standard
library is needed; the output is committed."""
import math
import os
import struct
import sys
import zlib


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(bg) for _ in range(w * h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            a = c[3] / 255.0 if len(c) > 3 else 1.0
            p = self.px[y * self.w + x]
            for i in range(3):
                p[i] = int(p[i] * (1 - a) + c[i] * a)
            p[3] = max(p[3], int(255 * a))

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c, t=1):
        self.rect(x0, y0, x1, y0 + t, c)
        self.rect(x0, y1 - t, x1, y1, c)
        self.rect(x0, y0, x0 + t, y1, c)
        self.rect(x1 - t, y0, x1, y1, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def line(self, x0, y0, x1, y1, c, t=1):
        n = int(max(abs(x1 - x0), abs(y1 - y0))) * 2 + 1
        for i in range(n + 1):
            x = x0 + (x1 - x0) * i / n
            y = y0 + (y1 - y0) * i / n
            self.disc(x, y, t / 2.0, c)

    def gradient(self, top, bottom):
        for y in range(self.h):
            f = y / max(1, self.h - 1)
            c = tuple(int(top[i] * (1 - f) + bottom[i] * f) for i in range(3)) + (255,)
            for x in range(self.w):
                self.px[y * self.w + x] = list(c)

    def grey(self):
        for p in self.px:
            g = int(0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2])
            g = 128 + g // 3
            p[0] = p[1] = p[2] = g
            p[3] = p[3] // 2

    def save(self, path):
        raw = b"".join(b"\0" + bytes(v for p in self.px[y * self.w:(y + 1) * self.w] for v in p)
                       for y in range(self.h))

        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


YELLOW = (255, 224, 64, 255)
GLASS_OFF = (170, 170, 160, 255)
BASE = (120, 120, 130, 255)
DARK = (40, 40, 60, 255)
WHITE = (255, 255, 255, 255)


def bulb(cv, cx, cy, r, glass, glow=False):
    if glow:
        for k in range(6, 0, -1):
            cv.disc(cx, cy, r + k * 2, (255, 240, 150, 30))
    cv.disc(cx, cy, r, glass)
    neck = int(r * 0.55)
    cv.rect(int(cx - neck), int(cy + r * 0.7), int(cx + neck), int(cy + r * 1.25), glass)
    for i in range(3):
        y = int(cy + r * 1.25 + i * r * 0.22)
        cv.rect(int(cx - neck), y, int(cx + neck), y + max(1, int(r * 0.16)), BASE)
    cv.disc(cx - r * 0.35, cy - r * 0.35, r * 0.18, (255, 255, 255, 180))


def network(cv, nodes, links, colour, r):
    for a, b in links:
        cv.line(nodes[a][0], nodes[a][1], nodes[b][0], nodes[b][1], colour, 2)
    for x, y in nodes:
        cv.disc(x, y, r, colour)
        cv.disc(x, y, r - 2, WHITE)


def splash():
    cv = Canvas(320, 240)
    cv.gradient((16, 40, 96), (70, 130, 200))
    nodes = [(40, 200), (110, 170), (180, 205), (250, 165), (290, 210), (150, 130)]
    network(cv, nodes, [(0, 1), (1, 2), (2, 3), (3, 4), (1, 5), (5, 3)], (200, 230, 255, 255), 7)
    bulb(cv, 160, 64, 30, YELLOW, glow=True)
    return cv


def bulb_off():
    cv = Canvas(90, 97, (0, 0, 0, 0))
    bulb(cv, 45, 36, 30, GLASS_OFF)
    return cv


def tip_bulb():
    cv = Canvas(33, 33)
    bulb(cv, 16.5, 12, 9, YELLOW)
    return cv


def app_icon():
    cv = Canvas(32, 32)
    cv.rect(1, 1, 31, 31, (30, 70, 150, 255))
    network(cv, [(7, 24), (16, 14), (25, 24)], [(0, 1), (1, 2), (0, 2)], (255, 224, 64, 255), 4)
    return cv


def tool_images():
    """The 24 x 24 tool-bar list: index 2k enabled, 2k+1 disabled."""
    def printer(cv):
        cv.rect(6, 3, 18, 10, WHITE); cv.frame(6, 3, 18, 10, DARK)
        cv.rect(3, 10, 21, 18, (150, 150, 160, 255)); cv.frame(3, 10, 21, 18, DARK)
        cv.rect(6, 15, 18, 21, WHITE); cv.frame(6, 15, 18, 21, DARK)

    def folder(cv):
        cv.rect(2, 6, 10, 9, (230, 180, 60, 255))
        cv.rect(2, 8, 22, 20, (240, 200, 80, 255)); cv.frame(2, 8, 22, 20, DARK)

    def brevicor(cv):
        cv.disc(12, 12, 8, (90, 90, 100, 255))
        for a in range(8):
            x = 12 + 9 * math.cos(a * math.pi / 4); y = 12 + 9 * math.sin(a * math.pi / 4)
            cv.disc(x, y, 2.2, (90, 90, 100, 255))
        cv.disc(12, 12, 3, WHITE)

    def toolbox(cv):
        cv.rect(2, 9, 22, 20, (200, 40, 40, 255)); cv.frame(2, 9, 22, 20, DARK)
        cv.frame(8, 5, 16, 10, DARK, 2)
        cv.rect(2, 13, 22, 14, DARK)

    def spare(cv):
        cv.disc(12, 12, 7, (120, 120, 120, 255))

    def station(cv):
        cv.rect(3, 3, 21, 16, (60, 60, 70, 255)); cv.rect(5, 5, 19, 14, (120, 200, 255, 255))
        cv.rect(10, 16, 14, 19, DARK); cv.rect(6, 19, 18, 21, DARK)

    def net(cv):
        network(cv, [(5, 18), (12, 6), (19, 18)], [(0, 1), (1, 2), (0, 2)], (30, 90, 180, 255), 4)

    makers = [printer, folder, brevicor, toolbox, spare, station, net]
    out = []
    for m in makers:
        for disabled in (False, True):
            cv = Canvas(24, 24)
            m(cv)
            if disabled:
                cv.grey()
            out.append(cv)
    return out


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
    if len(sys.argv) > 1:
        root = sys.argv[1]
    os.makedirs(root, exist_ok=True)
    splash().save(os.path.join(root, "splash.png"))
    bulb_off().save(os.path.join(root, "bulboff.png"))
    tip_bulb().save(os.path.join(root, "tipbulb.png"))
    app_icon().save(os.path.join(root, "pelorant.png"))
    for i, cv in enumerate(tool_images()):
        cv.save(os.path.join(root, "tool%02d.png" % i))


if __name__ == "__main__":
    main()
