// Checks of a vendor's splash pictures before a launcher is built with them:
// the animation and the background are decoded by the launcher's own
// decoders, with the launcher's limits, and measured against the layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ksv {

struct TPictureReport {
  std::vector<std::string> Errors;    // the launcher cannot use the picture
  std::vector<std::string> Warnings;  // it can, but probably not as meant
};

// The splash is designed at 1680 x 1050; the animation is stretched into a
// 256 x 256 rectangle at that size.
inline constexpr int kCheckDesignWidth = 1680;
inline constexpr int kCheckDesignHeight = 1050;
inline constexpr int kCheckAnimationSize = 256;

// The splash GIF: it must decode within MaxPixels and hold at least one
// frame on a screen that is not empty. Warns of frames that give no delay
// (the player then repeats the previous frame's delay, 100 ms for the first)
// and of a screen less than half the animation rectangle across or down,
// which the splash would stretch more than twofold.
TPictureReport CheckSplashGif(const std::vector<std::uint8_t>& Bytes, std::uint64_t MaxPixels);

// The background picture: its format is found and it is decoded as the
// launcher's form does it (TPicture's registry: PNG within the launcher's
// PNG limits, or GIF), and drawn at the largest size that fits the design
// window with its aspect ratio kept, it must cover at least half of the
// window's width and height (an aspect ratio from 0.8 to 3.2). Warns when its
// aspect ratio is not that of the window (1.6), so bands of the form's
// colour show beside it.
TPictureReport CheckBackground(const std::vector<std::uint8_t>& Bytes);

// Frame delays as the GIF stores them, in hundredths of a second, one per
// image in stream order; -1 for an image with no graphic control extension.
// Reads only the block structure; stops at the trailer or where the data ends.
std::vector<int> StoredGifDelays(const std::vector<std::uint8_t>& Bytes);

}  // namespace ksv
