#!/usr/bin/env python3
"""Writes sample.bmp (a 4 x 3 picture, 24 bits per pixel, stored bottom-up) and sample.png,
the same pixels as an 8-bit RGB PNG picture."""
import struct
import zlib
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


def png_rgb8(rows):
    height, width = len(rows), len(rows[0])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    scanlines = b"".join(b"\0" + b"".join(bytes(pixel) for pixel in row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(scanlines, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    Path(__file__).with_name("sample.bmp").write_bytes(bmp24(ROWS))
    Path(__file__).with_name("sample.png").write_bytes(png_rgb8(ROWS))
