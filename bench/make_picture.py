#!/usr/bin/env python3
"""Writes benchmark pictures: random colours in a 24-bit, an 8-bit palette or an RLE8 layout,
or as an 8-bit RGB PNG picture; or photograph-like gradients with noise as a PNG picture.

usage: make_picture.py LAYOUT SIZE OUT [TWIN24.bmp]
LAYOUT is rgb24, pal8, rle8, png or png-photo; SIZE the side in pixels (a multiple of 4).  With TWIN24
the same pixels are also written as a plain 24-bit BMP picture (what the reference converter
reads, and the BMP picture a PNG one is measured against).
"""
import os
import random
import struct
import sys
import zlib


def bmp(width, height, bits, compression, palette, pixels):
    colours = len(palette) // 4
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression,
                         len(pixels), 2835, 2835, colours, 0)
    offset = 14 + len(header) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + palette + pixels


def twin24(width, height, palette, indices):
    """The 24-bit picture with the colours that `indices` (bottom row first) select."""
    out = bytearray(width * height * 3)
    for channel in range(3):
        table = bytes(palette[4 * i + channel] for i in range(256))
        out[channel::3] = indices.translate(table)
    return bmp(width, height, 24, 0, b"", bytes(out))


def png_rgb8(width, height, rows):
    """An 8-bit RGB PNG picture of `rows` (top row first, 3 bytes per pixel), zlib level 6."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    scanlines = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(scanlines, 6)) + chunk(b"IEND", b""))


def rle8(width, height, rng):
    """Random runs of 1 to 16 pixels of one index; returns (encoded bytes, decoded indices)."""
    encoded = bytearray()
    decoded = bytearray()
    for _ in range(height):
        x = 0
        while x < width:
            run = min(rng.randint(1, 16), width - x)
            index = rng.randrange(256)
            encoded += bytes((run, index))
            decoded += bytes((index,)) * run
            x += run
        encoded += b"\x00\x00"  # end of line
    encoded[-2:] = b"\x00\x01"  # end of picture
    return bytes(encoded), decoded


def main():
    layout, size, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    twin = sys.argv[4] if len(sys.argv) > 4 else None
    rng = random.Random(size)
    if layout == "rgb24":
        data = bmp(size, size, 24, 0, b"", os.urandom(size * size * 3))
        twin_data = data
    elif layout in ("png", "png-photo"):
        if layout == "png":
            rgb = os.urandom(size * size * 3)
        else:
            # Smooth gradients with a little noise, as in a photograph: the PNG file takes
            # about two thirds of the pixels' size, and inflating it is real work.
            noise = os.urandom(size * size * 3)
            rgb = bytearray(size * size * 3)
            for y in range(size):
                row = y * size * 3
                for x in range(size):
                    i = row + 3 * x
                    rgb[i] = (x // 8 + noise[i] % 4) & 0xFF
                    rgb[i + 1] = (y // 8 + noise[i + 1] % 4) & 0xFF
                    rgb[i + 2] = ((x + y) // 16 + noise[i + 2] % 4) & 0xFF
            rgb = bytes(rgb)
        rows = [rgb[y * size * 3:(y + 1) * size * 3] for y in range(size)]
        data = png_rgb8(size, size, rows)
        # The same pixels as a 24-bit BMP picture: blue, green, red, the bottom row first.
        bgr = bytearray(rgb)
        bgr[0::3], bgr[2::3] = rgb[2::3], rgb[0::3]
        twin_data = bmp(size, size, 24, 0, b"", b"".join(
            bytes(bgr[y * size * 3:(y + 1) * size * 3]) for y in reversed(range(size))))
    else:
        palette = bytearray(os.urandom(256 * 4))
        palette[3::4] = bytes(256)
        palette = bytes(palette)
        if layout == "pal8":
            indices = os.urandom(size * size)
            data = bmp(size, size, 8, 0, palette, indices)
        elif layout == "rle8":
            encoded, indices = rle8(size, size, rng)
            data = bmp(size, size, 8, 1, palette, encoded)
        else:
            sys.exit("unknown layout " + layout)
        twin_data = twin24(size, size, palette, bytes(indices)) if twin else None
    with open(out, "wb") as f:
        f.write(data)
    if twin:
        with open(twin, "wb") as f:
            f.write(twin_data)


if __name__ == "__main__":
    main()
