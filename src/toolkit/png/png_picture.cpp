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
  // Straight into the bitmap: the bytes blue, green, red, alpha are its own
  // layout, so a large background is written once. The decoder's spare
  // bytes are rows more, given back once it is done (the block shrinks
  // where it is).
  TMemBitmapRef bitmap;
  std::int32_t height = 0;
  const bool ok = DecodePng(Data, [&](std::uint32_t Width, std::uint32_t Height, std::size_t Spare) -> std::uint8_t* {
    const std::size_t row = std::size_t{Width} * 4;
    const auto spareRows = static_cast<std::int32_t>((Spare + row - 1) / row);
    height = static_cast<std::int32_t>(Height);
    bitmap = TMemBitmapRef(new TMemBitmap(static_cast<std::int32_t>(Width), height + spareRows));
    return reinterpret_cast<std::uint8_t*>(bitmap->Data());
  });
  if (!ok) throw EFPImageException("Invalid PNG picture");
  bitmap->SetSize(bitmap->Width(), height);
  bitmap->InvalidateBitmap();
  return bitmap.release();
}

}  // namespace

bool RegisterPngFormat() {
  static const bool done = [] {
    // No graphic class of its own: a PNG picture is its bitmap.
    TPicture::RegisterFileFormat("png", "Portable Network Graphics", nullptr, {IsPng, DecodePngPicture});
    return true;
  }();
  return done;
}

}  // namespace ksv
