#!/usr/bin/env python3
"""Writes the button's caption as the native build draws it, for the web replay.

Reads a 24-bit BMP shot of the menu with the pointer off the button and writes
the button's area as rows of '#' (ink) and '.' (clear), one C++ string literal
per row, so the web replay draws exactly the native tool's pixels.
usage: caption_from_shot.py SHOT.bmp OUT.inc X Y WIDTH HEIGHT
"""
import struct
import sys


def main():
    shot, out, x0, y0, width, height = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7])
    data = open(shot, "rb").read()
    if data[:2] != b"BM":
        sys.exit(f"{shot}: not a BMP")
    offset, = struct.unpack_from("<I", data, 10)
    w, h, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 24 or h <= 0:
        sys.exit(f"{shot}: not a bottom-up 24-bit BMP")
    pitch = (w * 3 + 3) // 4 * 4
    rows = []
    for y in range(y0, y0 + height):
        start = offset + (h - 1 - y) * pitch
        line = "".join("#" if data[start + 3 * x:start + 3 * x + 3] == b"\0\0\0" else "."
                       for x in range(x0, x0 + width))
        rows.append(f'"{line}"')
    with open(out + ".partial", "w") as f:
        f.write("\n".join(rows) + "\n")
    import os
    os.replace(out + ".partial", out)


if __name__ == "__main__":
    main()
