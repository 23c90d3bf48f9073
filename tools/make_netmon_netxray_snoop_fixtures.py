#!/usr/bin/env python3
"""Writes the NetMon, NetXRay and snoop/Shomiti reader fixtures.

One small Ethernet capture and one Token Ring capture are built here as pcap
files and converted with Wireshark's editcap into netmon1, netmon2,
ngwsniffer_1_1, ngwsniffer_2_0 and snoop (tests/data/{netmon,netxray,snoop}/).
The files editcap cannot write are built by hand: a Shomiti capture, a
wrapped NetXRay ring buffer, a NetXRay file in PC-timer ticks, a NetXRay
WAN file whose subtype comes from its first frame and a NetXRay file whose
frames carry their FCS, good or bad. A small trace of tools/gen_trace
(found as $GEN_TRACE or in build/tools) is converted to both NetXRay
versions as well. editcap and gen_trace are needed only to regenerate the
converted files (the results are committed).
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

from fixture_common import START, MAC_A, MAC_B, pattern

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data")


def ethernet_frames():
    """(wire bytes, captured length, seconds, microseconds) per frame."""
    arp = struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 1, MAC_A, bytes([192, 168, 1, 10]),
                      b"\0" * 6, bytes([192, 168, 1, 20]))
    f1 = b"\xff" * 6 + MAC_A + b"\x08\x06" + arp                     # 42 bytes, unpadded
    f2 = MAC_B + MAC_A + b"\x08\x00" + pattern(86, 2)                 # 100 bytes
    f3 = MAC_A + MAC_B + b"\x08\x00" + pattern(1500, 3)               # 1514, sliced to 128
    f4 = b"\0" * 6 + MAC_B + b"\x08\x00" + pattern(50, 4)             # null destination
    f5 = MAC_B + MAC_A + b"\x08\x00" + pattern(1500, 5)               # 1514, whole
    return [
        (f1, len(f1), START, 250000),
        (f2, len(f2), START, 500123),
        (f3, 128, START + 1, 7),
        (f4, len(f4), START + 1, 400000),
        (f5, len(f5), START + 2, 999999),
    ]


def token_ring_frames():
    snap = b"\xaa\xaa\x03\x00\x00\x00\x08\x00"
    tr_a = bytes([0x10, 0x00, 0x5A, 0x11, 0x22, 0x33])
    tr_b = bytes([0x10, 0x00, 0x5A, 0x44, 0x55, 0x66])
    f1 = b"\x10\x40" + tr_b + tr_a + snap + pattern(60, 7)
    f2 = b"\x10\x40" + tr_a + tr_b + snap + pattern(200, 8)
    return [(f1, len(f1), START, 0), (f2, len(f2), START, 300000)]


def write_pcap(path, linktype, frames):
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, linktype))
        for data, caplen, secs, usecs in frames:
            f.write(struct.pack("<IIII", secs, usecs, caplen, len(data)))
            f.write(data[:caplen])


CONVERSIONS = [
    ("netmon1", "netmon", "netmon1.cap"),
    ("netmon2", "netmon", "netmon2.cap"),
    ("ngwsniffer_1_1", "netxray", "netxray11.cap"),
    ("ngwsniffer_2_0", "netxray", "netxray20.cap"),
    ("snoop", "snoop", "snoop.snoop"),
]


def netxray_header(frames, end_offset, first_offset, network, unit=0, start_stamp=0, no_fcs=1,
                   version=b"002.000\0", wan_word=0):
    h = bytearray(128)
    h[0:4] = b"XCP\0"
    h[4:12] = version
    struct.pack_into("<IIII", h, 12, START, frames, end_offset, first_offset)
    struct.pack_into("<I", h, 44, network)
    struct.pack_into("<I", h, 48, unit)
    struct.pack_into("<q", h, 52, start_stamp)
    struct.pack_into("<I", h, 60, 10000000)
    struct.pack_into("<I", h, 68, no_fcs)
    struct.pack_into("<H", h, 84, wan_word)
    return h


def netxray_record(stamp, data, flags=0, v2=True):
    rec = struct.pack("<qHH8sIB3s", stamp, len(data), len(data), b"\0" * 8, flags, 0, b"\0" * 3)
    return rec + (b"\0" * 12 if v2 else b"") + data


def write_netxray_wrapped(path):
    """A ring buffer: frames 1-2 (oldest) at the back of the area, frames 3-4
    at 128, then stale bytes up to the oldest record."""
    frames = [MAC_B + MAC_A + b"\x08\x00" + pattern(60 + 10 * i, 20 + i) for i in range(4)]
    front = netxray_record(3000000, frames[2]) + netxray_record(4000000, frames[3])
    stale = netxray_record(9000000, MAC_A + MAC_B + b"\x08\x00" + pattern(46, 99))
    back = netxray_record(1000000, frames[0], 0x800000) + netxray_record(2000000, frames[1])
    first = 128 + len(front) + len(stale)
    end = 128 + len(front)  # newest data ends here: below the first record
    with open(path, "wb") as f:
        f.write(netxray_header(4, end, first, 0, start_stamp=1000000) + front + stale + back)


def write_netxray_ticks(path):
    """Time stamps in PC-timer ticks; one frame marked with an FCS error."""
    frame = MAC_B + MAC_A + b"\x08\x00" + pattern(50, 30)
    body = netxray_record(0, frame) + netxray_record(1193182, frame, 0x4)
    with open(path, "wb") as f:
        f.write(netxray_header(2, 128 + len(body), 128, 0, unit=2, start_stamp=0) + body)


def write_netxray_wan(path, first_bytes):
    frame = first_bytes + pattern(30, 40)
    body = netxray_record(0, frame)
    with open(path, "wb") as f:
        f.write(netxray_header(1, 128 + len(body), 128, 3, wan_word=6) + body)


def write_netxray_fcs(path):
    """Header offset 68 is 0 and the frames end in their FCS: good ones, one
    marked bad, and one frame stored without any (no CRC at its end)."""
    def with_fcs(data):
        return data + struct.pack("<I", zlib.crc32(data) & 0xFFFFFFFF)
    frames = [
        (with_fcs(MAC_B + MAC_A + b"\x08\x00" + pattern(46, 60)), 0),        # 64 with a good FCS
        (MAC_A + MAC_B + b"\x08\x00" + pattern(82, 61) + b"\x11\x22\x33\x44", 0x4),  # bad, marked
        (with_fcs(MAC_B + MAC_A + b"\x08\x00" + pattern(1500, 62)), 0),      # 1518 with a good FCS
        (MAC_A + MAC_B + b"\x08\x00" + pattern(46, 63), 0),                  # 60, no FCS stored
    ]
    body = b"".join(netxray_record(1000000 * i, data, flags) for i, (data, flags) in enumerate(frames))
    with open(path, "wb") as f:
        f.write(netxray_header(len(frames), 128 + len(body), 128, 0, no_fcs=0) + body)


def find_gen_trace():
    here = os.path.dirname(os.path.abspath(__file__))
    for cand in (os.environ.get("GEN_TRACE"), os.path.join(here, "..", "build", "tools", "gen_trace")):
        if cand and os.access(cand, os.X_OK):
            return cand
    return None


def convert_generated_trace(editcap):
    """A generated Ethernet trace (DNS answers, short acknowledgements) as
    pcap and in both NetXRay versions: all three must read alike."""
    gen = find_gen_trace()
    if not gen:
        print("gen_trace not found: the generated NetXRay traces were not written", file=sys.stderr)
        return
    src = os.path.join(ROOT, "netxray", "gen-source.pcap")
    subprocess.run([gen, "--frames", "250", "--clients", "4", "--servers", "2", "--seed", "3",
                    "--format", "pcap", src], check=True)
    for fmt, suffix in (("ngwsniffer_1_1", "gen-netxray11.cap"), ("ngwsniffer_2_0", "gen-netxray20.cap")):
        subprocess.run([editcap, "-F", fmt, src, os.path.join(ROOT, "netxray", suffix)], check=True,
                       env=dict(os.environ, TZ="UTC"))


def write_shomiti(path):
    """Shomiti: snoop records with 16 trailer bytes; lengths include the FCS."""
    frames = [
        (MAC_B + MAC_A + b"\x08\x00" + pattern(42, 50), 0),          # 56 bytes: becomes 64
        (MAC_A + MAC_B + b"\x08\x00" + pattern(86, 51) + b"\x11\x22\x33\x44", 0x0002),  # bad FCS
        (MAC_B + MAC_A + b"\x08\x00" + pattern(50, 52) + b"\xaa\xbb\xcc\xdd", 0),
    ]
    with open(path, "wb") as f:
        f.write(b"snoop\0\0\0" + struct.pack(">II", 2, 4))
        for i, (data, err) in enumerate(frames):
            pad = (-len(data)) % 4
            rec_len = 24 + len(data) + pad + 16
            f.write(struct.pack(">IIIIII", len(data), len(data), rec_len, 0, START + i, 1000 * i))
            f.write(data + b"\0" * pad)
            f.write(struct.pack(">HHIII", 0, err, 0, 0, 0))


def main():
    editcap = shutil.which("editcap")
    for sub in ("netmon", "netxray", "snoop"):
        os.makedirs(os.path.join(ROOT, sub), exist_ok=True)
    sources = {"eth": (1, ethernet_frames()), "tr": (6, token_ring_frames())}
    for medium, (linktype, frames) in sources.items():
        src = os.path.join(ROOT, "snoop", "%s-source.pcap" % medium)
        write_pcap(src, linktype, frames)
        if not editcap:
            continue
        for fmt, sub, suffix in CONVERSIONS:
            dst = os.path.join(ROOT, sub, "%s-%s" % (medium, suffix))
            # NetMon headers carry the local date: pin the zone.
            r = subprocess.run([editcap, "-F", fmt, src, dst], capture_output=True, text=True,
                               env=dict(os.environ, TZ="UTC"))
            if r.returncode != 0:
                if os.path.exists(dst):
                    os.remove(dst)
                print("skipped %s %s: %s" % (medium, fmt, r.stderr.strip()), file=sys.stderr)
    write_netxray_wrapped(os.path.join(ROOT, "netxray", "wrapped.cap"))
    write_netxray_ticks(os.path.join(ROOT, "netxray", "ticks.cap"))
    write_netxray_wan(os.path.join(ROOT, "netxray", "wan-ff.cap"), b"\xff\x03")
    write_netxray_wan(os.path.join(ROOT, "netxray", "wan-even-odd.cap"), b"\x02\x01")
    write_netxray_fcs(os.path.join(ROOT, "netxray", "fcs.cap"))
    write_shomiti(os.path.join(ROOT, "snoop", "shomiti.cap"))
    if editcap:
        convert_generated_trace(editcap)
    if not editcap:
        print("editcap not found: only the hand-built files were written", file=sys.stderr)


if __name__ == "__main__":
    main()
