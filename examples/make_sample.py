#!/usr/bin/env python3
"""Writes sample.bmp: a 4 x 3 picture, 24 bits per pixel, stored bottom-up."""
import struct
from pathlib import Path

# Rows from the top, each pixel as (red, green, blue).
ROWS = [
    [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)],
    [(255, 255, 0), (0, 255, 255), (255, 0, 255), (128, 128, 128)],
    [(0, 0, 0), (64, 64, 64), (192, 192, 192), (255, 128, 0)],
]


def bmp24(rows):
    height, width = len(rows), len(rows[0])
    stride = (width * 24 + 31) // 32 * 4
    pixels = b"".join(
        b"".join(bytes((b, g, r)) for r, g, b in row) + bytes(stride - 3 * width)
        for row in reversed(rows)
    )
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return head + info + pixels


if __name__ == "__main__":
    Path(__file__).with_name("sample.bmp").write_bytes(bmp24(ROWS))
