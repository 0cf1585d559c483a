#!/usr/bin/env python3
"""Writes GIF animations whose changes are small beside their screen, for
bench/gif_sparse_bench.sh: the cases where work over whole screens costs
most.

    bench/make_sparse_gifs.py OUT_DIR

  corners-4000.gif   1x1 frames at opposite corners of 4000x4000, 134 frames
  corners-6600.gif   1x1 frames at the corners of 6600x6600, 49 frames
  small-2147.gif     2147 small frames at scattered places on 1000x1000
  screenrec-1920.gif a desktop-like 1920x1080 picture, then 90 frames that
                     each change a few small areas (typing, a cursor, a clock)

Standard library only; the pictures come from a fixed seed, so every run
writes the same bytes.
"""
import os
import random
import struct
import sys


def lzw(indices, min_code_size):
    """GIF LZW data (code size byte, sub-blocks, terminator); the table is
    cleared when full."""
    clear, eoi = 1 << min_code_size, (1 << min_code_size) + 1
    out = bytearray()
    acc = bits = 0
    width = min_code_size + 1
    decoder_next = eoi + 1  # the decoder's next entry: it lags one code behind
    after_clear = True

    def put(code):
        nonlocal acc, bits
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    def data(code):
        nonlocal after_clear, decoder_next, width
        put(code)
        if after_clear:
            after_clear = False
        elif decoder_next < 4096:
            decoder_next += 1
            if decoder_next == (1 << width) and width < 12:
                width += 1

    def reset():
        nonlocal width, decoder_next, after_clear
        put(clear)
        width, decoder_next, after_clear = min_code_size + 1, eoi + 1, True

    reset()
    table = {}
    nxt = eoi + 1
    it = iter(indices)
    prefix = next(it)
    for c in it:
        key = (prefix << 8) | c
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        data(prefix)
        prefix = c
        if nxt < 4096:
            table[key] = nxt
            nxt += 1
        else:
            reset()
            table.clear()
            nxt = eoi + 1
    data(prefix)
    put(eoi)
    if bits:
        out.append(acc & 0xFF)
    blocks = bytearray([min_code_size])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks.append(len(chunk))
        blocks += chunk
    blocks.append(0)
    return bytes(blocks)


class Gif:
    def __init__(self, width, height, palette):
        bits = max(1, (len(palette) - 1).bit_length())
        self.bits = bits
        self.out = bytearray(b"GIF89a")
        self.out += struct.pack("<HHBBB", width, height, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
        for i in range(1 << bits):
            self.out += bytes(palette[i]) if i < len(palette) else b"\0\0\0"
        self.out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"

    def frame(self, x, y, w, h, indices, delay=5, disposal=1, transparent=None):
        flags = (disposal << 2) | (1 if transparent is not None else 0)
        self.out += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, flags, delay, transparent or 0, 0)
        self.out += struct.pack("<BHHHHB", 0x2C, x, y, w, h, 0)
        self.out += lzw(indices, max(2, self.bits))

    def save(self, path):
        with open(path, "wb") as f:
            f.write(self.out + b"\x3B")


PALETTE = [(255, 255, 255), (0, 0, 0), (200, 30, 30), (30, 160, 60), (40, 70, 200), (240, 200, 20),
           (120, 120, 120), (230, 230, 235), (60, 60, 70), (90, 150, 220), (250, 120, 0), (160, 60, 180),
           (20, 180, 180), (180, 180, 120), (100, 40, 20), (245, 245, 210)]


def corners(size, frames, spots):
    g = Gif(size, size, PALETTE)
    places = [(0, 0), (size - 1, size - 1), (size - 1, 0), (0, size - 1)][:spots]
    for i in range(frames):
        x, y = places[i % spots]
        g.frame(x, y, 1, 1, [(i // spots) % len(PALETTE)], delay=4 + i % 3)
    return g


def small_frames(rng):
    g = Gif(1000, 1000, PALETTE)
    for i in range(2147):
        w, h = rng.randint(2, 12), rng.randint(2, 12)
        x, y = rng.randrange(0, 1000 - w), rng.randrange(0, 1000 - h)
        colour = rng.randrange(len(PALETTE))
        pixels = [colour if (px + py) % 5 else (colour + 1) % len(PALETTE) for py in range(h) for px in range(w)]
        g.frame(x, y, w, h, pixels, delay=2, disposal=(1 if i % 7 else 2))
    return g


def screen_recording(rng):
    W, H = 1920, 1080
    g = Gif(W, H, PALETTE)
    # Desktop: a title bar, a side panel, a window with lines of "text".
    screen = bytearray([7]) * (W * H)

    def rect(x0, y0, x1, y1, c):
        for y in range(y0, y1):
            screen[y * W + x0:y * W + x1] = bytes([c]) * (x1 - x0)

    rect(0, 0, W, 40, 8)
    rect(0, 40, 300, H, 6)
    rect(340, 80, 1880, 1040, 0)
    for line in range(40):
        y = 100 + line * 23
        x = 360
        while x < 360 + rng.randrange(400, 1400):
            wlen = rng.randrange(20, 90)
            rect(x, y, x + wlen, y + 12, 1 if line % 9 else 4)
            x += wlen + 9
    for k in range(12):
        rect(20, 70 + k * 60, 280, 110 + k * 60, 9 if k % 3 else 12)
    g.frame(0, 0, W, H, screen, delay=20)

    def area(x0, y0, x1, y1, disposal=1):
        g.frame(x0, y0, x1 - x0, y1 - y0, [screen[y * W + x] for y in range(y0, y1) for x in range(x0, x1)],
                delay=rng.choice([3, 5, 10]), disposal=disposal)

    cursor_x, cursor_y, text_x = 900, 500, 360
    text_y = 100 + 41 * 23 - 23 * 3
    for i in range(90):
        # Typing: one more word on the current line.
        wlen = rng.randrange(8, 40)
        rect(text_x, text_y, text_x + wlen, text_y + 12, 1)
        area(text_x, text_y, text_x + wlen, text_y + 12)
        text_x += wlen + 9
        if text_x > 1700:
            text_x, text_y = 360, text_y + 23
        # The cursor moves (its old place drawn back in the same frame).
        nx, ny = cursor_x + rng.randint(-40, 40), cursor_y + rng.randint(-30, 30)
        nx, ny = min(max(nx, 320), 1860), min(max(ny, 60), 1020)
        x0, y0 = min(cursor_x, nx), min(cursor_y, ny)
        x1, y1 = max(cursor_x, nx) + 16, max(cursor_y, ny) + 20
        saved = [screen[y * W + x0:y * W + x1] for y in range(y0, y1)]
        for dy in range(20):
            rect(nx, ny + dy, nx + max(1, 16 - dy * 16 // 20), ny + dy + 1, 2)
        area(x0, y0, x1, y1)
        for k, y in enumerate(range(y0, y1)):
            screen[y * W + x0:y * W + x1] = saved[k]
        cursor_x, cursor_y = nx, ny
        # The clock in the title bar, every tenth frame.
        if i % 10 == 0:
            rect(1800, 10, 1900, 30, 8)
            for d in range(4):
                rect(1805 + d * 22, 12, 1805 + d * 22 + 14, 28, (i // 10 + d) % 5 + 1)
            area(1800, 10, 1900, 30)
    return g


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_sparse_gifs.py OUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20240611)
    corners(4000, 134, 2).save(os.path.join(out, "corners-4000.gif"))
    corners(6600, 49, 4).save(os.path.join(out, "corners-6600.gif"))
    small_frames(rng).save(os.path.join(out, "small-2147.gif"))
    screen_recording(rng).save(os.path.join(out, "screenrec-1920.gif"))


if __name__ == "__main__":
    main()
