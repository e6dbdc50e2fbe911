// A canvas over a retained 32-bit surface. The canvas knows no window: it
// tells its owner through OnChange which rectangle it changed, and the owner
// (a form, a bitmap) decides what to do with that.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/types.h"

namespace ksv {

class TGraphic;

// 32-bit pixels, rows top first without gaps. A word holds blue in bits 0-7,
// green in 8-15, red in 16-23 and alpha in 24-31 (straight alpha): the same
// layout as TMemPixel.
struct TSurface {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint32_t> Pixels;

  // Negative counts as 0; every pixel Fill (one pass over the memory).
  void SetSize(std::int32_t AWidth, std::int32_t AHeight, std::uint32_t Fill = 0);
  std::uint32_t* Row(std::int32_t Y) { return Pixels.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width); }
  const std::uint32_t* Row(std::int32_t Y) const { return Pixels.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width); }
  std::uint32_t At(std::int32_t X, std::int32_t Y) const { return Row(Y)[X]; }
};

struct TBrush {
  TColor Color = clWhite;
};

class TCanvas {
 public:
  // A canvas without a device reports 0 x 0 and draws nothing.
  explicit TCanvas(TSurface* Surface = nullptr) : FSurface(Surface) {}
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TSurface* Surface() const { return FSurface; }
  bool HasDevice() const { return FSurface != nullptr; }
  std::int32_t Width() const { return FSurface ? FSurface->Width : 0; }
  std::int32_t Height() const { return FSurface ? FSurface->Height : 0; }

  TBrush Brush;

  // Draws the graphic at (X, Y) in its own size.
  void Draw(std::int32_t X, std::int32_t Y, TGraphic& Graphic);
  // Lets the graphic paint itself into Rect, between Changing and Changed.
  void StretchDraw(const TRect& Rect, TGraphic& Graphic);
  // Copies Source's SourceRect into DestRect (same size; clipped to both).
  void CopyRect(const TRect& DestRect, const TCanvas& Source, const TRect& SourceRect);
  // Fills Rect with the brush colour, opaque.
  void FillRect(const TRect& Rect);

  // Lays 32-bit pixels over the surface at (X, Y) by their alpha (source over
  // destination, straight alpha). Pixels is Width x Height, rows without gaps.
  // This is how a toolkit bitmap reaches the canvas. Each colour channel
  // becomes (s * a + d * (255 - a) + 127) / 255 and the alpha
  // a + (da * (255 - a) + 127) / 255, so alpha 255 copies the pixel exactly
  // and alpha 0 leaves the surface as it was.
  void ComposePixels(std::int32_t X, std::int32_t Y, std::int32_t Width, std::int32_t Height,
                     const std::uint32_t* Pixels);
  // The same for pixels stored as the bytes blue, green, red, alpha (a
  // memory bitmap's layout), so that one is drawn without a copy.
  void ComposeBgra(std::int32_t X, std::int32_t Y, std::int32_t Width, std::int32_t Height,
                   const std::uint8_t* Bytes);

  // Change events. Nested drawing (a graphic drawing itself inside
  // StretchDraw) reports once, with the union of what changed, when the
  // outermost operation ends. Changing and Changed come in pairs around each
  // drawing operation: Changing raises OnChanging when no operation is under
  // way; Changed adds Area (clipped to the surface) to what changed and, when
  // the outermost operation ends with something changed, raises OnChange
  // with the union. Nothing is reported for an operation that changed nothing.
  std::function<void()> OnChanging;
  std::function<void(const TRect&)> OnChange;
  void Changing();
  void Changed(const TRect& Area);

 private:
  TSurface* FSurface;
  int FLockCount = 0;
  TRect FPending{};
  bool FHasPending = false;
};

}  // namespace ksv
