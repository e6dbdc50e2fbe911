// Drawing onto a retained 32-bit surface, with change events.
#include "base/canvas.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/graphic.h"

namespace ksv {

namespace {

TRect Intersect(const TRect& A, const TRect& B) {
  return TRect{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
               std::min(A.Bottom, B.Bottom)};
}

TRect Union(const TRect& A, const TRect& B) {
  return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
               std::max(A.Bottom, B.Bottom)};
}

// Rectangle of X, Y and a size, saturated so that huge sizes cannot wrap.
TRect RectAt(std::int32_t X, std::int32_t Y, std::int32_t Width, std::int32_t Height) {
  const auto clamp32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return TRect{X, Y, clamp32(std::int64_t{X} + std::max(Width, 0)),
               clamp32(std::int64_t{Y} + std::max(Height, 0))};
}

// Source over destination with straight alpha, rounded to nearest:
// channel = (s * a + d * (255 - a) + 127) / 255, alpha = a + da * (255 - a) / 255.
// Alpha 255 gives the source exactly, alpha 0 the destination exactly.
std::uint32_t ComposeOver(std::uint32_t S, std::uint32_t D) {
  const std::uint32_t a = S >> 24;
  if (a == 255) return S;
  if (a == 0) return D;
  const std::uint32_t na = 255 - a;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t s = (S >> shift) & 0xFF;
    const std::uint32_t d = (D >> shift) & 0xFF;
    out |= ((s * a + d * na + 127) / 255) << shift;
  }
  const std::uint32_t da = D >> 24;
  out |= (a + (da * na + 127) / 255) << 24;
  return out;
}

}  // namespace

void TSurface::SetSize(std::int32_t AWidth, std::int32_t AHeight, std::uint32_t Fill) {
  const std::int32_t w = std::max(AWidth, 0);
  const std::int32_t h = std::max(AHeight, 0);
  // Counted in 64 bits: on a 32-bit system the product could wrap to a
  // small buffer.
  const std::uint64_t count = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  if (count > Pixels.max_size()) throw EOutOfMemory("Surface too big: " + std::to_string(w) + " x " + std::to_string(h));
  Pixels.assign(static_cast<std::size_t>(count), Fill);
  Width = w;
  Height = h;
}

// --- change events ---

void TCanvas::Changing() {
  if (FLockCount++ == 0 && OnChanging) OnChanging();
}

void TCanvas::Changed(const TRect& Area) {
  const TRect clipped = Intersect(Area, TRect{0, 0, Width(), Height()});
  if (!clipped.IsEmpty()) {
    FPending = FHasPending ? Union(FPending, clipped) : clipped;
    FHasPending = true;
  }
  if (FLockCount > 0) --FLockCount;
  if (FLockCount == 0 && FHasPending) {
    const TRect area = FPending;
    FHasPending = false;
    FPending = TRect{};
    if (OnChange) OnChange(area);
  }
}

// --- drawing ---

void TCanvas::Draw(std::int32_t X, std::int32_t Y, TGraphic& Graphic) {
  const TRect area = RectAt(X, Y, Graphic.Width(), Graphic.Height());
  Changing();
  try {
    Graphic.Draw(*this, area);
  } catch (...) {
    Changed(TRect{});
    throw;
  }
  Changed(TRect{});  // what the graphic drew, it reported itself
}

void TCanvas::StretchDraw(const TRect& Rect, TGraphic& Graphic) {
  Changing();
  try {
    Graphic.Draw(*this, Rect);
  } catch (...) {
    Changed(TRect{});
    throw;
  }
  Changed(Rect);
}

void TCanvas::CopyRect(const TRect& DestRect, const TCanvas& Source, const TRect& SourceRect) {
  if (!FSurface || !Source.FSurface) return;
  // No stretching: the copied block has the smaller of the two sizes.
  std::int64_t w = std::min<std::int64_t>(std::int64_t{DestRect.Right} - DestRect.Left,
                                          std::int64_t{SourceRect.Right} - SourceRect.Left);
  std::int64_t h = std::min<std::int64_t>(std::int64_t{DestRect.Bottom} - DestRect.Top,
                                          std::int64_t{SourceRect.Bottom} - SourceRect.Top);
  std::int64_t dx = DestRect.Left, dy = DestRect.Top;
  std::int64_t sx = SourceRect.Left, sy = SourceRect.Top;
  // Clip the pair together against both surfaces.
  const auto clipLow = [&](std::int64_t& a, std::int64_t& b, std::int64_t& size) {
    const std::int64_t cut = std::max<std::int64_t>({0, -a, -b});
    a += cut;
    b += cut;
    size -= cut;
  };
  clipLow(dx, sx, w);
  clipLow(dy, sy, h);
  const TSurface& src = *Source.FSurface;
  TSurface& dst = *FSurface;
  w = std::min({w, dst.Width - dx, src.Width - sx});
  h = std::min({h, dst.Height - dy, src.Height - sy});
  if (w <= 0 || h <= 0) return;

  Changing();
  const auto bytes = static_cast<std::size_t>(w) * sizeof(std::uint32_t);
  if (&src == &dst) {
    // Same surface: go through a copy so overlapping areas come out right.
    std::vector<std::uint32_t> block(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::int64_t y = 0; y < h; ++y) {
      std::memcpy(block.data() + y * w, src.Row(static_cast<std::int32_t>(sy + y)) + sx, bytes);
    }
    for (std::int64_t y = 0; y < h; ++y) {
      std::memcpy(dst.Row(static_cast<std::int32_t>(dy + y)) + dx, block.data() + y * w, bytes);
    }
  } else {
    for (std::int64_t y = 0; y < h; ++y) {
      std::memcpy(dst.Row(static_cast<std::int32_t>(dy + y)) + dx,
                  src.Row(static_cast<std::int32_t>(sy + y)) + sx, bytes);
    }
  }
  Changed(TRect{static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy),
                static_cast<std::int32_t>(dx + w), static_cast<std::int32_t>(dy + h)});
}

void TCanvas::FillRect(const TRect& Rect) {
  if (!FSurface) return;
  const TRect r = Intersect(Rect, TRect{0, 0, FSurface->Width, FSurface->Height});
  if (r.IsEmpty()) return;
  Changing();
  const std::uint32_t word = ColorToOpaqueWord(Brush.Color);
  for (std::int32_t y = r.Top; y < r.Bottom; ++y) {
    std::uint32_t* row = FSurface->Row(y);
    std::fill(row + r.Left, row + r.Right, word);
  }
  Changed(r);
}

// A word 0xAARRGGBB is stored as the bytes blue, green, red, alpha on the
// little-endian machines this runs on.
static_assert(std::endian::native == std::endian::little);

void TCanvas::ComposeBgra(std::int32_t X, std::int32_t Y, std::int32_t Width, std::int32_t Height,
                          const std::uint8_t* Bytes) {
  if (!FSurface || !Bytes || Width <= 0 || Height <= 0) return;
  const TRect r = Intersect(RectAt(X, Y, Width, Height), TRect{0, 0, FSurface->Width, FSurface->Height});
  if (r.IsEmpty()) return;
  Changing();
  for (std::int32_t y = r.Top; y < r.Bottom; ++y) {
    const std::uint8_t* s = Bytes + (static_cast<std::size_t>(std::int64_t{y} - Y) * static_cast<std::size_t>(Width) +
                                     static_cast<std::size_t>(std::int64_t{r.Left} - X)) *
                                        4;
    std::uint32_t* d = FSurface->Row(y) + r.Left;
    const std::size_t count = static_cast<std::size_t>(r.Right - r.Left);
    // A row that is opaque throughout (a photograph's, a background's) is
    // its own result: copied whole.
    std::uint8_t alpha = 255;
    for (std::size_t i = 0; i < count; ++i) alpha &= s[i * 4 + 3];
    if (alpha == 255) {
      std::memmove(d, s, count * 4);
      continue;
    }
    for (std::size_t i = 0; i < count; ++i, s += 4, ++d) {
      std::uint32_t word;  // read as bytes: the memory may hold another type
      std::memcpy(&word, s, sizeof(word));
      *d = ComposeOver(word, *d);
    }
  }
  Changed(r);
}

void TCanvas::ComposePixels(std::int32_t X, std::int32_t Y, std::int32_t Width, std::int32_t Height,
                            const std::uint32_t* Pixels) {
  ComposeBgra(X, Y, Width, Height, reinterpret_cast<const std::uint8_t*>(Pixels));
}

}  // namespace ksv
