#!/usr/bin/python3
"""Checks that a GIF has exactly the layout the launcher's splash animation uses.

Usage: check_splash_gif.py FILE [--frames N] [--still]

Walks every byte of the file and fails (exit 1, message on stderr) unless it is:
GIF89a, a 550 x 550 logical screen with a 128-entry global colour table and
background index 126, a NETSCAPE2.0 loop extension with loop count 0, then N
interlaced 550 x 550 images at (0, 0) without local tables, each after a
graphic control extension with disposal 2, transparent index 127 and delay 5,
then the trailer and nothing else.  The LZW data of each image must use
minimum code size 7, begin with a clear code, clear exactly when the table
has just reached 4096 entries, deliver exactly 550 * 550 pixel values, and end
with the end code and the zero-length terminator.

With --still the file is the placeholder picture instead: one image, no loop
extension, not interlaced.
"""

import struct
import sys

W = H = 550
PALETTE = 128
BACKGROUND = 126
TRANSPARENT = 127
DELAY = 5
DISPOSAL = 2
MIN_CODE_SIZE = 7


class Bad(Exception):
    pass


def need(cond, what):
    if not cond:
        raise Bad(what)


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n, what):
        need(self.pos + n <= len(self.data), "file ends inside " + what)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def byte(self, what):
        return self.take(1, what)[0]


def read_sub_blocks(r, what):
    out = bytearray()
    while True:
        n = r.byte(what)
        if n == 0:
            return bytes(out)
        out += r.take(n, what)


def decode_lzw(data, npixels, frame_no):
    """Decodes and checks the code stream; returns the pixel values in stream order."""
    clear = 1 << MIN_CODE_SIZE
    end = clear + 1
    pos_bits = 0
    total_bits = len(data) * 8
    as_int = int.from_bytes(data, "little")

    def read(width):
        nonlocal pos_bits
        need(pos_bits + width <= total_bits,
             "frame %d: LZW data ends without an end code" % frame_no)
        v = (as_int >> pos_bits) & ((1 << width) - 1)
        pos_bits += width
        return v

    size = MIN_CODE_SIZE + 1
    code = read(size)
    need(code == clear, "frame %d: data does not begin with a clear code" % frame_no)
    out = bytearray()
    prefix = {}
    suffix = {}
    nxt = clear + 2
    prev = None
    clears = 1

    def string_of(c):
        s = bytearray()
        while c >= clear + 2:
            s.append(suffix[c])
            c = prefix[c]
        s.append(c)
        s.reverse()
        return s

    while True:
        code = read(size)
        if code == end:
            break
        if code == clear:
            need(nxt == 4095,
                 "frame %d: clear code before the table is full (next=%d)" % (frame_no, nxt))
            nxt = clear + 2
            size = MIN_CODE_SIZE + 1
            prev = None
            prefix.clear()
            suffix.clear()
            clears += 1
            continue
        need(prev is not None or code < clear,
             "frame %d: first code after a clear is not a pixel value" % frame_no)
        if prev is None:
            out.append(code)
            prev = code
            continue
        # The encoder made entry 4095 with the previous code and must have
        # cleared right after it; anything else is a deferred clear.
        need(nxt < 4095, "frame %d: no clear code when the table reached 4096 entries" % frame_no)
        need(code <= nxt, "frame %d: code %d beyond the table (%d)" % (frame_no, code, nxt))
        if code < nxt:
            s = string_of(code)
        else:
            s = string_of(prev)
            s.append(s[0])
        prefix[nxt] = prev
        suffix[nxt] = s[0]
        nxt += 1
        size = min(12, nxt.bit_length())
        out += s
        prev = code
    # Everything after the end code must be padding bits of the last byte.
    need(total_bits - pos_bits < 8, "frame %d: bytes after the end code" % frame_no)
    need(len(out) == npixels, "frame %d: %d pixel values, expected %d" % (frame_no, len(out), npixels))
    return bytes(out), clears


def check(path, frames_expected, still):
    data = open(path, "rb").read()
    r = Reader(data)
    need(r.take(6, "header") == b"GIF89a", "not a GIF89a file")
    w, h, flags, bg, aspect = struct.unpack("<HHBBB", r.take(7, "screen descriptor"))
    need((w, h) == (W, H), "logical screen is %dx%d" % (w, h))
    need(flags & 0x80, "no global colour table")
    need(2 ** ((flags & 7) + 1) == PALETTE, "global colour table is not %d entries" % PALETTE)
    need(bg == BACKGROUND, "background index is %d" % bg)
    need(aspect == 0, "aspect byte is not 0")
    r.take(3 * PALETTE, "global colour table")
    if not still:
        need(r.take(3, "extension") == b"\x21\xFF\x0B", "NETSCAPE2.0 extension missing")
        need(r.take(11, "extension") == b"NETSCAPE2.0", "NETSCAPE2.0 extension missing")
        need(r.take(5, "extension") == b"\x03\x01\x00\x00\x00", "loop count is not 0")
    frames = []
    while True:
        intro = r.byte("block introducer")
        if intro == 0x3B:
            break
        need(intro == 0x21, "expected a graphic control extension, got 0x%02X" % intro)
        need(r.take(2, "GCE") == b"\xF9\x04", "expected a graphic control extension")
        gflags, delay, tindex, term = struct.unpack("<BHBB", r.take(5, "GCE"))
        need((gflags >> 2) & 7 == DISPOSAL, "disposal is not %d" % DISPOSAL)
        need(gflags & 1 and tindex == TRANSPARENT, "transparent index is not %d" % TRANSPARENT)
        need(delay == DELAY, "delay is %d" % delay)
        need(term == 0, "GCE terminator missing")
        need(r.byte("image") == 0x2C, "graphic control extension not followed by an image")
        left, top, iw, ih, iflags = struct.unpack("<HHHHB", r.take(9, "image descriptor"))
        need((left, top, iw, ih) == (0, 0, W, H), "image is not 550x550 at (0,0)")
        need(not iflags & 0x80, "image has a local colour table")
        need(bool(iflags & 0x40) == (not still), "wrong interlace flag")
        need(r.byte("LZW") == MIN_CODE_SIZE, "minimum code size is not %d" % MIN_CODE_SIZE)
        pixels, clears = decode_lzw(read_sub_blocks(r, "image data"), W * H, len(frames))
        need(max(pixels) < PALETTE, "pixel value outside the colour table")
        frames.append(pixels)
    need(r.pos == len(data), "bytes after the trailer")
    need(len(frames) == frames_expected, "%d images, expected %d" % (len(frames), frames_expected))
    return len(data), frames


def cross_check_giflib(path, frames):
    """Compares our decode with giflib's (giftext -r dumps the raw pixel
    values of every image in stream order), when giflib's tools are present."""
    import shutil
    import subprocess
    if shutil.which("giftext") is None:
        return False
    raw = subprocess.run(["giftext", "-r", path], check=True, capture_output=True).stdout
    need(raw == b"".join(frames), "giflib decodes other pixel values")
    return True


def deinterlace(pixels):
    from gif_writer import interlaced_rows
    rows = interlaced_rows(H)
    out = bytearray(W * H)
    for i, y in enumerate(rows):
        out[y * W:(y + 1) * W] = pixels[i * W:(i + 1) * W]
    return bytes(out)


def main(argv):
    still = "--still" in argv
    args = [a for a in argv if a != "--still"]
    frames = 1 if still else 7
    if "--frames" in args:
        i = args.index("--frames")
        frames = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        size, decoded = check(args[0], frames, still)
        if cross_check_giflib(args[0], decoded):
            print("%s: giflib decodes the same pixel values" % args[0])
    except (Bad, OSError) as e:
        print("%s: %s" % (args[0], e), file=sys.stderr)
        return 1
    print("%s: ok, %d bytes" % (args[0], size))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
