#!/usr/bin/env python3
"""Writes the tcpdump and LANalyzer reader fixtures.

tests/data/pcap/: a small Ethernet capture in both byte orders, with
nanosecond time stamps, and a Token Ring capture; the modified variant is
converted from the Ethernet capture with Wireshark's editcap.
tests/data/lanalyzer/: editcap conversions of the Ethernet and Token Ring
captures, and a cyclic trace built from the Ethernet conversion.

The frames and their times are defined here and imported by the scripts of
the other hand-built formats. Needs editcap only to regenerate the converted
files (the results are committed).
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

from fixture_common import START, MAC_A, MAC_B, checksum, ipv4, udp

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")


def tcp(sport, dport, seq, flags, payload=b""):
    return struct.pack("!HHIIBBHHH", sport, dport, seq, 0, 0x50, flags, 8192, 0, 0) + payload


def fcs(frame):
    """The Ethernet FCS of a frame, in wire order."""
    return struct.pack("<I", zlib.crc32(frame) & 0xFFFFFFFF)


IP_A = [192, 168, 1, 10]
IP_B = [192, 168, 1, 20]
DNS_QUERY = bytes.fromhex("123401000001000000000000076578616d706c6503636f6d0000010001")


class Frame:
    """One captured frame: the bytes kept, the length on the wire (no FCS)
    and the capture time."""

    def __init__(self, data, wire, secs, usecs):
        self.data, self.wire, self.secs, self.usecs = data, wire, secs, usecs


def ethernet_frames():
    arp = struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 1, MAC_A, bytes(IP_A), b"\0" * 6, bytes(IP_B))
    big = bytes((i * 7) & 0xFF for i in range(1514 - 54))
    sliced = bytes((i * 13) & 0xFF for i in range(1000 - 54))
    frames = [
        b"\xff" * 6 + MAC_A + b"\x08\x06" + arp,  # 42 bytes: shorter than the minimum
        MAC_B + MAC_A + b"\x08\x00" + ipv4(IP_A, IP_B, 17, udp(1025, 53, DNS_QUERY), 1),
        MAC_A + MAC_B + b"\x08\x00" + ipv4(IP_B, IP_A, 6, tcp(139, 1026, 1000, 0x02), 2) + b"\0" * 6,
        MAC_A + MAC_B + b"\x08\x00" + ipv4(IP_B, IP_A, 6, tcp(139, 1026, 1001, 0x18, big), 3),
        MAC_B + MAC_A + b"\x08\x00" + ipv4(IP_A, IP_B, 6, tcp(1026, 139, 7, 0x18, sliced), 4),
    ]
    times = [(0, 7), (0, 250007), (1, 999999), (2, 0), (3, 123456)]
    out = []
    for i, (data, (ds, us)) in enumerate(zip(frames, times)):
        kept = data[:96] if i == 4 else data  # the last one sliced to 96 bytes
        out.append(Frame(kept, len(data), START + ds, us))
    return out


def token_ring_frames():
    snap_ip = b"\xaa\xaa\x03\x00\x00\x00\x08\x00"
    tr_a = bytes([0x10, 0x00, 0x5A, 0x11, 0x22, 0x33])
    tr_b = bytes([0x10, 0x00, 0x5A, 0x44, 0x55, 0x66])
    frames = [
        b"\x10\x40" + tr_b + tr_a + snap_ip + ipv4(IP_A, IP_B, 17, udp(1025, 53, DNS_QUERY), 1),
        b"\x10\x40" + tr_a + tr_b + snap_ip + ipv4(IP_B, IP_A, 6, tcp(139, 1026, 1000, 0x02), 2),
    ]
    return [Frame(f, len(f), START + i, 500000 * i) for i, f in enumerate(frames)]


def pcap_bytes(linktype, frames, endian="<", nanoseconds=False):
    out = struct.pack(endian + "IHHiIII", 0xA1B2C3D4, 2, 4, 0, 3 if nanoseconds else 0, 65535, linktype)
    for f in frames:
        sub = f.usecs * 1000 + 789 if nanoseconds else f.usecs
        out += struct.pack(endian + "IIII", f.secs, sub, len(f.data), f.wire) + f.data
    return out


def write(path, data):
    with open(path, "wb") as fh:
        fh.write(data)


def lanalyzer_records(data):
    """(offset, type, body length) of every record of a LANalyzer file."""
    out, at = [], 0
    while at + 4 <= len(data):
        rtype, blen = struct.unpack_from("<HH", data, at)
        out.append((at, rtype, blen))
        at += 4 + blen
    return out


def make_cyclic(linear):
    """A cyclic trace from a linear one: the oldest frame is the third, the
    buffer wraps after the last and continues at the first."""
    data = bytearray(linear)
    recs = lanalyzer_records(data)
    frames = [r for r in recs if r[1] == 0x1005]
    cyclic = [r for r in recs if r[1] == 0x1009][0]
    struct.pack_into("<H", data, 0, 0x1007)
    struct.pack_into("<IIIII", data, cyclic[0] + 4, len(frames), frames[2][0], 0, frames[0][0], len(data))
    return bytes(data)


def main():
    pcap_dir = os.path.join(DATA, "pcap")
    lan_dir = os.path.join(DATA, "lanalyzer")
    os.makedirs(pcap_dir, exist_ok=True)
    os.makedirs(lan_dir, exist_ok=True)
    eth, tr = ethernet_frames(), token_ring_frames()
    write(os.path.join(pcap_dir, "eth.pcap"), pcap_bytes(1, eth))
    write(os.path.join(pcap_dir, "eth-swapped.pcap"), pcap_bytes(1, eth, ">"))
    write(os.path.join(pcap_dir, "eth-nsec.pcap"), pcap_bytes(1, eth, nanoseconds=True))
    write(os.path.join(pcap_dir, "tr.pcap"), pcap_bytes(6, tr))
    editcap = shutil.which("editcap")
    if not editcap:
        print("editcap not found: the converted files were left as they are", file=sys.stderr)
        return
    jobs = [
        ("modpcap", "eth.pcap", os.path.join(pcap_dir, "eth.modpcap")),
        ("lanalyzer", "eth.pcap", os.path.join(lan_dir, "eth.tr1")),
        ("lanalyzer", "tr.pcap", os.path.join(lan_dir, "tr.tr1")),
    ]
    for fmt, src, dst in jobs:
        subprocess.run([editcap, "-F", fmt, os.path.join(pcap_dir, src), dst], check=True)
    with open(os.path.join(lan_dir, "eth.tr1"), "rb") as fh:
        write(os.path.join(lan_dir, "eth-cyclic.tr1"), make_cyclic(fh.read()))


if __name__ == "__main__":
    main()
