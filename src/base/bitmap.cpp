// The toolkit bitmap: pixels copied from a raw image description, drawn onto
// canvases by alpha, and read back as a raw image.
#include "base/bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "base/errors.h"

namespace ksv {

// Rounds the line's bit count up to the unit LineEnd names, counting in 64 bits so that Width
// times BitsPerPixel cannot wrap. Three pixels of 24 bits are 72 bits: 9 bytes tight or
// byte-aligned, 10 word-aligned, 12 double-word-aligned. A width of zero or less gives 0.
std::size_t TRawImageDescription::BytesPerLine() const {
  if (Width <= 0) return 0;
  const std::uint64_t bits = static_cast<std::uint64_t>(Width) * BitsPerPixel;
  std::uint64_t bytes = 0;
  switch (LineEnd) {
    case TRawImageLineEnd::rileTight:
    case TRawImageLineEnd::rileByteBoundary: bytes = (bits + 7) / 8; break;
    case TRawImageLineEnd::rileWordBoundary: bytes = (bits + 15) / 16 * 2; break;
    case TRawImageLineEnd::rileDWordBoundary: bytes = (bits + 31) / 32 * 4; break;
  }
  // Saturates on a 32-bit system, where such a line cannot be in memory.
  return bytes > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                          : static_cast<std::size_t>(bytes);
}

// The canvas keeps the address of FSurface, so later code replaces that member's contents and
// never the object itself.
TBitmap::TBitmap() : FCanvas(&FSurface) {}
TBitmap::~TBitmap() = default;

// Resizing discards the old picture, because the surface refills all its pixels with zero.
// Negative sizes become 0, and a size too big throws before anything changes.
void TBitmap::SetSize(int AWidth, int AHeight) {
  FSurface.SetSize(AWidth, AHeight);
  if (FPixelFormat == TPixelFormat::pf24bit) {
    std::fill(FSurface.Pixels.begin(), FSurface.Pixels.end(), 0xFF000000u);
  }
}

// Checks the whole description and the data size first, then builds a separate surface, so that a
// refusal or a failed allocation leaves the old pixels in place.
bool TBitmap::LoadFromRawImage(const TRawImage& Raw) {
  const TRawImageDescription& d = Raw.Description;
  if (d.Format != TRawImageColorFormat::ricfRGBA || d.ByteOrder != TRawImageByteOrder::riboLSBFirst ||
      d.Width < 0 || d.Height < 0 || d.PaletteColorCount != 0) {
    return false;
  }
  if (d.BitsPerPixel != 32 && d.BitsPerPixel != 24) return false;
  const unsigned bytesPerPixel = d.BitsPerPixel / 8u;
  const auto validChannel = [&](std::uint8_t Prec, std::uint8_t Shift) {
    // Each channel must be one whole byte inside the pixel, since the loop below reads it by byte
    // index. With 24 bits per pixel, shift 16 is byte 2 and passes, while shift 24 would be byte
    // 3, in the next pixel.
    return Prec == 8 && Shift % 8 == 0 && Shift / 8u < bytesPerPixel;
  };
  if (!validChannel(d.RedPrec, d.RedShift) || !validChannel(d.GreenPrec, d.GreenShift) ||
      !validChannel(d.BluePrec, d.BlueShift)) {
    return false;
  }
  const bool hasAlpha = d.AlphaPrec != 0;
  if (hasAlpha && !validChannel(d.AlphaPrec, d.AlphaShift)) return false;

  const std::size_t lineBytes = d.BytesPerLine();
  // Dividing avoids an overflow in lines times height. The last line needs its padding too: two
  // lines of 12 bytes pass with 24 bytes, but 23 / 2 = 11 is refused.
  if (d.Height > 0 && lineBytes > Raw.DataSize / static_cast<std::size_t>(d.Height)) return false;
  if (d.Height > 0 && lineBytes > 0 && Raw.Data == nullptr) return false;

  TSurface surface;
  surface.SetSize(d.Width, d.Height);
  const unsigned r = d.RedShift / 8u, g = d.GreenShift / 8u, b = d.BlueShift / 8u, a = d.AlphaShift / 8u;
  for (std::int32_t y = 0; y < d.Height; ++y) {
    const std::int32_t line = d.LineOrder == TRawImageLineOrder::riloTopToBottom ? y : d.Height - 1 - y;
    const std::uint8_t* src = Raw.Data + static_cast<std::size_t>(line) * lineBytes;
    std::uint32_t* dst = surface.Row(y);
    for (std::int32_t x = 0; x < d.Width; ++x, src += bytesPerPixel) {
      const std::uint32_t alpha = hasAlpha ? src[a] : 255u;
      dst[x] = (alpha << 24) | (std::uint32_t{src[r]} << 16) | (std::uint32_t{src[g]} << 8) | src[b];
    }
  }
  FSurface = std::move(surface);
  FPixelFormat = d.BitsPerPixel == 24 ? TPixelFormat::pf24bit : TPixelFormat::pf32bit;
  FRawBuffer.clear();
  return true;
}

// The result borrows its memory: from FRawBuffer, rebuilt on each call, for pf24bit, and otherwise
// directly from the surface, without a copy.
TRawImage TBitmap::RawImage() const {
  TRawImage raw;
  TRawImageDescription& d = raw.Description;
  d.Format = TRawImageColorFormat::ricfRGBA;
  d.Width = FSurface.Width;
  d.Height = FSurface.Height;
  d.BitOrder = TRawImageBitOrder::riboBitsInOrder;
  d.ByteOrder = TRawImageByteOrder::riboLSBFirst;
  d.RedPrec = d.GreenPrec = d.BluePrec = 8;
  d.RedShift = 16;
  d.GreenShift = 8;
  d.BlueShift = 0;
  if (FPixelFormat == TPixelFormat::pf24bit) {
    d.Depth = 24;
    d.BitsPerPixel = 24;
    d.LineOrder = TRawImageLineOrder::riloBottomToTop;
    d.LineEnd = TRawImageLineEnd::rileDWordBoundary;
    const std::size_t lineBytes = d.BytesPerLine();
    // The zero fill also sets the padding that the loop skips: at width 3, 9 bytes of pixels and 3
    // of zero.
    FRawBuffer.assign(lineBytes * static_cast<std::size_t>(d.Height), 0);
    for (std::int32_t y = 0; y < d.Height; ++y) {
      const std::uint32_t* src = FSurface.Row(y);
      std::uint8_t* dst = FRawBuffer.data() + static_cast<std::size_t>(d.Height - 1 - y) * lineBytes;
      for (std::int32_t x = 0; x < d.Width; ++x, dst += 3) {
        dst[0] = static_cast<std::uint8_t>(src[x]);
        dst[1] = static_cast<std::uint8_t>(src[x] >> 8);
        dst[2] = static_cast<std::uint8_t>(src[x] >> 16);
      }
    }
    raw.Data = FRawBuffer.data();
    raw.DataSize = FRawBuffer.size();
  } else {
    d.Depth = 32;
    d.BitsPerPixel = 32;
    d.AlphaPrec = 8;
    d.AlphaShift = 24;
    d.LineOrder = TRawImageLineOrder::riloTopToBottom;
    d.LineEnd = TRawImageLineEnd::rileDWordBoundary;
    raw.Data = reinterpret_cast<const std::uint8_t*>(FSurface.Pixels.data());
    raw.DataSize = FSurface.Pixels.size() * sizeof(std::uint32_t);
  }
  return raw;
}

// Only the top-left corner of Rect is used; ComposePixels clips to the canvas and reports the
// change.
void TBitmap::Draw(TCanvas& Canvas, const TRect& Rect) {
  if (GetEmpty()) return;
  if (FPixelFormat == TPixelFormat::pf24bit) {
    // No alpha in this format: the pixels are laid down opaque.
    std::vector<std::uint32_t> opaque(FSurface.Pixels);
    // SetPixelFormat leaves stored alpha alone, so it may be 0 here and the pixel would vanish:
    // 0x00102030 becomes 0xFF102030. The work is done on a copy, so the surface keeps its words.
    for (auto& p : opaque) p |= 0xFF000000u;
    Canvas.ComposePixels(Rect.Left, Rect.Top, FSurface.Width, FSurface.Height, opaque.data());
  } else {
    Canvas.ComposePixels(Rect.Left, Rect.Top, FSurface.Width, FSurface.Height, FSurface.Pixels.data());
  }
}

// Throws before touching the stream, so its position and the present pixels stay as they were.
void TBitmap::LoadFromStream(TStream&) {
  throw EStreamError("TBitmap: loading a bitmap from a stream is not supported");
}

void TBitmap::SaveToStream(TStream&) {}

}  // namespace ksv
