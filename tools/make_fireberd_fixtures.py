#!/usr/bin/env python3
"""Writes the FireBerd 500 and NetLens reader fixtures in tests/data/fireberd/,
built by hand from the frames of make_pcap_fixtures.py. Neither format keeps
a wire length apart from the stored bytes, nor the FCS."""
import os
import struct

from make_pcap_fixtures import DATA, ethernet_frames, token_ring_frames, write


def records(frames):
    out = b""
    for f in frames:
        ms = (f.secs % 86400) * 1000 + f.usecs // 1000
        out += struct.pack("<HHHI", len(f.data), 0, 0, ms) + f.data
    return out


def fireberd_bytes(frames):
    header = bytearray(76)
    header[4:4 + 21] = b"ProbeApps FireBerd500"
    struct.pack_into("<I", header, 72, len(frames))
    return bytes(header) + records(frames)


def netlens_bytes(frames):
    header = bytearray(26)
    header[0:7] = b"DNetLen"
    struct.pack_into("<I", header, 22, len(frames))
    return bytes(header) + records(frames)


def main():
    out = os.path.join(DATA, "fireberd")
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "eth.pkt"), fireberd_bytes(ethernet_frames()))
    write(os.path.join(out, "tr.pkt"), fireberd_bytes(token_ring_frames()))
    write(os.path.join(out, "eth.s04"), netlens_bytes(ethernet_frames()))
    write(os.path.join(out, "tr.t04"), netlens_bytes(token_ring_frames()))


if __name__ == "__main__":
    main()
