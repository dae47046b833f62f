#!/usr/bin/env python3
"""Helpers of bench/formats_speed.sh: pictures between BMP, PPM and GIF.

usage: formats_pictures.py ppm IN.bmp OUT.ppm     a 24-bit BMP picture as PPM
       formats_pictures.py bmp IN.ppm OUT.bmp     a PPM picture as a 24-bit BMP picture
       formats_pictures.py png IN.png OUT.bmp     an 8-bit RGB PNG picture as a 24-bit BMP
           picture (through Pillow, python3-pil: heif-convert's pixels)
       formats_pictures.py gif IN.bmp OUT.gif TWIN.bmp
           the picture in 256 colours (3 bits red, 3 green, 2 blue, the nearest of each) as a
           GIF file, LZW-compressed as GIF encoders do, and those 256-colour pixels as a 24-bit
           BMP picture
       formats_pictures.py tga IN.bmp OUT.tga [rle]
           a 24-bit BMP picture as a 24-bit TGA file, its rows from the bottom as the BMP
           file's, uncompressed or run-length (packets within rows, as TGA 2.0 writers make them)
"""
import struct
import sys


def read_bmp(path):
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        at = offset + (abs(height) - 1 - y if height > 0 else y) * stride
        row = bytearray(data[at:at + width * 3])
        row[0::3], row[2::3] = row[2::3], row[0::3]  # BGR to RGB
        rows.append(bytes(row))
    return width, abs(height), rows


def write_bmp(path, width, height, rows):
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):
        bgr = bytearray(row)
        bgr[0::3], bgr[2::3] = bgr[2::3], bgr[0::3]
        pixels += bgr + bytes(stride - width * 3)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    open(path, "wb").write(b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) + header + pixels)


def read_ppm(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    return width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def lzw(indices):
    """GIF LZW of 8-bit indices, the dictionary cleared when full."""
    clear, end = 256, 257
    out = bytearray()
    buffer = bits = 0
    width = 9

    def put(code):
        nonlocal buffer, bits
        buffer |= code << bits
        bits += width
        while bits >= 8:
            out.append(buffer & 0xFF)
            buffer >>= 8
            bits -= 8

    table = {}
    next_code = 258
    put(clear)
    prefix = indices[0]
    for index in indices[1:]:
        key = (prefix << 8) | index
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        put(prefix)
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            put(clear)
            table.clear()
            next_code = 258
            width = 9
        prefix = index
    put(prefix)
    put(end)
    if bits:
        out.append(buffer & 0xFF)
    blocks = bytearray([8])
    for at in range(0, len(out), 255):
        part = out[at:at + 255]
        blocks += bytes([len(part)]) + part
    return bytes(blocks + b"\0")


def tga_packets(row):
    """Run-length packets of one row of 3-byte pixels: runs of 2 or more, raw packets between."""
    pixels = [row[i:i + 3] for i in range(0, len(row), 3)]
    out = bytearray()
    i = 0
    while i < len(pixels):
        n = 1
        while i + n < len(pixels) and n < 128 and pixels[i + n] == pixels[i]:
            n += 1
        if n > 1:
            out += bytes([0x80 | (n - 1)]) + pixels[i]
            i += n
            continue
        j = i + 1
        while j < len(pixels) and j - i < 128 and (j + 1 >= len(pixels) or pixels[j + 1] != pixels[j]):
            j += 1
        out += bytes([j - i - 1]) + b"".join(pixels[i:j])
        i = j
    return out


def main():
    mode = sys.argv[1]
    if mode == "ppm":
        width, height, rows = read_bmp(sys.argv[2])
        open(sys.argv[3], "wb").write(b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows))
    elif mode == "bmp":
        width, height, rows = read_ppm(sys.argv[2])
        write_bmp(sys.argv[3], width, height, rows)
    elif mode == "png":
        from PIL import Image

        image = Image.open(sys.argv[2]).convert("RGB")
        width, height = image.size
        data = image.tobytes()
        rows = [data[y * width * 3:(y + 1) * width * 3] for y in range(height)]
        write_bmp(sys.argv[3], width, height, rows)
    elif mode == "gif":
        width, height, rows = read_bmp(sys.argv[2])
        levels3 = [round(i * 255 / 7) for i in range(8)]
        levels2 = [round(i * 255 / 3) for i in range(4)]
        palette = bytearray()
        for i in range(256):
            palette += bytes([levels3[i >> 5], levels3[(i >> 2) & 7], levels2[i & 3]])
        red = bytes((round(v * 7 / 255) << 5) for v in range(256))
        green = bytes((round(v * 7 / 255) << 2) for v in range(256))
        blue = bytes(round(v * 3 / 255) for v in range(256))
        pixels = b"".join(rows)
        indices = bytes(r | g | b for r, g, b in
                        zip(pixels[0::3].translate(red), pixels[1::3].translate(green),
                            pixels[2::3].translate(blue)))
        gif = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + bytes(palette)
        gif += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + lzw(indices) + b";"
        open(sys.argv[3], "wb").write(gif)
        twin = [bytes(b for i in indices[y * width:(y + 1) * width] for b in palette[3 * i:3 * i + 3])
                for y in range(height)]
        write_bmp(sys.argv[4], width, height, twin)
    elif mode == "tga":
        width, height, rows = read_bmp(sys.argv[2])
        rle = len(sys.argv) > 4 and sys.argv[4] == "rle"
        data = bytearray()
        for row in reversed(rows):
            bgr = bytearray(row)
            bgr[0::3], bgr[2::3] = bgr[2::3], bgr[0::3]
            data += tga_packets(bytes(bgr)) if rle else bgr
        header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, width, height,
                             24, 0)
        open(sys.argv[3], "wb").write(header + bytes(data))


main()
