#include "graphics/gif_reader.h"

#include <cstring>
#include <memory>

#include "base/graphic.h"
#include "graphics/animated_gif.h"
#include "graphics/membitmap.h"

namespace ksv {

void TFPReaderGIF::InternalRead(TStream& Stream, TFPCustomImage& Img) {
  TAnimatedGif gif(Stream);
  const TMemBitmap* bitmap = gif.CurrentBitmap();
  // Without a frame there is nothing to compose; the logical screen then
  // shows the background colour, which is what the player composes too.
  if (!bitmap) bitmap = gif.ComposedScreen();
  // The same pixel layout allows one block copy, which also resizes Img; other image classes go
  // through 16-bit colours.
  if (auto* mem = dynamic_cast<TMemBitmap*>(&Img)) {
    mem->CopyFrom(*bitmap);
    return;
  }
  Img.SetSize(gif.GetWidth(), gif.GetHeight());
  for (int y = 0; y < gif.GetHeight(); ++y) {
    for (int x = 0; x < gif.GetWidth(); ++x) {
      const TMemPixel p = bitmap->GetMemPixel(x, y);
      // Multiplying by 257 repeats the byte in both halves of the channel: 255 becomes 65535, 128
      // becomes 32896.
      Img.SetColors(x, y,
                    TFPColor{static_cast<std::uint16_t>(p.red * 257), static_cast<std::uint16_t>(p.green * 257),
                             static_cast<std::uint16_t>(p.blue * 257), static_cast<std::uint16_t>(p.alpha * 257)});
    }
  }
}

bool TFPReaderGIF::InternalCheck(TStream& Stream) {
  std::int64_t position = 0;
  try {
    position = Stream.Position();
  } catch (...) {
    return false;
  }
  bool result = false;
  try {
    char header[6] = {};
    const std::size_t got = Stream.Read(header, sizeof header);
    // Streams shorter than three bytes fail here; the version bytes are not compared.
    result = got >= 3 && std::memcmp(header, "GIF", 3) == 0;
  } catch (...) {
    result = false;
  }
  try {
    Stream.SetPosition(position);
  } catch (...) {
  }
  return result;
}

namespace {

bool IsGif(std::span<const std::uint8_t> Data) { return Data.size() >= 4 && std::memcmp(Data.data(), "GIF8", 4) == 0; }

// A GIF picture is its first frame, composed at the logical screen's size
// as the player first paints it. A stream without frames shows nothing: its
// screen, transparent.
TMemBitmap* DecodeGifPicture(std::span<const std::uint8_t> Data) {
  TBytesStream stream(Data);
  TAnimatedGif gif(stream);
  if (gif.FrameCount() == 0) {
    auto* empty = new TMemBitmap(gif.GetWidth(), gif.GetHeight());
    empty->Fill(MemPixelTransparent);
    return empty;
  }
  gif.ComposeNextFrame();
  return gif.ComposedScreen()->Duplicate();
}

}  // namespace

bool RegisterAnimatedGifFormats() {
  static const bool done = [] {
    const std::string ext = TAnimatedGif::GetFileExtensions();
    ImageHandlers().RegisterImageReader("Animated GIF", ext, [] { return std::make_unique<TFPReaderGIF>(); });
    TPicture::RegisterFileFormat(ext, "Animated GIF", [] { return std::make_unique<TAnimatedGif>(); },
                                 {IsGif, DecodeGifPicture});
    return true;
  }();
  return done;
}

}  // namespace ksv
