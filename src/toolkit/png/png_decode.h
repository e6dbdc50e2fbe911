// PNG decoding shared by every backend: the same pixels on every system.
#pragma once

#include <cstdint>
#include <span>

#include "base/canvas.h"

namespace ksv {

// The largest picture DecodePng accepts: 32768 pixels a side and 2^28 pixels
// in all (1 GiB of 32-bit pixels).
inline constexpr std::uint32_t kPngMaxSide = 32768;
inline constexpr std::uint64_t kPngMaxPixels = std::uint64_t{1} << 28;

// Decodes the first image of a PNG file into straight-alpha 32-bit pixels
// (TSurface's layout), whatever the file's colour type and bit depth: grey,
// palette and RGB pictures come out opaque unless a tRNS chunk says
// otherwise, and 16-bit samples keep their high byte. Ancillary chunks such
// as gAMA or iCCP do not change the pixels. Chunk and zlib checksums are
// verified. False, and Out empty, when the data is not a complete valid PNG,
// is larger than the limits above, or its pixels cannot be allocated.
bool DecodePng(std::span<const std::uint8_t> Data, TSurface& Out);

}  // namespace ksv
