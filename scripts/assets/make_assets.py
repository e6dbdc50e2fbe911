#!/usr/bin/python3
"""Builds the launcher's pictures into resources/.

  splash.gif       the loading animation played on the splash
  anim_still.gif   the still placeholder picture of the animation's image
  background.png   the splash background artwork

Run through scripts/make_assets.  Same script, same output: nothing random,
no time stamps.  The GIFs are checked byte by byte after they are written.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import background  # noqa: E402
import check_splash_gif  # noqa: E402
import gif_writer  # noqa: E402
import splash_frames as sf  # noqa: E402


def main(argv):
    out_dir = argv[0] if argv else os.path.join(HERE, "..", "..", "resources")
    os.makedirs(out_dir, exist_ok=True)
    splash = os.path.join(out_dir, "splash.gif")
    still = os.path.join(out_dir, "anim_still.gif")
    png = os.path.join(out_dir, "background.png")

    frames = [sf.frame(n) for n in range(sf.FRAMES)]
    common = dict(background_index=sf.BACKGROUND_INDEX, transparent_index=sf.TRANSPARENT_INDEX,
                  delay_cs=5, disposal=2, min_code_size=7)
    gif_writer.write_gif(splash, sf.SIZE, sf.SIZE, sf.palette(), frames,
                         interlaced=True, loop=0, **common)
    gif_writer.write_gif(still, sf.SIZE, sf.SIZE, sf.palette(), frames[:1],
                         interlaced=False, loop=None, **common)

    # Check the layout and that the data decodes back to the drawn frames.
    for path, is_still, expected in ((splash, False, frames), (still, True, frames[:1])):
        size, decoded = check_splash_gif.check(path, len(expected), is_still)
        check_splash_gif.cross_check_giflib(path, decoded)
        if not is_still:
            decoded = [check_splash_gif.deinterlace(d) for d in decoded]
        if decoded != expected:
            sys.exit("%s: decoded pixels differ from the drawn frames" % path)
        print("%s: %d bytes" % (os.path.relpath(path), size))

    background.background().save(png, optimize=True)
    print("%s: %d bytes" % (os.path.relpath(png), os.path.getsize(png)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
