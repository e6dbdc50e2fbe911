// How the splash's layout, worked out in 96-DPI units, becomes physical
// pixels on the monitor it is shown on, and where on that monitor it goes.
// Pure arithmetic, so that every case is a plain table in the tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/types.h"
#include "toolkit/platform.h"

namespace ksv::launcher {

// Units × Numerator / Denominator, rounded to the nearest pixel with halves
// away from zero (MulDiv's rounding).
struct TSplashScale {
  std::int32_t Numerator = 96;
  std::int32_t Denominator = 96;
  std::int32_t operator()(std::int32_t Units) const { return platform::MulDivRound(Units, Numerator, Denominator); }
  friend bool operator==(const TSplashScale&, const TSplashScale&) = default;
};

// The monitor's scale (Dpi / 96), unless a splash of Size units would then
// be wider or taller than the monitor's work area: then the largest scale
// at which it fits, its aspect kept, so that its tighter side fills the
// work area exactly. A work area that is unknown or empty fits everything,
// so the splash keeps its size where the system tells nothing.
inline TSplashScale FitSplash(TSize Size, std::int32_t Dpi, const std::optional<TRect>& WorkArea) {
  const TSplashScale atDpi{Dpi, 96};
  if (!WorkArea || WorkArea->IsEmpty() || Size.cx <= 0 || Size.cy <= 0) return atDpi;
  const std::int32_t workW = WorkArea->Width();
  const std::int32_t workH = WorkArea->Height();
  if (atDpi(Size.cx) <= workW && atDpi(Size.cy) <= workH) return atDpi;
  // workW / cx against workH / cy, in integers.
  if (static_cast<std::int64_t>(workW) * Size.cy <= static_cast<std::int64_t>(workH) * Size.cx)
    return TSplashScale{workW, Size.cx};
  return TSplashScale{workH, Size.cy};
}

// The splash's rectangle: Size centred on Centre.
inline TRect CentredOn(TSize Size, TPoint Centre) {
  const std::int32_t left = Centre.X - Size.cx / 2;
  const std::int32_t top = Centre.Y - Size.cy / 2;
  return TRect{left, top, left + Size.cx, top + Size.cy};
}

// R moved the least so that it lies inside a work area that is not empty
// (as large as the work area, it fills it; larger, it keeps its left or
// top edge on it).
inline TRect KeptInside(const TRect& R, const TRect& WorkArea) {
  if (WorkArea.IsEmpty()) return R;
  const std::int32_t left = std::max(std::min(R.Left, WorkArea.Right - R.Width()), WorkArea.Left);
  const std::int32_t top = std::max(std::min(R.Top, WorkArea.Bottom - R.Height()), WorkArea.Top);
  return TRect{left, top, left + R.Width(), top + R.Height()};
}

// The centre of a rectangle as the splash is centred in a work area: half
// its width and height from its top-left corner, rounded towards zero.
inline TPoint CentreOf(const TRect& R) { return TPoint{(R.Right - R.Left) / 2 + R.Left, (R.Bottom - R.Top) / 2 + R.Top}; }

}  // namespace ksv::launcher
