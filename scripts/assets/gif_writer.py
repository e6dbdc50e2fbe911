"""GIF89a writer with our own LZW encoder.

We write the encoder ourselves instead of letting an imaging library do it so
that the exact stream layout of the splash animation is under our control:
minimum code size 7, a clear code at the start of every image and one each
time the code table has just filled up to 4096 entries (no deferred clear),
the end code, and the zero-length block terminator.
"""

import struct

MAX_CODES = 4096


def interlaced_rows(height):
    """Row order of an interlaced GIF image: passes 0/8, 4/8, 2/4, 1/2."""
    rows = []
    for first, step in ((0, 8), (4, 8), (2, 4), (1, 2)):
        rows.extend(range(first, height, step))
    return rows


class _BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.nbits = 0

    def put(self, code, width):
        self.acc |= code << self.nbits
        self.nbits += width
        while self.nbits >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.nbits -= 8

    def flush(self):
        if self.nbits > 0:
            self.out.append(self.acc & 0xFF)
        self.acc = 0
        self.nbits = 0
        return bytes(self.out)


def lzw_encode(pixels, min_code_size):
    """Encodes a sequence of palette indices into GIF LZW codes (packed LSB first).

    The code width follows the decoder: a code is written with as many bits as
    the decoder's table size needs at the time it reads it.  The decoder learns
    each entry one code later than the encoder makes it, so an ordinary code is
    written with bit_length(next - 1) bits and the end code with
    bit_length(next) bits, where next is the encoder's table size.
    """
    clear = 1 << min_code_size
    end = clear + 1
    bw = _BitWriter()
    first_free = clear + 2

    table = {}
    nxt = first_free
    bw.put(clear, min_code_size + 1)
    it = iter(pixels)
    try:
        prefix = next(it)
    except StopIteration:
        bw.put(end, min_code_size + 1)
        return bw.flush()
    if prefix >= clear:
        raise ValueError("pixel value %d does not fit the code size" % prefix)

    for c in it:
        key = (prefix << 8) | c
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        if c >= clear:
            raise ValueError("pixel value %d does not fit the code size" % c)
        bw.put(prefix, max(min_code_size + 1, (nxt - 1).bit_length()))
        table[key] = nxt
        nxt += 1
        if nxt == MAX_CODES:
            # The table is full: start again at once.
            bw.put(clear, 12)
            table.clear()
            nxt = first_free
        prefix = c

    bw.put(prefix, max(min_code_size + 1, (nxt - 1).bit_length()))
    bw.put(end, min(12, max(min_code_size + 1, nxt.bit_length())))
    return bw.flush()


def sub_blocks(data):
    """Splits data into GIF sub-blocks of at most 255 bytes plus the terminator."""
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def write_gif(path, width, height, palette, frames, *, background_index,
              transparent_index, delay_cs, disposal, interlaced, loop,
              min_code_size):
    """Writes frames (each a bytes-like of width*height palette indices, row order).

    palette is a list of (r, g, b) whose length is a power of two from 2 to 256.
    Every image covers the whole logical screen and uses the global table.
    """
    n = len(palette)
    if n < 2 or n > 256 or n & (n - 1):
        raise ValueError("palette length must be a power of two from 2 to 256")
    size_bits = n.bit_length() - 2  # 2^(size_bits+1) == n

    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80 | (size_bits << 4) | size_bits,
                       background_index, 0)
    for r, g, b in palette:
        out += bytes((r, g, b))
    if loop is not None:
        out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", loop) + b"\x00"

    rows = interlaced_rows(height) if interlaced else range(height)
    for frame in frames:
        if len(frame) != width * height:
            raise ValueError("frame has the wrong number of pixels")
        flags = (disposal << 2) | (1 if transparent_index is not None else 0)
        out += b"\x21\xF9\x04" + struct.pack("<BHB", flags, delay_cs,
                                             transparent_index or 0) + b"\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height,
                                     0x40 if interlaced else 0)
        ordered = bytearray()
        for y in rows:
            ordered += frame[y * width:(y + 1) * width]
        out.append(min_code_size)
        out += sub_blocks(lzw_encode(ordered, min_code_size))
    out += b"\x3B"
    with open(path, "wb") as f:
        f.write(out)
    return len(out)
