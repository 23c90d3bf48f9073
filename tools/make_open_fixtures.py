#!/usr/bin/env python3
"""Writes the file-opening fixtures in tests/data/open/: one small file per
refusal of the main window's file processing.

  SMALL.CAP    under the 40 bytes any format needs
  NOTES.TXT    text, no analyzer's header
  FDDI.FDC     a Sniffer DOS trace whose header names an FDDI network
               (tests/data/sniffer/eth-plain.enc with the network byte set)
  EMPTY.DAT    a LAN900 header whose segment ring holds no frames
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "data", "open")
SNIFFER = os.path.join(HERE, "..", "tests", "data", "sniffer", "eth-plain.enc")


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    write("SMALL.CAP", b"XCP\0" + b"\0" * 20)
    write("NOTES.TXT", b"These are notes about the network, not a capture.\r\n" * 5)

    with open(SNIFFER, "rb") as f:
        sniffer = bytearray(f.read())
    assert sniffer[:3] == b"TRS" and sniffer[32] == 1
    sniffer[32] = 9  # network code of an FDDI interface
    write("FDDI.FDC", bytes(sniffer))

    lan900 = bytearray(131072)  # one header segment; the ring's last segment is 0
    lan900[0], lan900[1] = 3, 0x94
    write("EMPTY.DAT", bytes(lan900))


if __name__ == "__main__":
    main()
