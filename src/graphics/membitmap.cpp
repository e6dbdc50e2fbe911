// TMemBitmap: construction, size, pixel access, fills, the framework's colour
// access and reference counting.
#include "graphics/membitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/errors.h"

namespace ksv {

void* (*TMemBitmap::FReallocate)(void* Block, std::size_t Size) = std::realloc;

TMemPixel ColorToMemPixel(TColor Color) {
  // Only the low 24 bits count: system colours and clNone are not resolved.
  return TMemPixel{static_cast<std::uint8_t>(Color >> 16), static_cast<std::uint8_t>(Color >> 8),
                   static_cast<std::uint8_t>(Color), 255};
}

TColor MemPixelToColor(TMemPixel Pixel) {
  return TColor{Pixel.red} | (TColor{Pixel.green} << 8) | (TColor{Pixel.blue} << 16);
}

TMemBitmap::TMemBitmap(std::int32_t AWidth, std::int32_t AHeight) {
  // If SetSize raises, it has released what it took; the members and the
  // base clean up the rest as the exception leaves the constructor.
  TMemBitmap::SetSize(AWidth, AHeight);
}

TMemBitmap::~TMemBitmap() {
  std::free(FData);
  FData = nullptr;
  FBitmap.reset();
}

std::int32_t TMemBitmap::CheckedPixelCount(std::int32_t AWidth, std::int32_t AHeight) {
  const std::int64_t count = std::int64_t{std::max(AWidth, 0)} * std::int64_t{std::max(AHeight, 0)};
  if (count > std::numeric_limits<std::int32_t>::max()) throw EOutOfMemory("Image too big");
  return static_cast<std::int32_t>(count);
}

void TMemBitmap::SetSize(int AWidth, int AHeight) {
  const std::int32_t w = std::max(AWidth, 0);
  const std::int32_t h = std::max(AHeight, 0);
  if (w == FWidth && h == FHeight) return;
  const std::int32_t count = CheckedPixelCount(w, h);
  if (count == 0) {
    std::free(FData);
    FData = nullptr;
  } else {
    // The byte count is formed in 64 bits: on a 32-bit system it may not fit
    // a size_t, which must fail rather than wrap to a small buffer.
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(TMemPixel);
    void* block = bytes <= std::numeric_limits<std::size_t>::max()
                      ? FReallocate(FData, static_cast<std::size_t>(bytes))
                      : nullptr;
    // realloc keeps the old block on failure, so the bitmap stays as it was.
    if (!block) throw EOutOfMemory("TMemBitmap: Not enough memory");
    FData = static_cast<TMemPixel*>(block);
  }
  FWidth = w;
  FHeight = h;
  FPixelCount = count;
  TFPCustomImage::SetSize(w, h);
}

// --- reference counting and whole copies ---

TMemBitmap* TMemBitmap::AddReference() {
  ++FRefCount;
  return this;
}

void TMemBitmap::ReleaseReference(TMemBitmap* Bitmap) {
  if (!Bitmap || Bitmap->FRefCount <= 0) return;
  if (--Bitmap->FRefCount == 0) delete Bitmap;
}

TMemBitmap* TMemBitmap::MakeUnique() {
  if (FRefCount < 2) return this;
  TMemBitmap* copy = Duplicate();  // made first: if it fails, our share stays
  --FRefCount;
  return copy;
}

TMemBitmap* TMemBitmap::Duplicate() const {
  auto* copy = new TMemBitmap(FWidth, FHeight);
  if (FPixelCount > 0) {
    std::memcpy(copy->FData, FData, static_cast<std::size_t>(FPixelCount) * sizeof(TMemPixel));
  }
  return copy;
}

void TMemBitmap::CopyFrom(const TMemBitmap& Source) {
  if (&Source == this) return;
  SetSize(Source.FWidth, Source.FHeight);
  if (FPixelCount > 0) {
    std::memcpy(FData, Source.FData, static_cast<std::size_t>(FPixelCount) * sizeof(TMemPixel));
  }
}

// --- pixel access ---

TMemPixel* TMemBitmap::Scanline(std::int32_t Y) {
  if (Y < 0 || Y >= FHeight) throw ERangeError("Scanline: out of bounds");
  return FWidth == 0 ? FData : FData + static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth);
}

const TMemPixel* TMemBitmap::Scanline(std::int32_t Y) const {
  if (Y < 0 || Y >= FHeight) throw ERangeError("Scanline: out of bounds");
  return FWidth == 0 ? FData : FData + static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth);
}

TMemPixel TMemBitmap::GetMemPixel(std::int32_t X, std::int32_t Y) const {
  if (X < 0 || X >= FWidth || Y < 0 || Y >= FHeight) return MemPixelTransparent;
  return FData[static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth) + static_cast<std::size_t>(X)];
}

void TMemBitmap::SetMemPixel(std::int32_t X, std::int32_t Y, TMemPixel Pixel) {
  if (X < 0 || X >= FWidth || Y < 0 || Y >= FHeight) return;
  FData[static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth) + static_cast<std::size_t>(X)] = Pixel;
}

void TMemBitmap::Fill(TColor Color) { Fill(ColorToMemPixel(Color)); }

void TMemBitmap::Fill(TMemPixel Pixel) { FillPixels(0, FPixelCount, Pixel); }

void TMemBitmap::FillPixels(std::int32_t Start, std::int32_t Count, TMemPixel Pixel) {
  // 64-bit so that extreme arguments cannot overflow while clipping.
  std::int64_t start = Start;
  std::int64_t count = Count;
  if (start < 0) {
    count += start;
    start = 0;
  }
  if (start >= FPixelCount) return;
  if (start + count > FPixelCount) count = FPixelCount - start;
  if (count <= 0) return;
  std::fill_n(FData + start, count, Pixel);
}

// --- framework colour access ---

void TMemBitmap::SetInternalColor(int X, int Y, const TFPColor& Value) {
  SetMemPixel(X, Y,
              TMemPixel{static_cast<std::uint8_t>(Value.blue >> 8), static_cast<std::uint8_t>(Value.green >> 8),
                        static_cast<std::uint8_t>(Value.red >> 8), static_cast<std::uint8_t>(Value.alpha >> 8)});
}

TFPColor TMemBitmap::GetInternalColor(int X, int Y) const {
  // Outside the image this reads as transparent black, like GetMemPixel.
  const TMemPixel p = GetMemPixel(X, Y);
  return TFPColor{static_cast<std::uint16_t>(p.red * 257), static_cast<std::uint16_t>(p.green * 257),
                  static_cast<std::uint16_t>(p.blue * 257), static_cast<std::uint16_t>(p.alpha * 257)};
}

void TMemBitmap::SetInternalPixel(int X, int Y, int Value) {
  if (!Palette()) throw EFPImageException("TMemBitmap: the image has no palette");
  if (X < 0 || X >= FWidth || Y < 0 || Y >= FHeight) return;
  SetInternalColor(X, Y, Palette()->Color(Value));
}

int TMemBitmap::GetInternalPixel(int X, int Y) const {
  if (!Palette()) throw EFPImageException("TMemBitmap: the image has no palette");
  return Palette()->IndexOf(GetInternalColor(X, Y));
}

}  // namespace ksv
