#!/usr/bin/env python3
"""Writes the EtherPeek/TokenPeek, DataGLANce and Domino/LinkView fixtures.

editcap writes none of these formats, so every file is built here byte by
byte (tests/data/{etherpeek,dataglance,domino}/) and the fuzz seeds from the
same bytes (fuzz/corpus/fuzz_readers/, first byte = format code). Each file
holds a few frames that show one rule each; the tests name them.
"""
import datetime
import os
import struct

from fixture_common import MAC_A, MAC_B, pattern

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")
SEEDS = os.path.join(HERE, "..", "fuzz", "corpus", "fuzz_readers")


def ether(n, seed, dst=MAC_B, src=MAC_A):
    return dst + src + b"\x08\x00" + pattern(n - 14, seed)


def secs1904(*args):
    return int((datetime.datetime(*args) - datetime.datetime(1904, 1, 1)).total_seconds())


def unix(*args):
    return int((datetime.datetime(*args) - datetime.datetime(1970, 1, 1)).total_seconds())


def write(folder, name, data, seed_code=None):
    os.makedirs(os.path.join(DATA, folder), exist_ok=True)
    with open(os.path.join(DATA, folder, name), "wb") as f:
        f.write(data)
    if seed_code is not None:
        os.makedirs(SEEDS, exist_ok=True)
        with open(os.path.join(SEEDS, folder + "-" + os.path.splitext(name)[0]), "wb") as f:
            f.write(bytes([seed_code]) + data)


# ---- EtherPeek/TokenPeek ---------------------------------------------------------

def peek_header(version, packets, time1904=0):
    h = bytearray(50)
    h[0] = version
    struct.pack_into(">I", h, 6, packets)
    struct.pack_into(">I", h, 10, time1904)
    return bytes(h)


def peek7_record(frame, wire, captured, flags, micros):
    rec = struct.pack(">HHHBBQ", 0, wire, captured, flags, 0, micros)
    return rec + frame + (b"\0" if len(frame) % 2 else b"")


def peek6_record(frame, wire, captured, flags, millis):
    rec = struct.pack(">HHBBI", wire, captured, flags, 0, millis) + bytes(16)
    return rec + frame + (b"\0" if len(frame) % 2 else b"")


def etherpeek():
    # Version 7, Ethernet: start 2001-06-15 20:46:40.250000 local. Frames:
    # captured 0 (= wire), odd length with CRC error, sliced with alignment
    # error, both errors; a fifth record lies past the packet count.
    start = secs1904(2001, 6, 15, 20, 46, 40) * 1000000 + 250000
    f1, f2, f3, f4 = ether(64, 1), ether(101, 2), ether(1514, 3)[:128], ether(60, 4)
    v7 = peek_header(7, 4, 0xDEADBEEF)  # the header time is not used in version 7
    v7 += peek7_record(f1, 64, 0, 0x00, start)
    v7 += peek7_record(f2, 101, 101, 0x02, start + 1500)
    v7 += peek7_record(f3, 1514, 128, 0x04, start + 1000000)
    v7 += peek7_record(f4, 60, 60, 0x06, start + 3000001)
    v7 += peek7_record(ether(80, 5), 80, 80, 0x00, start + 4000000)
    write("etherpeek", "v7-eth.pkt", v7, 0)

    # Version 6, Token Ring: the header holds the start (1998-12-31 10:00:00
    # local); records count milliseconds from it, 1 ms apart, then 2 ms.
    tr1 = bytes([0x10, 0x40]) + MAC_B + MAC_A + pattern(47, 6)   # 61 bytes, odd
    tr2 = bytes([0x10, 0x40]) + MAC_A + MAC_B + pattern(86, 7)   # 100 bytes
    tr3 = bytes([0x10, 0x40]) + MAC_B + MAC_A + pattern(36, 8)   # 50 bytes
    v6 = peek_header(6, 3, secs1904(1998, 12, 31, 10, 0, 0))
    v6 += peek6_record(tr1, 61, 0, 0x00, 5000)
    v6 += peek6_record(tr2, 100, 100, 0x02, 5001)
    v6 += peek6_record(tr3, 50, 50, 0x04, 5003)
    write("etherpeek", "v6-tr.tpc", v6, 0)


# ---- DataGLANce ------------------------------------------------------------------

def glance_header(medium, start):
    h = bytearray(512)
    h[130] = medium
    h[131] = 0
    struct.pack_into("<i", h, 144, start)
    return bytes(h)


def glance_frame(block_type, flags, frame, wire, t, captured=None):
    """First block and (captured + 1) div 88 continuation blocks."""
    captured = len(frame) if captured is None else captured
    a, c, b = t >> 32, (t >> 16) & 0xFFFF, t & 0xFFFF
    blocks = 1 + (captured + 1) // 88
    data = frame + bytes(blocks * 88 - len(frame))
    out = bytearray()
    for i in range(blocks):
        blk = bytearray(128)
        if i == 0:
            struct.pack_into("<BBHHHHH", blk, 0, block_type, flags, captured, wire, a, b, c)
        else:
            blk[0:40] = bytes([0xEE]) * 40  # the unused head of a continuation block
        blk[40:128] = data[i * 88:(i + 1) * 88]
        out += blk
    return bytes(out)


def glance_words(block_type, flags, frame, wire, a, b, c):
    out = bytearray(glance_frame(block_type, flags, frame, wire, 0))
    struct.pack_into("<HHH", out, 6, a, b, c)
    return bytes(out)


def dataglance():
    # Ethernet, start 2001-06-15 10:00:00 UTC. Frames: 60 bytes at 100 units
    # of 32 ms; an empty block; 200 bytes with an FCS error at the threshold
    # count (32 ms units); 87 bytes (one continuation) with an alignment error
    # just above it (timer ticks); 88 bytes with the timer bit set.
    eth = glance_header(3, unix(2001, 6, 15, 10, 0, 0))
    eth += glance_frame(0x01, 0x00, ether(60, 11), 64, 100)
    eth += bytes(128)
    eth += glance_frame(0x01, 0x02, ether(200, 12), 204, 2700000)
    eth += glance_frame(0x01, 0x04, ether(87, 13), 91, 2700001)
    eth += glance_frame(0x21, 0x06, ether(88, 14), 92, 1000)
    write("dataglance", "eth.dgc", eth, 6)

    # Token Ring: seconds in words C:B (taken modulo a day), hundredths in A;
    # the timer bit counts from the start second; flags mean nothing here.
    tr = glance_header(2, unix(2001, 6, 15, 10, 0, 0))
    tr += glance_words(0x01, 0x06, bytes([0x10, 0x40]) + MAC_B + MAC_A + pattern(46, 15), 64, 25, 24464, 1)
    tr += glance_frame(0x21, 0x00, bytes([0x10, 0x40]) + MAC_A + MAC_B + pattern(86, 16), 104, 1000)
    write("dataglance", "tr.dgc", tr, 6)


# ---- Domino/LinkView ---------------------------------------------------------------

def domino_file(description_at, description, date, hms, code, subtype, frames, count=None):
    """frames: (bytes, captured, wire, ticks, flags). Layout: header,
    directory (VERS, FRAM, STOP), frame bytes, index pointer, index."""
    h = bytearray(78)
    h[0:4] = b"WINC"
    h[description_at:description_at + len(description)] = description
    struct.pack_into("<I", h, 54, date)
    h[58], h[59], h[60] = hms
    struct.pack_into("<HH", h, 62, code, subtype)
    directory_size = 3 * 8
    body = bytearray()
    offsets = []
    data_at = 78 + directory_size
    for frame, _, _, _, _ in frames:
        offsets.append(data_at + len(body))
        body += frame
    pointer_at = data_at + len(body)
    index_at = pointer_at + 4
    directory = b"VERS" + struct.pack("<I", 2) + b"FRAM" + struct.pack("<I", pointer_at) + b"STOP" + bytes(4)
    index = struct.pack("<I", len(frames) if count is None else count)
    for (frame, captured, wire, ticks, flags), off in zip(frames, offsets):
        index += struct.pack("<IHHIII", off, captured, wire, 0, ticks, flags)
    return bytes(h) + directory + bytes(body) + struct.pack("<I", index_at) + index


def cells(n, seed):
    """A frame of a cell medium: 5-byte header (end-of-message bit set in the
    file) and n - 5 payload bytes."""
    return bytes([0x00, 0x10, 0x00, 0x02 | 0x50, 0xAA]) + pattern(n - 5, seed)


def domino():
    # LinkView PRO, Ethernet (interface 739, subtype 4: FCS synthesised),
    # 2001-06-15, start 10:00:00. Frames: wire length 0 (captured + 4),
    # direction 1; direction 2 one second later; FCS error with the other
    # direction-2 bit; a sliced frame.
    f1, f2, f3, f4 = ether(60, 21), ether(100, 22), ether(70, 23), ether(1514, 24)[:128]
    linkview = domino_file(5, b"LinkView PRO sample capture", unix(2001, 6, 15), (10, 0, 0), 739, 4, [
        (f1, 60, 0, 0, 0x08 | 0x40),
        (f2, 100, 104, 31250, 0x10 | 0x80),
        (f3, 70, 0, 31251, 0x10000000),
        (f4, 128, 1518, 62500, 0x18),
    ])
    write("domino", "eth-linkview.cap", linkview, 23)

    # Domino, a cell medium (interface 747), no date (the file's date stays),
    # start 23:59:59. Frames of 53 (one cell), 101 (two), 150 (four: the last
    # carries one byte) and 40 bytes (no cells).
    atm = domino_file(4, b"Domino cell capture", 0, (23, 59, 59), 747, 0, [
        (cells(53, 31), 53, 0, 0, 0x08),
        (cells(101, 32), 101, 0, 10, 0x08 | 0x40),
        (cells(150, 33), 150, 0, 20, 0x10 | 0x80),
        (cells(40, 34), 40, 0, 30, 0x00),
    ])
    write("domino", "cells-domino.cap", atm, 22)


if __name__ == "__main__":
    etherpeek()
    dataglance()
    domino()
