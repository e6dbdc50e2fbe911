// Reaches the private steps of TMemBitmap for tests.
#pragma once

#include "graphics/membitmap.h"

namespace ksv {

struct TMemBitmapTestAccess {
  static TMemBitmapRef Down(const TMemBitmap& B, std::int32_t W, std::int32_t H) {
    return TMemBitmapRef(B.ResampleDown(W, H));
  }
  static TMemBitmapRef Up(const TMemBitmap& B, std::int32_t W, std::int32_t H) {
    return TMemBitmapRef(B.ResampleUp(W, H));
  }
  static std::int32_t CheckedPixelCount(std::int32_t W, std::int32_t H) {
    return TMemBitmap::CheckedPixelCount(W, H);
  }
  static void ReadRawImage(TMemBitmap& B, const TRawImage& Raw) { B.ReadRawImage(Raw); }
  static auto& Reallocate() { return TMemBitmap::FReallocate; }
};

// Helpers shared by the tests.
inline TMemPixel Px(std::uint8_t B, std::uint8_t G, std::uint8_t R, std::uint8_t A) { return TMemPixel{B, G, R, A}; }
inline TMemPixel Red(std::uint8_t R, std::uint8_t A = 255) { return TMemPixel{0, 0, R, A}; }

}  // namespace ksv
