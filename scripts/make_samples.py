#!/usr/bin/env python3
"""Draws the sample images of resources/Samples.

Everything is drawn here from arithmetic (no outside pictures), so the
samples are ours and the script gives the same bytes on every run. Only
the Python standard library is used, plus cjpeg (libjpeg-turbo-progs) to
encode the JPEG samples from the drawn pixels.

    python3 scripts/make_samples.py [OUTPUT_FOLDER]
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib


class Lcg:
    """A small fixed-seed generator: texture noise that never changes."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state / 0x7FFFFFFF


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)


# ---------------------------------------------------------------- drawings


def landscape(width, height, seed=1):
    """Sky, sun, two rows of hills and grass texture: photo-like detail."""
    rnd = Lcg(seed)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            t = y / height
            r, g, b = 70 + 150 * t, 120 + 90 * t, 230 - 60 * t  # sky
            d = math.hypot(x - width * 0.72, y - height * 0.28)
            if d < height * 0.11:
                r, g, b = 255, 236, 150
            elif d < height * 0.2:
                k = 1 - (d - height * 0.11) / (height * 0.09)
                r, g, b = r + (255 - r) * k * 0.6, g + (220 - g) * k * 0.5, b * (1 - 0.4 * k)
            far = height * (0.55 + 0.08 * math.sin(x / width * 7.0) + 0.03 * math.sin(x / width * 23.0))
            near = height * (0.72 + 0.06 * math.sin(x / width * 4.0 + 1.3) + 0.02 * math.sin(x / width * 31.0))
            noise = rnd.next() * 30 - 15
            if y > near:
                depth = (y - near) / (height - near + 1)
                r, g, b = 60 + 40 * depth + noise, 130 + 50 * depth + noise, 40 + noise * 0.5
            elif y > far:
                r, g, b = 90 + noise * 0.5, 110 + noise * 0.5, 130 + noise * 0.3
            row.append((clamp(r), clamp(g), clamp(b)))
        rows.append(row)
    return rows


def texture(width, height, seed=2):
    """Interference rings in warm colours with fine grain."""
    rnd = Lcg(seed)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            a = math.sin(math.hypot(x - width * 0.3, y - height * 0.4) / 6.0)
            b = math.sin(math.hypot(x - width * 0.8, y - height * 0.7) / 9.0)
            v = (a + b) * 0.25 + 0.5
            grain = rnd.next() * 16 - 8
            row.append((clamp(120 + 130 * v + grain), clamp(60 + 120 * v * v + grain), clamp(40 + 60 * (1 - v) + grain)))
        rows.append(row)
    return rows


def gradient_photo(width, height):
    """A smooth 24-bit gradient with soft blobs: many colours, no noise."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            u, v = x / (width - 1), y / (height - 1)
            r = 255 * u
            g = 255 * v
            b = 255 * (1 - u) * (1 - v) + 80 * u * v
            for cx, cy, rad, col in ((0.3, 0.35, 0.22, (255, 240, 200)), (0.7, 0.65, 0.18, (30, 60, 120))):
                d = math.hypot(u - cx, (v - cy) * height / width)
                k = max(0.0, 1 - d / rad) ** 2
                r, g, b = r + (col[0] - r) * k, g + (col[1] - g) * k, b + (col[2] - b) * k
            row.append((clamp(r), clamp(g), clamp(b)))
        rows.append(row)
    return rows


def flat_shapes(width, height):
    """A few flat-coloured shapes: what a screenshot or logo looks like."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            c = (245, 245, 240)
            if (x - width * 0.3) ** 2 + (y - height * 0.5) ** 2 < (height * 0.32) ** 2:
                c = (220, 50, 47)
            if width * 0.5 < x < width * 0.9 and height * 0.2 < y < height * 0.8:
                c = (38, 139, 210) if (x // 8 + y // 8) % 2 else (42, 161, 152)
            if abs(y - height * 0.9) < 3:
                c = (7, 54, 66)
            row.append(c)
        rows.append(row)
    return rows


# ---------------------------------------------------------------- writers


def write_ppm(path, rows):
    height, width = len(rows), len(rows[0])
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(bytes(c for row in rows for px in row for c in px))


def write_pgm(path, rows):
    height, width = len(rows), len(rows[0])
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        f.write(bytes(clamp(0.299 * r + 0.587 * g + 0.114 * b) for row in rows for r, g, b in row))


def write_jpeg(path, rows, quality, grey=False):
    """Encodes with cjpeg; the argument list goes to it directly, no shell."""
    with tempfile.TemporaryDirectory() as tmp:
        pnm = os.path.join(tmp, "in.pnm")
        (write_pgm if grey else write_ppm)(pnm, rows)
        with open(path, "wb") as out:
            subprocess.run(["cjpeg", "-quality", str(quality), pnm], stdout=out, check=True)


def write_bmp24(path, rows):
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_png(path, rows, alpha=None):
    """Unfiltered rows and light compression, as many tools write: OptiPNG
    has something to gain."""
    height, width = len(rows), len(rows[0])
    raw = bytearray()
    for y, row in enumerate(rows):
        raw.append(0)
        for x, px in enumerate(row):
            raw += bytes(px)
            if alpha is not None:
                raw.append(alpha[y][x])
    colour_type = 6 if alpha is not None else 2
    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(bytes(raw), 1))
    data += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def lzw_encode(indices, min_code_size):
    """GIF LZW: variable-width codes from min_code_size + 1 up to 12 bits,
    a clear code first and whenever the table is about to fill."""
    clear, eoi = 1 << min_code_size, (1 << min_code_size) + 1
    out = bytearray()
    acc = bits = 0

    def emit(code, size):
        nonlocal acc, bits
        acc |= code << bits
        bits += size
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    def fresh():
        return {bytes([i]): i for i in range(clear)}, eoi + 1, min_code_size + 1

    table, next_code, size = fresh()
    emit(clear, size)
    w = bytes([indices[0]])
    for k in indices[1:]:
        wk = w + bytes([k])
        if wk in table:
            w = wk
            continue
        emit(table[w], size)
        if next_code < 4094:
            table[wk] = next_code
            # The decoder widens its codes one code later than the encoder
            # adds the entry that needs the wider width.
            if next_code == (1 << size) and size < 12:
                size += 1
            next_code += 1
        else:
            emit(clear, size)
            table, next_code, size = fresh()
        w = bytes([k])
    emit(table[w], size)
    emit(eoi, size)
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif_sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    return out + b"\x00"


def write_gif(path, width, height, palette, frames, delay_cs=0, loop=True, transparent=None):
    """palette: up to 256 (r, g, b); frames: lists of rows of indices."""
    bits = max(1, (len(palette) - 1).bit_length())
    table = bytearray()
    for i in range(1 << bits):
        table += bytes(palette[i] if i < len(palette) else (0, 0, 0))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0x80 | 0x70 | (bits - 1), 0, 0) + table
    if len(frames) > 1 and loop:
        data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        flags = 0x04  # disposal 1: keep the frame
        if transparent is not None:
            flags |= 0x01
        data += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, flags, delay_cs, transparent or 0, 0)
        data += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
        min_code_size = max(2, bits)
        indices = [i for row in frame for i in row]
        data += bytes([min_code_size]) + gif_sub_blocks(lzw_encode(indices, min_code_size))
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------- samples


def spinner_frames(size, count):
    """Eight dots around a circle; the bright one moves each frame."""
    frames = []
    for n in range(count):
        rows = [[0] * size for _ in range(size)]
        for k in range(8):
            ang = 2 * math.pi * k / 8
            cx, cy = size / 2 + size * 0.32 * math.cos(ang), size / 2 + size * 0.32 * math.sin(ang)
            shade = 1 + (k - n) % 8  # palette entries 1..8, 1 brightest
            for y in range(size):
                for x in range(size):
                    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 < (size * 0.09) ** 2:
                        rows[y][x] = shade
        frames.append(rows)
    return frames


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "Samples")
    os.makedirs(out, exist_ok=True)

    def path(name):
        return os.path.join(out, name)

    write_jpeg(path("landscape.jpg"), landscape(480, 320), 92)
    write_jpeg(path("rings-greyscale.jpg"), texture(300, 300), 95, grey=True)
    write_bmp24(path("gradient-photo.bmp"), gradient_photo(200, 150))
    write_bmp24(path("flat-shapes.bmp"), flat_shapes(160, 100))

    spinner_palette = [(255, 255, 255)] + [(20 + 28 * k, 60 + 22 * k, 160 + 11 * k) for k in range(8)]
    write_gif(path("spinner-animated.gif"), 48, 48, spinner_palette, spinner_frames(48, 8), delay_cs=8)
    stripes_palette = [(clamp(128 + 127 * math.sin(i / 5)), clamp(128 + 127 * math.sin(i / 7 + 2)),
                        clamp(128 + 127 * math.sin(i / 11 + 4))) for i in range(64)]
    stripes = [[(x // 5 + y // 15) % 64 for x in range(200)] for y in range(120)]
    write_gif(path("stripes.gif"), 200, 120, stripes_palette, [stripes])

    shapes = flat_shapes(240, 160)
    write_png(path("chart.png"), shapes)
    badge = gradient_photo(128, 128)
    alpha = [[clamp(255 * min(1.0, max(0.0, (58 - math.hypot(x - 63.5, y - 63.5)) / 3))) for x in range(128)]
             for y in range(128)]
    write_png(path("badge-transparent.png"), badge, alpha)


if __name__ == "__main__":
    main()
