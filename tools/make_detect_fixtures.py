#!/usr/bin/env python3
"""Writes the real-format detection fixtures in tests/data/detect/.

Two small pcap captures are built from frames assembled here (Ethernet, and
Token Ring with LLC/SNAP), then converted with Wireshark's editcap into the
analyzer formats it can write. Run from anywhere; needs editcap only to
regenerate the converted files (the results are committed).
"""
import os
import shutil
import struct
import subprocess
import sys

from fixture_common import START, MAC_A, MAC_B, checksum, ipv4, udp

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "detect")


def tcp_syn(sport, dport, seq):
    return struct.pack("!HHIIBBHHH", sport, dport, seq, 0, 0x50, 0x02, 8192, 0, 0)


IP_A = [192, 168, 1, 10]
IP_B = [192, 168, 1, 20]
DNS_QUERY = bytes.fromhex("123401000001000000000000076578616d706c6503636f6d0000010001")


def ethernet_frames():
    arp = struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 1, MAC_A, bytes(IP_A), b"\0" * 6, bytes(IP_B))
    frames = [
        b"\xff" * 6 + MAC_A + b"\x08\x06" + arp,
        MAC_B + MAC_A + b"\x08\x00" + ipv4(IP_A, IP_B, 17, udp(1025, 53, DNS_QUERY), 1),
        MAC_A + MAC_B + b"\x08\x00" + ipv4(IP_B, IP_A, 6, tcp_syn(139, 1026, 1000), 2),
    ]
    return [f + b"\0" * max(0, 60 - len(f)) for f in frames]


def token_ring_frames():
    snap_ip = b"\xaa\xaa\x03\x00\x00\x00\x08\x00"
    tr_a = bytes([0x10, 0x00, 0x5A, 0x11, 0x22, 0x33])
    tr_b = bytes([0x10, 0x00, 0x5A, 0x44, 0x55, 0x66])
    return [
        b"\x10\x40" + tr_b + tr_a + snap_ip + ipv4(IP_A, IP_B, 17, udp(1025, 53, DNS_QUERY), 1),
        b"\x10\x40" + tr_a + tr_b + snap_ip + ipv4(IP_B, IP_A, 6, tcp_syn(139, 1026, 1000), 2),
    ]


def write_pcap(path, linktype, frames):
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, linktype))
        for i, frame in enumerate(frames):
            f.write(struct.pack("<IIII", START + i, 250000 * i, len(frame), len(frame)))
            f.write(frame)


# (editcap format, file name suffix) for every analyzer format editcap writes.
FORMATS = [
    ("snoop", "snoop.snoop"),
    ("netmon1", "netmon1.cap"),
    ("netmon2", "netmon2.cap"),
    ("ngsniffer", {"eth": "ngsniffer.enc", "tr": "ngsniffer.trc"}),
    ("ngwsniffer_1_1", "netxray11.cap"),
    ("ngwsniffer_2_0", "netxray20.cap"),
    ("lanalyzer", "lanalyzer.tr1"),
    ("modpcap", "modpcap.dmp"),
    ("observer", "observer.bfr"),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    sources = {
        "eth": (1, ethernet_frames()),
        "tr": (6, token_ring_frames()),
    }
    editcap = shutil.which("editcap")
    for medium, (linktype, frames) in sources.items():
        src = os.path.join(OUT, "%s-pcap.pcap" % medium)
        write_pcap(src, linktype, frames)
        if not editcap:
            continue
        for fmt, suffix in FORMATS:
            if isinstance(suffix, dict):
                suffix = suffix[medium]
            dst = os.path.join(OUT, "%s-%s" % (medium, suffix))
            r = subprocess.run([editcap, "-F", fmt, src, dst], capture_output=True, text=True)
            if r.returncode != 0:
                if os.path.exists(dst):
                    os.remove(dst)
                print("skipped %s %s: %s" % (medium, fmt, r.stderr.strip()), file=sys.stderr)
    if not editcap:
        print("editcap not found: only the pcap sources were written", file=sys.stderr)


if __name__ == "__main__":
    main()
