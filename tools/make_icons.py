#!/usr/bin/env python3
"""Draws the program's icons from the text templates in resources/icons.

    make_icons.py ICON_SOURCE_DIR OUTPUT_DIR

Each .ico holds one picture at 48, 40 and 32 pixels (the system's large-icon
size at 150 %, 125 % and 100 %) and at 24, 20 and 16 (the small-icon size), as
icons.txt describes them. Every image is a bitmap in 16 colours (4 bits per
pixel, standard palette): Windows before Vista reads no PNG images, and 4 bits
keep the largest size at 1640 bytes.
"""
import os
import struct
import sys

PALETTE = [
    ("black", 0x000000), ("maroon", 0x800000), ("darkgreen", 0x008000), ("olive", 0x808000),
    ("navy", 0x000080), ("purple", 0x800080), ("teal", 0x008080), ("silver", 0xC0C0C0),
    ("grey", 0x808080), ("red", 0xFF0000), ("green", 0x00FF00), ("yellow", 0xFFFF00),
    ("blue", 0x0000FF), ("magenta", 0xFF00FF), ("cyan", 0x00FFFF), ("white", 0xFFFFFF),
]
INDEX = {name: i for i, (name, _) in enumerate(PALETTE)}
FIXED = {".": "darkgreen", "k": "black", "d": "grey"}
VARIABLE = "MURB"
# Largest first, as icon files list their images.
SIZES = (48, 40, 32, 24, 20, 16)


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if not line.startswith("#") and line.strip()]


def read_template(path, size):
    rows = read_lines(path)
    if len(rows) != size or any(len(r) != size for r in rows):
        sys.exit(f"make_icons: {path} must be {size} rows of {size} symbols")
    return rows


def colour_of(symbol, choice):
    if symbol in FIXED:
        return INDEX[FIXED[symbol]]
    if symbol not in choice:
        sys.exit(f"make_icons: unknown symbol {symbol!r}")
    name = choice[symbol]
    if name == "face":
        name = choice["M"]
    if name not in INDEX:
        sys.exit(f"make_icons: unknown colour {name!r}")
    return INDEX[name]


def dib(rows, choice):
    """A BITMAPINFOHEADER image: colour bits (4 bpp) and an all-opaque mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0)
                       for _, c in PALETTE)
    colour = b""
    for row in reversed(rows):  # bitmaps are stored bottom-up
        line = bytearray()
        for x in range(0, size, 2):
            line.append(colour_of(row[x], choice) << 4 | colour_of(row[x + 1], choice))
        colour += bytes(line) + b"\0" * (-len(line) % 4)
    mask_row = (size + 7) // 8
    mask = (b"\0" * mask_row + b"\0" * (-mask_row % 4)) * size
    return header + palette + colour + mask


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, output = sys.argv[1], sys.argv[2]
    templates = [(size, read_template(os.path.join(source, f"meter{size}.txt"), size))
                 for size in SIZES]
    os.makedirs(output, exist_ok=True)
    for line in read_lines(os.path.join(source, "icons.txt")):
        fields = line.split()
        if len(fields) != 2 + len(VARIABLE):
            sys.exit(f"make_icons: bad line in icons.txt: {line}")
        choice = dict(zip(VARIABLE, fields[2:]))
        data = ico([(size, dib(rows, choice)) for size, rows in templates])
        with open(os.path.join(output, fields[0]), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
