// Placing one TMemBitmap onto another: copying, copying opaque pixels only,
// or blending by alpha. Resampling is in membitmap_resample.cpp.
#include <algorithm>
#include <bit>
#include <cstring>

#include "graphics/membitmap.h"

namespace ksv {

// Pixels are read as little-endian words in places (alpha in the top byte).
static_assert(std::endian::native == std::endian::little);

void TMemBitmap::PutImage(std::int32_t X, std::int32_t Y, const TMemBitmap& Source, TPutImageMode Mode) {
  if (&Source == this && (X != 0 || Y != 0)) {
    // Onto itself at an offset: read from a copy, or rows and pixels already
    // written would be read again as source.
    const TMemBitmapRef copy(Duplicate());
    PutImage(X, Y, *copy, Mode);
    return;
  }
  const std::int64_t x0 = std::max<std::int64_t>(X, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{X} + Source.FWidth, FWidth) - 1;
  const std::int64_t y0 = std::max<std::int64_t>(Y, 0);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{Y} + Source.FHeight, FHeight) - 1;
  if (x0 > x1 || y0 > y1) return;
  const auto count = static_cast<std::size_t>(x1 - x0 + 1);
  const auto dw = static_cast<std::size_t>(FWidth);
  const auto sw = static_cast<std::size_t>(Source.FWidth);
  const auto sx = static_cast<std::size_t>(x0 - X);
  for (std::int64_t y = y0; y <= y1; ++y) {
    TMemPixel* d = FData + static_cast<std::size_t>(y) * dw + static_cast<std::size_t>(x0);
    const TMemPixel* s = Source.FData + static_cast<std::size_t>(y - Y) * sw + sx;
    switch (Mode) {
      case pimCopy:
        std::memmove(d, s, count * sizeof(TMemPixel));  // d == s when put onto itself at (0, 0)
        break;
      case pimCopyOpaque:
        // A select on whole words, without a branch per pixel.
        for (std::size_t i = 0; i < count; ++i) {
          std::uint32_t sv, dv;
          std::memcpy(&sv, s + i, 4);
          std::memcpy(&dv, d + i, 4);
          const std::uint32_t keep = (sv >> 24) == 255 ? 0u : ~0u;
          dv = (sv & ~keep) | (dv & keep);
          std::memcpy(static_cast<void*>(d + i), &dv, 4);
        }
        break;
      case pimBlend:
        for (std::size_t i = 0; i < count; ++i) d[i] = BlendMemPixel(d[i], s[i]);
        break;
      default:
        return;
    }
  }
}

}  // namespace ksv
