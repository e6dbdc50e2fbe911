#!/usr/bin/env python3
"""Writes the PNG test pictures of this folder: every colour type and bit
depth, transparency chunks, Adam7 interlacing, all five row filters, image
data split over several chunks and ancillary chunks that must not change
the pixels. Run it from anywhere; it writes beside itself. The output is
deterministic, so running it again changes no file."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def sample(x, y, c, maxv, salt=0):
    """A deterministic pattern that reaches 0 and the maximum."""
    v = (x * 37 + y * 91 + c * 53 + salt * 17 + (x * y) % 7 * 29) % (maxv + 1)
    if (x + y + c) % 11 == 0:
        v = maxv
    if (x * 3 + y + c) % 13 == 0:
        v = 0
    return v


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def raw_rows(width, height, colour, depth, salt):
    """Unfiltered rows of samples packed at the bit depth."""
    n = CHANNELS[colour]
    maxv = (1 << depth) - 1
    rows = []
    for y in range(height):
        samples = []
        for x in range(width):
            for c in range(n):
                v = sample(x, y, c, maxv, salt)
                if colour == 3:
                    v = v % PALETTE_SIZE[0] if PALETTE_SIZE[0] else v
                samples.append(v)
        if depth < 8:
            bits = "".join(format(v, "0%db" % depth) for v in samples)
            bits += "0" * (-len(bits) % 8)
            row = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
        elif depth == 8:
            row = bytes(samples)
        else:
            row = b"".join(struct.pack(">H", v) for v in samples)
        rows.append(row)
    return rows


PALETTE_SIZE = [0]


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp, choose):
    """Applies filter choose(y) to each row (0 none .. 4 Paeth)."""
    out = b""
    prev = bytes(len(rows[0])) if rows else b""
    for y, row in enumerate(rows):
        f = choose(y)
        res = bytearray()
        for i, v in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][f]
            res.append((v - pred) & 0xFF)
        out += bytes([f]) + bytes(res)
        prev = row
    return out


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def image_data(width, height, colour, depth, interlace, salt, choose):
    bpp = max(1, CHANNELS[colour] * depth // 8)
    full = raw_rows(width, height, colour, depth, salt)
    if not interlace:
        return filter_rows(full, bpp, choose)
    # Re-sample each pass from the full picture's samples.
    n = CHANNELS[colour]
    maxv = (1 << depth) - 1
    out = b""
    for (x0, y0, dx, dy) in ADAM7:
        xs = list(range(x0, width, dx))
        ys = list(range(y0, height, dy))
        if not xs or not ys:
            continue
        rows = []
        for y in ys:
            samples = []
            for x in xs:
                for c in range(n):
                    v = sample(x, y, c, maxv, salt)
                    if colour == 3:
                        v = v % PALETTE_SIZE[0]
                    samples.append(v)
            if depth < 8:
                bits = "".join(format(v, "0%db" % depth) for v in samples)
                bits += "0" * (-len(bits) % 8)
                rows.append(bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)))
            elif depth == 8:
                rows.append(bytes(samples))
            else:
                rows.append(b"".join(struct.pack(">H", v) for v in samples))
        out += filter_rows(rows, bpp, choose)
    return out


def png(name, width, height, colour, depth, interlace=0, trns=None, palette=None, salt=0,
        choose=lambda y: y % 5, idat_parts=1, extra=b""):
    PALETTE_SIZE[0] = len(palette) if palette else 0
    data = zlib.compress(image_data(width, height, colour, depth, interlace, salt, choose), 9)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
    out += extra
    if palette:
        out += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    step = -(-len(data) // idat_parts)
    for i in range(0, len(data), step):
        out += chunk(b"IDAT", data[i:i + step])
    out += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(out)


def palette(n):
    return [((i * 73) % 256, (i * 151 + 40) % 256, (255 - i * 29) % 256) for i in range(n)]


def main():
    w, h = 13, 11  # odd sizes: rows end inside a byte at low bit depths
    for d in (1, 2, 4, 8, 16):
        png("grey%d.png" % d, w, h, 0, d)
    # Each transparent colour is the one of the pixel at (2, 1), so that it
    # occurs, and none is black, so that a decoder that blackens transparent
    # pixels shows.
    def key(depth, channels):
        return b"".join(struct.pack(">H", sample(2, 1, c, (1 << depth) - 1)) for c in range(channels))
    png("grey8_trns.png", w, h, 0, 8, trns=key(8, 1))
    png("grey2_trns.png", w, h, 0, 2, trns=key(2, 1))
    png("grey4_trns.png", w, h, 0, 4, trns=key(4, 1))
    png("grey16_trns.png", w, h, 0, 16, trns=key(16, 1))
    png("greyalpha8.png", w, h, 4, 8)
    png("greyalpha16.png", w, h, 4, 16)
    png("rgb8.png", w, h, 2, 8)
    png("rgb16.png", w, h, 2, 16)
    png("rgb8_trns.png", w, h, 2, 8, trns=key(8, 3))
    png("rgb16_trns.png", w, h, 2, 16, trns=key(16, 3))
    png("rgba8.png", w, h, 6, 8)
    png("rgba16.png", w, h, 6, 16)
    for d in (1, 2, 4, 8):
        n = 1 << d
        png("palette%d.png" % d, w, h, 3, d, palette=palette(n))
    # Fewer alpha entries than colours: the rest stay opaque.
    png("palette8_trns.png", w, h, 3, 8, palette=palette(200), trns=bytes((i * 40) % 256 for i in range(37)))
    png("palette4_trns.png", w, h, 3, 4, palette=palette(16), trns=bytes([0, 128, 255, 7]))
    png("rgba8_interlaced.png", 17, 19, 6, 8, interlace=1)
    png("palette2_interlaced.png", 17, 19, 3, 2, interlace=1, palette=palette(4))
    png("grey16_interlaced.png", 9, 7, 0, 16, interlace=1)
    png("one_pixel.png", 1, 1, 6, 8)
    png("one_by_ten_interlaced.png", 1, 10, 2, 8, interlace=1)
    png("rgb8_filter_none.png", w, h, 2, 8, choose=lambda y: 0)
    png("rgb8_filter_sub.png", w, h, 2, 8, choose=lambda y: 1)
    png("rgb8_filter_up.png", w, h, 2, 8, choose=lambda y: 2)
    png("rgb8_filter_average.png", w, h, 2, 8, choose=lambda y: 3)
    png("rgb8_filter_paeth.png", w, h, 2, 8, choose=lambda y: 4)
    png("rgba8_many_idat.png", 40, 30, 6, 8, idat_parts=17)
    # Gamma, chromaticities, an sRGB intent and text: decoders that apply
    # colour management would change the pixels; ours (like the system's)
    # does not.
    extra = (chunk(b"gAMA", struct.pack(">I", 100000)) +
             chunk(b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)) +
             chunk(b"tEXt", b"Comment\x00ancillary chunks leave the pixels alone"))
    png("rgb8_gamma.png", w, h, 2, 8, extra=extra)


if __name__ == "__main__":
    main()
