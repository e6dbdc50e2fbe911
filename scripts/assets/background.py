"""Draws the splash background picture: 1680 x 1050, opaque RGBA.

A calm dark blue-grey field (around red 56, green 64, blue 77, the form's
colour) lit softly from the upper left, two faint orbit lines on the right,
the product's mark and name at the top left and the maker's mark at the
bottom right.  The centre (where the animation plays), the top right (version
text) and the bottom left (licence line) are left quiet.  No noise or
dithering, so the PNG stays small.
"""

import math

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 1680, 1050
FONT_DIR = "/usr/share/fonts/truetype/liberation/"

ACCENT = (62, 184, 214)
TEXT = (238, 242, 247)
SOFT_TEXT = (176, 186, 200)

PRODUCT = "Kestrova"
MAKER = "Aldermoor Software"

SS = 4  # supersampling for hard-edged shapes


def _field():
    """The base: a diagonal light from the upper left plus a gentle vignette."""
    top_left = (66, 75, 90)
    bottom_right = (45, 52, 63)
    img = Image.new("RGB", (WIDTH, HEIGHT))
    px = bytearray(WIDTH * HEIGHT * 3)
    cx, cy = WIDTH / 2, HEIGHT / 2
    norm = math.hypot(cx, cy)
    i = 0
    for y in range(HEIGHT):
        ty = y / (HEIGHT - 1)
        dy = (y - cy) / norm
        for x in range(WIDTH):
            t = 0.55 * (x / (WIDTH - 1)) + 0.45 * ty
            dx = (x - cx) / norm
            v = 1.0 - 0.10 * (dx * dx + dy * dy)
            for c in range(3):
                px[i] = int(round((top_left[c] + (bottom_right[c] - top_left[c]) * t) * v))
                i += 1
    img.frombytes(bytes(px))
    return img


def _overlay(base, draw_fn, box):
    """Draws hard shapes 4x larger into a transparent layer and lays the
    smoothly reduced layer over box (left, top, right, bottom) of base."""
    l, t, r, b = box
    layer = Image.new("RGBA", ((r - l) * SS, (b - t) * SS), (0, 0, 0, 0))
    draw_fn(ImageDraw.Draw(layer), SS)
    layer = layer.resize((r - l, b - t), Image.BOX)
    base.alpha_composite(layer, (l, t))


def _orbits(d, s):
    # Two thin arcs centred off the right edge; they pass well clear of the
    # centre and the version text.
    ox, oy = (1900 - 900) * s, 250 * s
    for radius, alpha in ((700, 22), (860, 14)):
        rr = radius * s
        d.ellipse((ox - rr, oy - rr, ox + rr, oy + rr), outline=ACCENT + (alpha,), width=3 * s)


def _product_mark(d, s):
    # An accent tile with a rounded corner set holding a stylised kestrel:
    # two swept wings meeting at the body.
    size = 112 * s
    d.rounded_rectangle((0, 0, size - 1, size - 1), radius=26 * s, fill=ACCENT + (255,))
    white = TEXT + (255,)
    cx = size / 2

    def p(x, y):
        return (cx + x * s, size / 2 + y * s)

    d.polygon([p(-40, -20), p(-4, 4), p(0, 30), p(-14, 4)], fill=white)
    d.polygon([p(40, -20), p(4, 4), p(0, 30), p(14, 4)], fill=white)
    d.ellipse((cx - 8 * s, size / 2 - 22 * s, cx + 8 * s, size / 2 - 6 * s), fill=white)


def _maker_mark(d, s):
    # Three rising bars.
    for i, h in enumerate((14, 22, 30)):
        x = i * 9 * s
        d.rounded_rectangle((x, (30 - h) * s, x + 6 * s, 30 * s), radius=2 * s,
                            fill=SOFT_TEXT + (255,))


def background():
    img = _field().convert("RGBA")

    _overlay(img, lambda d, s: _orbits(d, s), (900, 0, WIDTH, HEIGHT))

    # Product mark and name, top left.
    mark_left, mark_top = 84, 72
    _overlay(img, _product_mark, (mark_left, mark_top, mark_left + 112, mark_top + 112))
    name_font = ImageFont.truetype(FONT_DIR + "LiberationSans-Bold.ttf", 96)
    draw = ImageDraw.Draw(img)
    name_left = mark_left + 112 + 30
    # centre the capital height on the tile
    asc = name_font.getbbox("K")
    cap_top, cap_bottom = asc[1], asc[3]
    name_top = mark_top + 56 - (cap_top + cap_bottom) / 2
    draw.text((name_left, name_top), PRODUCT, font=name_font, fill=TEXT + (255,))

    # Maker's mark, bottom right.
    maker_font = ImageFont.truetype(FONT_DIR + "LiberationSans-Regular.ttf", 26)
    mb = maker_font.getbbox(MAKER)
    right, baseline_mid = WIDTH - 64, HEIGHT - 62
    text_left = right - (mb[2] - mb[0])
    kb = maker_font.getbbox("K")
    draw.text((text_left - mb[0], baseline_mid - (kb[1] + kb[3]) / 2), MAKER,
              font=maker_font, fill=SOFT_TEXT + (255,))
    bars_left = text_left - 14 - 24
    _overlay(img, _maker_mark, (bars_left, baseline_mid - 15, bars_left + 24, baseline_mid + 15))

    # Every pixel opaque, as the form expects.
    img.putalpha(255)
    return img
