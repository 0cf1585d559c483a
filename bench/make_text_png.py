#!/usr/bin/env python3
"""Writes a PNG whose text chunks inflate far beyond its size: a small
picture followed by COUNT zTXt chunks, each inflating to MIB MiB of
spaces (zlib packs about 1030 bytes into one).

    bench/make_text_png.py OUT.png [COUNT [MIB]]    (defaults 990, 7.5)

The defaults stay just under libpng's own limits (1000 cached chunks,
8,000,000 bytes per chunk), so a reader that keeps text inflates every
chunk. Made at bench time instead of being kept in the repository.
"""
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 990
    mib = float(sys.argv[3]) if len(sys.argv) > 3 else 7.5
    # A gradient of more colours than a palette holds, stored uncompressed,
    # so that OptiPNG has something to do and writes a result.
    width, height = 128, 96
    rows = b"".join(b"\0" + b"".join(bytes((x * 2, y * 2, (x * y) & 0xFF)) for x in range(width))
                    for y in range(height))
    text = zlib.compress(b" " * int(mib * 1024 * 1024), 9)
    parts = [b"\x89PNG\r\n\x1a\n", chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)),
             chunk(b"IDAT", zlib.compress(rows, 0))]
    parts += [chunk(b"zTXt", b"Comment%d\0\0" % i + text) for i in range(count)]
    parts.append(chunk(b"IEND", b""))
    with open(out, "wb") as f:
        f.write(b"".join(parts))


if __name__ == "__main__":
    main()
