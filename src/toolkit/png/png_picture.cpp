// PNG as a picture format: recognised by its signature and decoded straight
// into a memory bitmap, registered with the picture class beside the others.
#include <cstring>

#include "base/errors.h"
#include "base/graphic.h"
#include "graphics/membitmap.h"
#include "toolkit/png/png_decode.h"

namespace ksv {

namespace {

bool IsPng(std::span<const std::uint8_t> Data) { return Data.size() >= 4 && std::memcmp(Data.data(), "\x89PNG", 4) == 0; }

TMemBitmap* DecodePngPicture(std::span<const std::uint8_t> Data) {
  TMemBitmap* const bitmap = DecodePngBitmap(Data);
  if (bitmap == nullptr) throw EFPImageException("Invalid PNG picture");
  return bitmap;
}

}  // namespace

bool RegisterPngFormat() {
  static const bool done = [] {
    // No graphic class of its own: a PNG picture is its bitmap.
    TPicture::RegisterFileFormat("png", "Portable Network Graphics", nullptr, {IsPng, DecodePngPicture, DecodePngRows});
    return true;
  }();
  return done;
}

}  // namespace ksv
