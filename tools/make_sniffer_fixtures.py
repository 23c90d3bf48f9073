#!/usr/bin/env python3
"""Writes the Sniffer DOS reader fixtures (tests/data/sniffer/).

An Ethernet and a Token Ring capture are built here as pcap files and
converted with Wireshark's editcap (-F ngsniffer), which writes the plain
record form. The compressed form is made here from the very same files: the
record stream after the header records is cut into blocks and packed by the
small encoder below, which uses every item form (literals, both run forms,
both back-copy forms, overlapping copies) and mixes in stored blocks.
editcap is needed only to regenerate the converted files (all results are
committed). Fuzz seeds (format code 11 first) go to fuzz/corpus/fuzz_readers/.
"""
import os
import shutil
import struct
import subprocess
import sys

from fixture_common import START, MAC_A, MAC_B, pattern

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "data", "sniffer")
SEEDS = os.path.join(HERE, "..", "fuzz", "corpus", "fuzz_readers")


def ethernet_frames():
    """(wire bytes, captured length, seconds, microseconds) per frame."""
    arp = struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 1, MAC_A, bytes([192, 168, 1, 10]),
                      b"\0" * 6, bytes([192, 168, 1, 20]))
    f1 = b"\xff" * 6 + MAC_A + b"\x08\x06" + arp + b"\0" * 18          # 60, zero padding
    f2 = MAC_B + MAC_A + b"\x08\x00" + pattern(86, 2)                   # 100, no repeats
    f3 = MAC_A + MAC_B + b"\x08\x00" + pattern(1500, 3)                 # 1514, sliced to 128
    text = b"GET /index.html HTTP/1.0\r\nHost: example\r\n" * 30
    f4 = MAC_B + MAC_A + b"\x08\x00" + text[:1500]                      # long repeats
    f5 = MAC_A + MAC_B + b"\x08\x00" + b"\x00" * 700 + b"\x55" * 12 + pattern(788, 5)
    f6 = MAC_B + MAC_A + b"\x08\x00" + (b"abcdefgh" * 1200)[:8986]      # 9000, spans blocks
    f7 = MAC_A + MAC_B + b"\x08\x06" + pattern(46, 7)                   # 60
    return [
        (f1, len(f1), START, 250000),
        (f2, len(f2), START, 500123),
        (f3, 128, START + 1, 7),
        (f4, len(f4), START + 1, 400000),
        (f5, len(f5), START + 2, 999999),
        (f6, len(f6), START + 3, 1),
        (f7, len(f7), START + 3, 500000),
    ]


def token_ring_frames():
    snap = b"\xaa\xaa\x03\x00\x00\x00\x08\x00"
    tr_a = bytes([0x10, 0x00, 0x5A, 0x11, 0x22, 0x33])
    tr_b = bytes([0x10, 0x00, 0x5A, 0x44, 0x55, 0x66])
    f1 = b"\x10\x40" + tr_b + tr_a + snap + pattern(60, 7)
    f2 = b"\x10\x40" + tr_a + tr_b + snap + pattern(200, 8)
    return [(f1, len(f1), START, 0), (f2, len(f2), START, 300000), (f2, 64, START + 1, 5)]


def pcap(linktype, frames):
    out = struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, linktype)
    for data, caplen, sec, usec in frames:
        out += struct.pack("<IIII", sec, usec, caplen, len(data)) + data[:caplen]
    return out


# ---- Compressed form ------------------------------------------------------------

def stream_start(f):
    """Offset after the version record and the header records (6-11, 13-17)."""
    pos = 41
    while pos + 6 <= len(f):
        t, n = struct.unpack_from("<HH", f, pos)
        if not (6 <= t <= 11 or 13 <= t <= 17):
            break
        pos += 6 + n
    return pos


def compress_block(data):
    """One compressed block body: groups of a flag word and up to 16 items."""
    items = []  # (is_control, bytes)
    heads = {}  # 3-byte prefix -> positions
    i = 0
    n = len(data)
    while i < n:
        run = 1
        while i + run < n and run < 4114 and data[i + run] == data[i]:
            run += 1
        best_len, best_dist = 0, 0
        for p in reversed(heads.get(data[i:i + 3], [])[-64:]):
            d = i - p
            if d < 3 or d > 4098:
                continue
            k = 0
            while i + k < n and k < 271 and data[p + k] == data[i + k]:  # may overlap i
                k += 1
            if k > best_len:
                best_len, best_dist = k, d
        if run >= 3 and run >= best_len:
            if run >= 19:
                k = run - 19
                items.append((True, bytes([0x10 | (k & 0x0F), k >> 4, data[i]])))
            else:
                items.append((True, bytes([run - 3, data[i]])))
            step = run
        elif best_len >= 3:
            d = best_dist - 3
            if best_len >= 16:
                items.append((True, bytes([0x20 | (d & 0x0F), d >> 4, best_len - 16])))
            else:
                items.append((True, bytes([(best_len << 4) | (d & 0x0F), d >> 4])))
            step = best_len
        else:
            items.append((False, data[i:i + 1]))
            step = 1
        for j in range(i, i + step):
            heads.setdefault(data[j:j + 3], []).append(j)
        i += step
    out = bytearray()
    for g in range(0, len(items), 16):
        group = items[g:g + 16]
        flags = 0
        for k, (ctl, _) in enumerate(group):
            if ctl:
                flags |= 0x8000 >> k
        out += struct.pack("<H", flags)
        for _, b in group:
            out += b
    return bytes(out)


def compress_stream(stream, piece_sizes):
    """Blocks over the stream; every third block is stored."""
    out = bytearray()
    pos = 0
    k = 0
    while pos < len(stream):
        size = piece_sizes[k % len(piece_sizes)]
        piece = stream[pos:pos + size]
        body = compress_block(piece)
        stored = k % 3 == 2 or len(body) >= len(piece)
        # A first block whose header reads as a header-record type would be
        # stepped over by the reader's header scan: store it instead.
        if not stored and k == 0 and (body and (len(body) == 3 or 6 <= len(body) <= 17)):
            stored = True
        if stored:
            out += struct.pack("<H", 0x8000 | len(piece)) + piece
        else:
            out += struct.pack("<H", len(body)) + body
        pos += size
        k += 1
    return bytes(out)


def compressed_file(plain, piece_sizes):
    start = stream_start(plain)
    head = bytearray(plain[:start])
    head[35] |= 1
    return bytes(head) + compress_stream(plain[start:], piece_sizes)


def convert(pcap_bytes, name, tmp):
    src = os.path.join(tmp, name + ".pcap")
    dst = os.path.join(tmp, name)
    with open(src, "wb") as f:
        f.write(pcap_bytes)
    env = dict(os.environ, TZ="UTC")
    subprocess.run(["editcap", "-F", "ngsniffer", src, dst], check=True, env=env)
    with open(dst, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    if not shutil.which("editcap"):
        sys.exit("editcap not found: the committed fixtures stay as they are")
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(SEEDS, exist_ok=True)
    tmp = os.path.join(OUT, ".tmp")
    os.makedirs(tmp, exist_ok=True)
    try:
        eth = convert(pcap(1, ethernet_frames()), "eth.enc", tmp)
        tr = convert(pcap(6, token_ring_frames()), "tr.trc", tmp)
        small = convert(pcap(1, ethernet_frames()[:2]), "small.enc", tmp)
    finally:
        shutil.rmtree(tmp)
    write(os.path.join(OUT, "eth-plain.enc"), eth)
    write(os.path.join(OUT, "eth-compressed.enc"), compressed_file(eth, [1500, 700, 4000, 333, 16384]))
    write(os.path.join(OUT, "tr-plain.trc"), tr)
    write(os.path.join(SEEDS, "sniffer-plain"), bytes([11]) + small)
    write(os.path.join(SEEDS, "sniffer-compressed"), bytes([11]) + compressed_file(small, [90, 40]))
    write(os.path.join(SEEDS, "sniffer-tokenring"), bytes([11]) + tr)


if __name__ == "__main__":
    main()
