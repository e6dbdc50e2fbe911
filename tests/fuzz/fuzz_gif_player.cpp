// libFuzzer target: decode, compose and paint. The input's first bytes
// choose the target rectangle, the background mode, the erase colour and the
// clock's steps; the rest is the GIF stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/canvas.h"
#include "base/errors.h"
#include "base/stream.h"
#include "graphics/animated_gif.h"
#include "graphics/gif_clock.h"

namespace {
double gNowMs = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  constexpr std::size_t kHead = 12;
  if (Size < kHead) return -1;
  const std::uint8_t* h = Data;
  Data += kHead;
  Size -= kHead;
  ksv::TBytesStream stream({Data, Size});
  ksv::TAnimatedGif gif;
  gif.SetClock([] { return ksv::DaysFromMs(gNowMs); });
  // The decoder's own budget bounds what a header can ask for; a small one
  // keeps each input fast.
  gif.SetMaxPixels(1u << 22);
  try {
    gif.LoadFromStream(stream);
  } catch (const ksv::Exception&) {
    return 0;
  }
  ksv::TSurface surface;
  surface.SetSize(160, 120);
  for (std::size_t i = 0; i < surface.Pixels.size(); ++i) surface.Pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u);
  ksv::TCanvas canvas(&surface);
  const int left = static_cast<int>(h[0] % 200) - 40, top = static_cast<int>(h[1] % 160) - 40;
  const int w = static_cast<int>(h[2] % 220) - 10, hgt = static_cast<int>(h[3] % 180) - 10;
  const ksv::TRect rect{left, top, left + w, top + hgt};
  const ksv::TRect other{top, left, top + hgt / 2 + 1, left + w / 2 + 1};
  gif.SetBackgroundMode(static_cast<ksv::TGifBackgroundMode>(h[4] % 4));
  gif.SetEraseColor(h[5] & 1 ? ksv::clNone : (h[6] | h[7] << 8 | h[5] << 16));
  gif.PaintInto(canvas, rect);
  for (int step = 0; step < 8; ++step) {
    gNowMs += h[8 + step % 4] * 3.0;
    if (h[11] & (1u << step)) canvas.FillRect(ksv::TRect{left + step, top, left + step + 5, top + 5});
    gif.AdvanceAndPaint(canvas, step == 5 && (h[11] & 1) ? other : rect);
  }
  if (ksv::TMemBitmap* b = gif.CurrentBitmap()) {
    if (b->Width() != gif.GetWidth() || b->Height() != gif.GetHeight()) std::abort();
  }
  return 0;
}
