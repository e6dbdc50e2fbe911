// Small value types shared by every layer: rectangles, points, colours, time.
#pragma once

#include <cstdint>

namespace ksv {

// The toolkit's colour: 0x00BBGGRR, red in the low byte.
using TColor = std::uint32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;  // "no colour"
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

// A colour (0x00BBGGRR) as an opaque pixel word of a surface (0xFFRRGGBB).
inline constexpr std::uint32_t ColorToOpaqueWord(TColor Color) {
  return 0xFF000000u | ((Color & 0xFFu) << 16) | (Color & 0xFF00u) | ((Color >> 16) & 0xFFu);
}

// Local date and time in days, as the clock reports it.
using TDateTime = double;

struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

// Left, top, right, bottom; right and bottom are exclusive.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;

  constexpr std::int32_t Width() const { return Right - Left; }
  constexpr std::int32_t Height() const { return Bottom - Top; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return TRect{left, top, right, bottom};
}

}  // namespace ksv
