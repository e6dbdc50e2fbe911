// The bridge between TMemBitmap and canvases: a cached toolkit bitmap made
// from the pixels for painting, and the capture of a canvas area.
#include <algorithm>
#include <cstring>

#include "graphics/membitmap.h"

namespace ksv {

TBitmap& TMemBitmap::Bitmap() {
  if (FBitmap && !FBitmapInvalid) return *FBitmap;
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();

  const bool anyVisible =
      std::any_of(FData, FData + FPixelCount, [](const TMemPixel& p) { return p.alpha != 0; });
  if (!anyVisible) {
    // An empty toolkit bitmap paints nothing, which is what a wholly
    // transparent image must do.
    FBitmap->SetHeight(0);
    FBitmap->SetWidth(0);
  } else {
    TRawImage raw{};
    TRawImageDescription& d = raw.Description;
    d.Format = TRawImageColorFormat::ricfRGBA;
    d.Width = FWidth;
    d.Height = FHeight;
    d.Depth = 32;
    d.BitOrder = TRawImageBitOrder::riboBitsInOrder;
    d.ByteOrder = TRawImageByteOrder::riboLSBFirst;
    d.LineOrder = TRawImageLineOrder::riloTopToBottom;
    d.LineEnd = TRawImageLineEnd::rileDWordBoundary;
    d.BitsPerPixel = 32;
    d.RedPrec = 8;
    d.RedShift = 16;
    d.GreenPrec = 8;
    d.GreenShift = 8;
    d.BluePrec = 8;
    d.BlueShift = 0;
    d.AlphaPrec = 8;
    d.AlphaShift = 24;
    raw.Data = reinterpret_cast<const std::uint8_t*>(FData);
    raw.DataSize = static_cast<std::size_t>(FPixelCount) * sizeof(TMemPixel);
    // The toolkit copies the pixels: the cached bitmap is a snapshot.
    (void)FBitmap->LoadFromRawImage(raw);
  }
  FBitmapInvalid = false;
  return *FBitmap;
}

void TMemBitmap::DrawAt(TMemBitmap* Bitmap, TCanvas& Canvas, std::int32_t X, std::int32_t Y) {
  if (!Bitmap) return;
  Canvas.Draw(X, Y, Bitmap->Bitmap());
}

void TMemBitmap::CopyFromCanvas(TCanvas& Canvas, std::int32_t X, std::int32_t Y, TColor BackColor) {
  TBitmap temp;
  temp.SetPixelFormat(TPixelFormat::pf24bit);
  temp.SetSize(FWidth, FHeight);
  temp.Canvas().Brush.Color = BackColor;
  temp.Canvas().FillRect(Rect(0, 0, FWidth, FHeight));

  // Clip source and destination together against the canvas (64-bit, so a
  // position near the integer limits cannot wrap).
  std::int64_t sl = X, st = Y, sr = std::int64_t{X} + FWidth, sb = std::int64_t{Y} + FHeight;
  std::int64_t dl = 0, dt = 0, dr = FWidth, db = FHeight;
  if (sl < 0) {
    dl -= sl;
    sl = 0;
  }
  if (st < 0) {
    dt -= st;
    st = 0;
  }
  if (sr > Canvas.Width()) {
    const std::int64_t excess = sr - Canvas.Width();
    sr -= excess;
    dr -= excess;
  }
  if (sb > Canvas.Height()) {
    const std::int64_t excess = sb - Canvas.Height();
    sb -= excess;
    db -= excess;
  }
  if (sr > sl && sb > st && dr > dl && db > dt) {
    const auto i32 = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
    temp.Canvas().CopyRect(Rect(i32(dl), i32(dt), i32(dr), i32(db)), Canvas,
                           Rect(i32(sl), i32(st), i32(sr), i32(sb)));
  }
  ReadRawImage(temp.RawImage());
}

void TMemBitmap::ReadRawImage(const TRawImage& Raw) {
  const TRawImageDescription& d = Raw.Description;
  std::size_t step = 0;
  if (d.BitsPerPixel == 32) {
    step = 4;
  } else if (d.BitsPerPixel == 24) {
    step = 3;
  } else {
    return;
  }
  if (FPixelCount == 0) return;
  // Read only what the description and the data size vouch for.
  const std::size_t lineBytes = d.BytesPerLine();
  if (d.Width != FWidth || d.Height != FHeight || !Raw.Data ||
      lineBytes < static_cast<std::size_t>(FWidth) * step ||
      Raw.DataSize / lineBytes < static_cast<std::size_t>(FHeight)) {
    return;
  }
  const bool bottomUp = d.LineOrder == TRawImageLineOrder::riloBottomToTop;
  for (std::int32_t y = 0; y < FHeight; ++y) {
    const std::int32_t line = bottomUp ? FHeight - 1 - y : y;
    const std::uint8_t* src = Raw.Data + static_cast<std::size_t>(line) * lineBytes;
    TMemPixel* dst = FData + static_cast<std::size_t>(y) * static_cast<std::size_t>(FWidth);
    for (std::int32_t x = 0; x < FWidth; ++x, src += step) {
      dst[x] = TMemPixel{src[0], src[1], src[2], 255};
    }
  }
}

}  // namespace ksv
