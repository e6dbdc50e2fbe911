// Reaches two private parts of TMemBitmap that no public call can drive.
#pragma once

#include "graphics/membitmap.h"

namespace ksv {

struct TMemBitmapTestAccess {
  // The canvas capture always hands the raw reader a 24-bit bottom-up image
  // of the bitmap's own size; its other depths, line orders and its refusal
  // of short or mismatched data are reached only here.
  static void ReadRawImage(TMemBitmap& B, const TRawImage& Raw) { B.ReadRawImage(Raw); }
  // A failing allocation cannot be provoked without exhausting memory: the
  // allocator is replaced to see it.
  static auto& Reallocate() { return TMemBitmap::FReallocate; }
};

// Helpers shared by the tests.
inline TMemPixel Px(std::uint8_t B, std::uint8_t G, std::uint8_t R, std::uint8_t A) { return TMemPixel{B, G, R, A}; }
inline TMemPixel Red(std::uint8_t R, std::uint8_t A = 255) { return TMemPixel{0, 0, R, A}; }

}  // namespace ksv
