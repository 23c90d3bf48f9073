#!/usr/bin/env python3
"""Writes the DA-30 reader fixtures in tests/data/da30/, built by hand from
the frames of make_pcap_fixtures.py: frames are stored with their FCS (a
sliced frame without it), times in ticks of 32 microseconds from the start,
records padded to 4-byte words and closed by a record of length 0."""
import os
import struct

from make_pcap_fixtures import DATA, START, ethernet_frames, fcs, token_ring_frames, write

HEADER = 78


def da30_bytes(frames, interface_code, description):
    header = bytearray(HEADER)
    header[0:4] = b"EXRS"
    first = HEADER + 16 + description
    struct.pack_into("<I", header, 22, HEADER)
    struct.pack_into("<I", header, 30, first)
    interface = bytearray(16 + description)
    struct.pack_into("<I", interface, 4, interface_code)
    out = bytes(header) + bytes(interface)
    for f in frames:
        data = f.data if len(f.data) < f.wire else f.data + fcs(f.data)
        ticks = ((f.secs - START) * 1000000 + f.usecs) // 32
        body = bytearray(28)
        struct.pack_into("<I", body, 16, ticks)
        struct.pack_into("<I", body, 24, len(data))
        body += data
        body += b"\0" * (-len(body) % 4)
        out += struct.pack("<II", 0, (8 + len(body)) // 4) + bytes(body)
    return out + struct.pack("<II", 0, 0)


def main():
    out = os.path.join(DATA, "da30")
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "eth.an1"), da30_bytes(ethernet_frames(), 40, 152))
    write(os.path.join(out, "tr.an1"), da30_bytes(token_ring_frames(), 30, 112))


if __name__ == "__main__":
    main()
