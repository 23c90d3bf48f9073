#!/usr/bin/env python3
"""Draws the analysis toolbox's tool-bar images (24 x 24, index 2k enabled,
2k+1 disabled) and the copy glyph into resources/images/toolbox/, with the
drawing helpers of make_images.py; the output is committed."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_images import Canvas, DARK, WHITE  # noqa: E402

BLUE = (30, 90, 180, 255)
GREEN = (40, 150, 60, 255)
RED = (200, 40, 40, 255)
YELLOW = (250, 200, 40, 255)


def throughput(cv):
    for i, h in enumerate((6, 10, 14, 18)):
        cv.rect(3 + i * 5, 21 - h, 7 + i * 5, 21, GREEN)
        cv.frame(3 + i * 5, 21 - h, 7 + i * 5, 21, DARK)
    cv.line(3, 20, 20, 4, DARK, 1)


def latency(cv):
    cv.disc(12, 12, 10, DARK)
    cv.disc(12, 12, 8.5, WHITE)
    for a in range(12):
        x = 12 + 7 * math.cos(a * math.pi / 6)
        y = 12 + 7 * math.sin(a * math.pi / 6)
        cv.disc(x, y, 0.8, DARK)
    cv.line(12, 12, 12, 6, DARK, 2)
    cv.line(12, 12, 16, 14, RED, 2)


def diagnostics(cv):
    for y in range(3, 21):
        half = (y - 3) * 10 / 18.0
        cv.rect(int(12 - half), y, int(12 + half) + 1, y + 1, YELLOW)
    cv.line(12, 3, 2, 21, DARK, 1)
    cv.line(12, 3, 22, 21, DARK, 1)
    cv.line(2, 21, 22, 21, DARK, 1)
    cv.rect(11, 8, 13, 16, DARK)
    cv.rect(11, 17, 13, 19, DARK)


def swap(cv):
    cv.line(3, 8, 19, 8, BLUE, 2)
    cv.line(19, 8, 15, 4, BLUE, 2)
    cv.line(19, 8, 15, 12, BLUE, 2)
    cv.line(21, 16, 5, 16, RED, 2)
    cv.line(5, 16, 9, 12, RED, 2)
    cv.line(5, 16, 9, 20, RED, 2)


def colours(cv):
    cv.disc(12, 12, 10, DARK)
    cv.disc(12, 12, 9, (235, 220, 190, 255))
    for (x, y, c) in ((8, 8, RED), (14, 7, BLUE), (17, 12, GREEN), (9, 15, YELLOW)):
        cv.disc(x, y, 2.2, c)
    cv.disc(14, 17, 2, WHITE)


def printer(cv):
    cv.rect(6, 3, 18, 10, WHITE); cv.frame(6, 3, 18, 10, DARK)
    cv.rect(3, 10, 21, 18, (150, 150, 160, 255)); cv.frame(3, 10, 21, 18, DARK)
    cv.rect(6, 15, 18, 21, WHITE); cv.frame(6, 15, 18, 21, DARK)
    for y in (17, 19):
        cv.rect(8, y, 16, y + 1, DARK)


def copy_glyph(cv):
    cv.rect(4, 3, 15, 17, WHITE); cv.frame(4, 3, 15, 17, DARK)
    cv.rect(9, 7, 20, 21, WHITE); cv.frame(9, 7, 20, 21, DARK)
    for y in (11, 14, 17):
        cv.rect(11, y, 18, y + 1, BLUE)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images", "toolbox")
    if len(sys.argv) > 1:
        root = sys.argv[1]
    os.makedirs(root, exist_ok=True)
    makers = [throughput, latency, diagnostics, swap, colours, printer, copy_glyph]
    for i, m in enumerate(makers):
        for disabled in (False, True):
            cv = Canvas(24, 24)
            m(cv)
            if disabled:
                cv.grey()
            cv.save(os.path.join(root, "tbx%02d.png" % (2 * i + (1 if disabled else 0))))


if __name__ == "__main__":
    main()
