"""Draws the frames of the splash's loading animation as palette indices.

The animation is a ring of 14 dots with two bright heads on opposite sides,
each trailed by dots that fade and shrink into a dim track.  Each frame moves
the heads on by one dot; after 7 frames they have turned half way round, which
by the ring's symmetry is the first frame again, so the loop is seamless.

Only the transparent index lets the background through, so every dot is drawn
hard-edged at 550 x 550; the player scales the frame down (to about 90-260
pixels) with area averaging, which turns the hard edges into smooth ones.
"""

import math

SIZE = 550
FRAMES = 7
DOTS = 14
RING_RADIUS = 206.0
CENTRE = (SIZE - 1) / 2.0

RAMP = 126            # palette entries 0..125 form the dot colour ramp
BACKGROUND_INDEX = 126
TRANSPARENT_INDEX = 127

# Colour ramp: dim track -> accent -> near white.
TRACK = (84, 96, 116)
ACCENT = (62, 184, 214)
HEAD = (250, 252, 255)
BACKGROUND = (56, 64, 77)

# Brightness and radius of a dot by its distance behind the nearest head.
LEVELS = [0.92, 0.74, 0.58, 0.44, 0.32, 0.21, 0.11]
MIN_RADIUS = 15.0
MAX_RADIUS = 37.0
# How much brighter a dot's centre is than its rim.
SHADE = 0.10


def _mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def ramp_colour(u):
    """Colour of ramp position u in [0, 1]."""
    knee = 0.55
    if u <= knee:
        # ease into the accent so that the dim tail stays close to the track
        t = u / knee
        return _mix(TRACK, ACCENT, t * t * (3 - 2 * t))
    t = (u - knee) / (1 - knee)
    return _mix(ACCENT, HEAD, t)


def palette():
    pal = [ramp_colour(i / (RAMP - 1)) for i in range(RAMP)]
    pal.append(BACKGROUND)
    pal.append((0, 0, 0))  # transparent
    return pal


def _dot(buf, cx, cy, radius, level):
    r2 = radius * radius
    x0 = max(0, int(math.floor(cx - radius)))
    x1 = min(SIZE - 1, int(math.ceil(cx + radius)))
    y0 = max(0, int(math.floor(cy - radius)))
    y1 = min(SIZE - 1, int(math.ceil(cy + radius)))
    top = RAMP - 1
    for y in range(y0, y1 + 1):
        dy = y - cy
        row = y * SIZE
        for x in range(x0, x1 + 1):
            dx = x - cx
            d2 = dx * dx + dy * dy
            if d2 <= r2:
                # light falls from the upper left: the centre and that side glow a little
                u = level + SHADE * (1.0 - d2 / r2) - 0.03 * (dx + dy) / radius
                idx = int(round(max(0.0, min(1.0, u)) * top))
                buf[row + x] = idx


def frame(n):
    """Frame n (0-based) as SIZE*SIZE palette indices in row order."""
    buf = bytearray([TRANSPARENT_INDEX]) * (SIZE * SIZE)
    for i in range(DOTS):
        # dot 0 at the top, numbered clockwise
        a = -math.pi / 2 + 2 * math.pi * i / DOTS
        cx = CENTRE + RING_RADIUS * math.cos(a)
        cy = CENTRE + RING_RADIUS * math.sin(a)
        # heads at dots n and n + 7, moving clockwise; the trail lies behind them
        behind = (n - i) % (DOTS // 2)
        level = LEVELS[behind]
        w = (level - LEVELS[-1]) / (LEVELS[0] - LEVELS[-1])
        radius = MIN_RADIUS + (MAX_RADIUS - MIN_RADIUS) * w
        _dot(buf, cx, cy, radius, level)
    return bytes(buf)
