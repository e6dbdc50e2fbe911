// TMemBitmap: a reference-counted 32-bit image in memory, with pixel access,
// composition, smooth resampling and the bridge to canvases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/bitmap.h"
#include "base/canvas.h"
#include "base/fpimage.h"
#include "base/types.h"

namespace ksv {

// Blue, green, red, alpha; straight alpha. Read as a little-endian word:
// blue bits 0-7, green 8-15, red 16-23, alpha 24-31.
struct TMemPixel {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  std::uint8_t alpha = 0;
  friend bool operator==(const TMemPixel&, const TMemPixel&) = default;
};
static_assert(sizeof(TMemPixel) == 4);

inline constexpr TMemPixel MemPixelTransparent{0, 0, 0, 0};

TMemPixel ColorToMemPixel(TColor Color);
TColor MemPixelToColor(TMemPixel Pixel);

// Source laid over Dest by its alpha (straight alpha), in integer arithmetic
// with truncating division: the blend of PutImage's pimBlend mode, which the
// animation's incremental paints use too.
inline TMemPixel BlendMemPixel(TMemPixel Dest, TMemPixel Source) {
  const std::uint32_t sa = Source.alpha;
  if (sa == 0) return Dest;  // the formula would keep Dest, or divide by 0 over a transparent one
  if (sa == 255) return Source;  // the formula gives the source exactly; skip the divisions
  const std::uint32_t da = Dest.alpha;
  const std::uint32_t a = 65025u - (255u - da) * (255u - sa);  // 255..65025
  const std::uint32_t wd = da * (255u - sa);
  const std::uint32_t ws = 255u * sa;
  const std::uint32_t half = a / 2;
  TMemPixel r;
  r.blue = static_cast<std::uint8_t>((wd * Dest.blue + ws * Source.blue + half) / a);
  r.green = static_cast<std::uint8_t>((wd * Dest.green + ws * Source.green + half) / a);
  r.red = static_cast<std::uint8_t>((wd * Dest.red + ws * Source.red + half) / a);
  r.alpha = static_cast<std::uint8_t>((a + a / 128) / 256);
  return r;
}

enum TPutImageMode : std::int32_t { pimCopy = 0, pimCopyOpaque = 1, pimBlend = 2 };

// Somewhere to make part of a resampling while the caller makes the rest:
// Begin starts Work beside the caller, End returns once it is over and
// raises what it raised. End is called once after each Begin.
class IResampleHelper {
 public:
  virtual void Begin(std::function<void()> Work) = 0;
  virtual void End() = 0;

 protected:
  ~IResampleHelper() = default;
};

class TMemBitmap : public TFPCustomImage {
 public:
  // Refcount 1. Raises the errors of SetSize; the half-made bitmap is freed.
  TMemBitmap(std::int32_t AWidth, std::int32_t AHeight);
  ~TMemBitmap() override;

  // Size: negative counts as 0. Errors: EOutOfMemory "Image too big",
  // EOutOfMemory "TMemBitmap: Not enough memory". Same size: nothing happens.
  // New pixels are not cleared. A failed SetSize leaves the bitmap as it was
  // (size, buffer and pixels).
  void SetSize(int AWidth, int AHeight) override;

  // --- reference counting (holders own the returned pointer's share) ---
  TMemBitmap* AddReference();
  // Accepts nullptr. Destroys the bitmap when the count reaches 0.
  static void ReleaseReference(TMemBitmap* Bitmap);
  // Same bitmap when the count is below 2, else gives up one share and
  // returns Duplicate().
  TMemBitmap* MakeUnique();
  TMemBitmap* Duplicate() const;  // new bitmap, count 1
  void CopyFrom(const TMemBitmap& Source);
  std::int32_t RefCount() const { return FRefCount; }

  // --- pixel access ---
  // Raises ERangeError "Scanline: out of bounds" for a row outside.
  TMemPixel* Scanline(std::int32_t Y);
  const TMemPixel* Scanline(std::int32_t Y) const;
  TMemPixel* Data() { return FData; }
  const TMemPixel* Data() const { return FData; }
  std::int32_t PixelCount() const { return FPixelCount; }
  TMemPixel GetMemPixel(std::int32_t X, std::int32_t Y) const;
  void SetMemPixel(std::int32_t X, std::int32_t Y, TMemPixel Pixel);
  void Fill(TColor Color);
  void Fill(TMemPixel Pixel);
  void FillPixels(std::int32_t Start, std::int32_t Count, TMemPixel Pixel);

  // --- drawing ---
  void PutImage(std::int32_t X, std::int32_t Y, const TMemBitmap& Source, TPutImageMode Mode);
  // New bitmap (count 1) owned by the caller. A large reduction or
  // enlargement is made in two bands of rows, the lower one by Helper where
  // there is one; each row is the same either way.
  TMemBitmap* Resample(std::int32_t NewWidth, std::int32_t NewHeight, IResampleHelper* Helper = nullptr) const;

  // --- canvas bridge ---
  TBitmap& Bitmap();  // rebuilt when stale or absent
  void InvalidateBitmap() { FBitmapInvalid = true; }
  bool BitmapInvalid() const { return FBitmapInvalid; }
  // Accepts nullptr, which paints nothing.
  static void DrawAt(TMemBitmap* Bitmap, TCanvas& Canvas, std::int32_t X, std::int32_t Y);
  void DrawAt(TCanvas& Canvas, std::int32_t X, std::int32_t Y) { DrawAt(this, Canvas, X, Y); }
  void CopyFromCanvas(TCanvas& Canvas, std::int32_t X, std::int32_t Y, TColor BackColor);

 protected:
  void SetInternalColor(int X, int Y, const TFPColor& Value) override;
  TFPColor GetInternalColor(int X, int Y) const override;
  void SetInternalPixel(int X, int Y, int Value) override;
  int GetInternalPixel(int X, int Y) const override;

 private:
  TMemBitmap* ResampleDown(std::int32_t NewWidth, std::int32_t NewHeight, IResampleHelper* Helper = nullptr) const;
  TMemBitmap* ResampleUp(std::int32_t NewWidth, std::int32_t NewHeight, IResampleHelper* Helper = nullptr) const;
  // Width x Height, non-negative; raises EOutOfMemory "Image too big" when
  // the product does not fit a signed 32-bit count.
  static std::int32_t CheckedPixelCount(std::int32_t AWidth, std::int32_t AHeight);
  // Takes the pixels from a raw image of this bitmap's size (32 or 24 bits
  // per pixel, either line order), opaque; other depths leave them as they are.
  void ReadRawImage(const TRawImage& Raw);
  friend struct TMemBitmapTestAccess;  // tests reach the private steps

  // The buffer's allocator (std::realloc); tests replace it to see a failure.
  static void* (*FReallocate)(void* Block, std::size_t Size);

  std::unique_ptr<TBitmap> FBitmap;
  std::int32_t FRefCount = 1;
  TMemPixel* FData = nullptr;
  std::int32_t FWidth = 0;
  std::int32_t FHeight = 0;
  std::int32_t FPixelCount = 0;
  bool FBitmapInvalid = false;
};

// Owning handle for a holder's share of a TMemBitmap: releases the reference
// when it goes away. Use where a single scope holds a bitmap.
struct TMemBitmapReleaser {
  void operator()(TMemBitmap* Bitmap) const { TMemBitmap::ReleaseReference(Bitmap); }
};
using TMemBitmapRef = std::unique_ptr<TMemBitmap, TMemBitmapReleaser>;

// A reduction of a picture that comes row by row, top to bottom, as a
// decoder gives it: each target row is made as soon as the rows it averages
// are in, so the whole picture is never held. The result has the very
// pixels Resample gives for the whole picture.
class TRowReduction {
 public:
  // Raises ERangeError unless Reduces(Width, Height, NewWidth, NewHeight).
  TRowReduction(std::int32_t Width, std::int32_t Height, std::int32_t NewWidth, std::int32_t NewHeight);
  ~TRowReduction();
  TRowReduction(const TRowReduction&) = delete;
  TRowReduction& operator=(const TRowReduction&) = delete;

  // Whether Resample to that size averages (both sides no larger, one
  // smaller): the sizes a reduction made row by row serves.
  static bool Reduces(std::int32_t Width, std::int32_t Height, std::int32_t NewWidth, std::int32_t NewHeight);
  // Room for the next source row, Width pixels, to be written whole before
  // RowDone. Once every row is in, rows given are not counted.
  TMemPixel* NextRow();
  void RowDone();
  std::int32_t RowsIn() const { return FRows; }
  // The reduction (count 1), once every row is in; raises ERangeError before.
  TMemBitmap* Take();

 private:
  struct TState;
  std::int32_t FWidth = 0;
  std::int32_t FRows = 0;     // source rows in
  std::int32_t FTarget = 0;   // target rows made
  std::int32_t FInBlock = 0;  // source rows of the target row being made
  std::vector<TMemPixel> FBlock;
  std::unique_ptr<TState> FState;
  TMemBitmapRef FResult;
};

}  // namespace ksv
