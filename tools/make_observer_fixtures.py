#!/usr/bin/env python3
"""Writes the Observer reader fixtures in tests/data/observer/, built by hand
from the frames of make_pcap_fixtures.py: Ethernet traces of format versions
3, 5 and 6 (version 6 stores the FCS and counts it in its lengths) and a
Token Ring trace of version 6."""
import os
import struct

from make_pcap_fixtures import DATA, ethernet_frames, fcs, token_ring_frames, write

HEADER = 113
RECORD = 44


def observer_bytes(version, frames, medium):
    text = b"ObserverPktBufferVersion=%d.00" % version
    out = bytearray(text + b"\0" * (HEADER - len(text)))
    for i, f in enumerate(frames):
        sliced = len(f.data) < f.wire
        data, wire = f.data, f.wire
        if version >= 6:
            wire += 4
            if not sliced:
                data = data + fcs(data)
        start = len(out)
        nxt = 0 if i == len(frames) - 1 else start + RECORD + len(data)
        ms = (f.secs % 86400) * 1000 + f.usecs // 1000
        rec = bytearray(RECORD)
        struct.pack_into("<I", rec, 12, nxt)
        struct.pack_into("<I", rec, 20, medium)  # the medium, where probing looks for it
        struct.pack_into("<IIII", rec, 28, wire, 0, ms, len(data))
        out += rec + data
    return bytes(out)


def main():
    out = os.path.join(DATA, "observer")
    os.makedirs(out, exist_ok=True)
    for version in (3, 5, 6):
        write(os.path.join(out, "eth-v%d.bfr" % version), observer_bytes(version, ethernet_frames(), 0))
    write(os.path.join(out, "tr-v6.bfr"), observer_bytes(6, token_ring_frames(), 1))


if __name__ == "__main__":
    main()
