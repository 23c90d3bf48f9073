"""Pieces the fixture generators share: the capture start, two station
addresses, a deterministic byte pattern and IPv4/UDP headers with real
checksums."""
import struct

START = 992599200  # 2001-06-15 10:00:00 UTC
MAC_A = bytes([0x00, 0x00, 0xC0, 0x11, 0x22, 0x33])
MAC_B = bytes([0x08, 0x00, 0x20, 0x44, 0x55, 0x66])


def pattern(n, seed):
    out = bytearray()
    x = seed
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return (~s) & 0xFFFF


def ipv4(src, dst, proto, payload, ident):
    hdr = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), ident, 0, 64, proto, 0,
                      bytes(src), bytes(dst))
    hdr = hdr[:10] + struct.pack("!H", checksum(hdr)) + hdr[12:]
    return hdr + payload


def udp(sport, dport, payload):
    return struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload
