#!/usr/bin/env python3
"""Writes the LANWatch, HP Internet Advisor and LAN900 reader fixtures, built
by hand from the frames of make_pcap_fixtures.py (editcap writes none of
these formats), and their reader fuzz seeds.

tests/data/lanwatch/: eth.dmp (4 extra header bytes, a record that is no
frame after the second frame), tr.dmp (Token Ring, no extra header bytes).
Times are BIOS ticks and interval-timer counts of the time of day.

tests/data/hpadvisor/: eth.eth and tr.trn: a "GRP0" block, frames in "FR30"
and "FR50" blocks (each frame followed by its FCS, or 4 zero bytes when it
was sliced, padded to whole words) and a block of another tag after the
second frame. Wire lengths count the FCS; nanoseconds end in 999.

tests/data/lan900/: eth.dat (two segments, frames 1-3 in the first, 4-5 in
the second, a record of another kind after the first frame), tr.dat (one
segment), ring.dat (four segments of one frame each, first segment 3 and
last 2, so the capture order is 3, 4, 1, 2). Bodies hold the wire length
(FCS counted) and the frame bytes; times are ticks of 0.838096536007 us.
"""
import os
import struct

from make_pcap_fixtures import DATA, ethernet_frames, fcs, token_ring_frames, write

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "..", "fuzz", "corpus", "fuzz_readers")

US_PER_BIOS_TICK = 54925.41649846272
US_PER_PIT_TICK = 0.83809534452
LAN900_US_PER_TICK = 0.838096536007
SEGMENT = 65536


def time_of_day_us(f):
    return (f.secs % 86400) * 1000000 + f.usecs


# ---- LANWatch -----------------------------------------------------------------

def pc_timer(us):
    """(BIOS ticks, interval-timer count) nearest to a time of day."""
    ticks = int(us // US_PER_BIOS_TICK)
    count = round((us - ticks * US_PER_BIOS_TICK) / US_PER_PIT_TICK)
    if count > 0xFFFF:
        ticks, count = ticks + 1, 0
    return ticks, count


def lanwatch_bytes(frames, version, media_word, skip_after=None):
    header = bytearray(16)
    header[0:6] = b"PKTDMP"
    struct.pack_into("<H", header, 6, version)
    struct.pack_into("<H", header, 12, media_word)
    out = bytes(header) + (b"\x11\x22\x33\x44" if version >= 4 else b"")
    for i, f in enumerate(frames):
        ticks, count = pc_timer(time_of_day_us(f))
        out += struct.pack("<HHHHHH", f.wire, len(f.data), ticks & 0xFFFF, ticks >> 16, count, 0) + f.data
        if i == skip_after:
            out += struct.pack("<HHHHHH", 0x5555, 0x6666, 0, 0, 0, 0x8000)
    return out


# ---- HP Internet Advisor ---------------------------------------------------------

def block(tag, payload):
    assert len(payload) % 4 == 0
    return struct.pack("<HH4s", 0, (8 + len(payload)) // 4, tag) + payload


def hp_bytes(frames, media_code):
    header = bytearray(128)
    header[0:7] = b"HPDATA0"
    struct.pack_into("<I", header, 12, frames[0].secs)
    struct.pack_into("<I", header, 24, media_code)
    out = bytes(header) + block(b"GRP0", bytes(range(20)))
    for i, f in enumerate(frames):
        tail = fcs(f.data) if len(f.data) == f.wire else b"\0" * 4
        data = f.data + tail
        data += b"\0" * (-len(data) % 4)
        fh = bytearray(24)
        struct.pack_into("<HBBHHII", fh, 8, f.wire + 4, 0, 0, len(f.data), 0, f.secs, f.usecs * 1000 + 999)
        out += block(b"FR30" if i % 2 == 0 else b"FR50", bytes(fh) + data)
        if i == 1:
            out += block(b"TEXT", b"note" * 3)
    return out


# ---- LAN900 -------------------------------------------------------------------------

def lan900_record(f, interface):
    ticks = round(time_of_day_us(f) / LAN900_US_PER_TICK)
    body = struct.pack("<H", f.wire + 4) + f.data
    return struct.pack("<BBHBIHB", 0x82, interface, len(body), 0, ticks >> 16, ticks & 0xFFFF, 0) + body


def lan900_bytes(segments, first, last, tail_padded=False):
    """segments: list of record byte strings per segment, 1-based order."""
    header = bytearray(SEGMENT)
    header[0], header[1] = 3, 0x94
    struct.pack_into("<HHH", header, 40, len(segments), first, last)
    for n, (count, _) in enumerate(segments):
        struct.pack_into("<H", header, 8238 + 2 * n, count)
    out = bytes(header)
    for n, (_, records) in enumerate(segments):
        seg = b"".join(records)
        assert len(seg) <= SEGMENT
        if n + 1 < len(segments) or tail_padded:
            seg += b"\0" * (SEGMENT - len(seg))
        out += seg
    return out


def other_kind_record():
    return struct.pack("<BBHBIHB", 0x01, 5, 6, 0, 0, 0, 0) + b"\xAA" * 6


def seed(code, data, name):
    os.makedirs(SEEDS, exist_ok=True)
    assert len(data) < 20000
    write(os.path.join(SEEDS, name), bytes([code]) + data)


def main():
    eth, tr = ethernet_frames(), token_ring_frames()

    lw = os.path.join(DATA, "lanwatch")
    os.makedirs(lw, exist_ok=True)
    lw_eth = lanwatch_bytes(eth, 4, 0x0000, skip_after=1)
    lw_tr = lanwatch_bytes(tr, 3, 0x0300)
    write(os.path.join(lw, "eth.dmp"), lw_eth)
    write(os.path.join(lw, "tr.dmp"), lw_tr)

    hp = os.path.join(DATA, "hpadvisor")
    os.makedirs(hp, exist_ok=True)
    hp_eth = hp_bytes(eth, 1)
    hp_tr = hp_bytes(tr, 4)
    write(os.path.join(hp, "eth.eth"), hp_eth)
    write(os.path.join(hp, "tr.trn"), hp_tr)

    ln = os.path.join(DATA, "lan900")
    os.makedirs(ln, exist_ok=True)
    e = [lan900_record(f, 5) for f in eth]
    t = [lan900_record(f, 6) for f in tr]
    write(os.path.join(ln, "eth.dat"), lan900_bytes([(3, [e[0], other_kind_record(), e[1], e[2]]), (2, e[3:5])], 1, 2))
    write(os.path.join(ln, "tr.dat"), lan900_bytes([(2, t)], 1, 1, tail_padded=True))
    # Capture order 3, 4, 1, 2: segment 3 holds the oldest frame.
    ring = [(1, [e[2]]), (1, [e[3]]), (1, [e[0]]), (1, [e[1]])]
    write(os.path.join(ln, "ring.dat"), lan900_bytes(ring, 3, 2))

    seed(14, lw_eth, "lanwatch-eth")
    seed(14, lw_tr, "lanwatch-tr")
    seed(5, hp_eth, "hpadvisor-eth")
    seed(5, hp_tr, "hpadvisor-tr")
    # The segments lie 64 KB apart, beyond a seed's size: the header segment
    # up to its frame-count table.
    seed(2, lan900_bytes([(3, []), (2, [])], 1, 2)[:8238 + 4], "lan900-header")


if __name__ == "__main__":
    main()
