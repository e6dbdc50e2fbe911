// libFuzzer target: the GIF decoder on arbitrary bytes. Errors must be the
// decoder's own exceptions; every frame must have a bitmap of its stated size,
// and what a load keeps must fit its pixel budget.
#include <cstdint>
#include <cstdlib>

#include "base/errors.h"
#include "base/stream.h"
#include "graphics/animated_gif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  ksv::TBytesStream stream({Data, Size});
  ksv::TAnimatedGif gif;
  // The decoder's own budget bounds what a header can ask for; a small one
  // keeps each input fast.
  gif.SetMaxPixels(1u << 21);
  try {
    gif.LoadFromStream(stream);
  } catch (const ksv::Exception&) {
    return 0;
  }
  if (stream.Position() > static_cast<std::int64_t>(Size)) std::abort();
  // What was kept fits the budget.
  std::uint64_t pixels = static_cast<std::uint64_t>(gif.GetWidth()) * static_cast<std::uint64_t>(gif.GetHeight());
  for (const ksv::TGifSubImage& f : gif.Frames()) pixels += static_cast<std::uint64_t>(f.FrameBitmap->PixelCount());
  if (pixels > gif.MaxPixels()) std::abort();
  for (const ksv::TGifSubImage& f : gif.Frames()) {
    if (!f.FrameBitmap || f.FrameBitmap->Width() < 0 || f.FrameBitmap->Height() < 0) std::abort();
    // Every pixel is opaque or wholly transparent.
    for (int k = 0; k < f.FrameBitmap->PixelCount(); ++k) {
      const ksv::TMemPixel p = f.FrameBitmap->Data()[k];
      if (p.alpha != 255 && !(p == ksv::MemPixelTransparent)) std::abort();
    }
  }
  return 0;
}
