#!/usr/bin/env python3
"""Writes a square picture of 1 bit per pixel as a palette PNG file and as its 1-bit BMP twin,
for bench/against_bmp_rounds.sh's memory figure: pseudo-random bits, both palette entries
black (so that a run with black left out writes a small script while it reads every pixel).

usage: one_bit_pictures.py SIDE OUT.png OUT.bmp     (SIDE a multiple of 32)
"""
import random
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main(arguments):
    if len(arguments) != 3:
        sys.exit(__doc__)
    side = int(arguments[0])
    if side <= 0 or side % 32 != 0:
        sys.exit("SIDE must be a positive multiple of 32")
    generator = random.Random(1)
    # A few distinct rows, repeated: the files stay quick to make.
    rows = [generator.randbytes(side // 8) for _ in range(61)]
    picture = [rows[(y * 7) % len(rows)] for y in range(side)]
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 3, 0, 0, 0))
    png += chunk(b"PLTE", bytes(6))
    png += chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in picture), 6))
    png += chunk(b"IEND", b"")
    with open(arguments[1], "wb") as out:
        out.write(png)
    # Rows of 1 bit are a whole number of 32-bit words (SIDE a multiple of 32); bottom row first.
    pixels = b"".join(reversed(picture))
    header = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 1, 0, len(pixels), 2835, 2835, 2, 0)
    palette = bytes(8)
    offset = 14 + len(header) + len(palette)
    with open(arguments[2], "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header +
                  palette + pixels)


if __name__ == "__main__":
    main(sys.argv[1:])
