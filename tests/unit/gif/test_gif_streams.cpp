// The decoder on input that arrives in pieces: streams that return short
// reads, and every file of a few cut at every length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "base/errors.h"
#include "base/stream.h"
#include "gif_builder.h"
#include "gif_test_support.h"
#include "graphics/animated_gif.h"
#include "random_animation.h"
#include "short_read_stream.h"

namespace ksv {
namespace {

using test::Bytes;

// "" when the two loads hold the same screen and frames, pixel for pixel.
std::string Difference(const TAnimatedGif& A, const TAnimatedGif& B) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return "screen size";
  if (A.GifBackground() != B.GifBackground()) return "background";
  if (A.FrameCount() != B.FrameCount()) return "frame count";
  for (std::size_t i = 0; i < A.Frames().size(); ++i) {
    const TGifSubImage& a = A.Frames()[i];
    const TGifSubImage& b = B.Frames()[i];
    const std::string at = "frame " + std::to_string(i) + ": ";
    if (a.Offset.X != b.Offset.X || a.Offset.Y != b.Offset.Y) return at + "offset";
    if (a.DelayMs != b.DelayMs || a.Disposal != b.Disposal) return at + "delay or disposal";
    if (!(a.TransparentPixel == b.TransparentPixel)) return at + "transparent pixel";
    if (a.FrameBitmap->Width() != b.FrameBitmap->Width() || a.FrameBitmap->Height() != b.FrameBitmap->Height())
      return at + "size";
    if (!std::equal(a.FrameBitmap->Data(), a.FrameBitmap->Data() + a.FrameBitmap->PixelCount(), b.FrameBitmap->Data()))
      return at + "pixels";
  }
  return "";
}

// The same files read whole from memory and through streams that give 4096,
// 787 or 13 bytes a read (as Wuffs' tests read theirs) decode to the same
// frames, and leave the stream at the same place: just after the trailer,
// with what follows it unread, or at the end of a stream without one.
TEST(GifStreams, ShortReadsDecodeAsAWholeBuffer) {
  std::vector<std::pair<std::string, Bytes>> files;
  files.emplace_back("splash", test::ReadFileBytes(KSV_SOURCE_DIR "/resources/splash.gif"));
  for (const char* name : {"conformance/interlace.gif", "conformance/local-color-table.gif",
                           "animations/animated_transparent_frame_restoreprev_loop.gif",
                           "robustness/decoder-regressions/anim-gr.gif"})
    files.emplace_back(name, test::ReadFileBytes(std::string(KSV_TESTDATA_DIR "/gif/") + name));
  std::mt19937 rng(787);
  for (int i = 0; i < 20; ++i) files.emplace_back("random " + std::to_string(i), test::RandomAnimation(rng, true));
  for (auto& [name, bytes] : files) {
    ASSERT_GT(bytes.size(), 13u) << name;
    if (bytes.back() == 0x3B) bytes.insert(bytes.end(), {0xDE, 0xAD});  // after the trailer: never read
    TBytesStream ws(bytes);
    TAnimatedGif whole(ws);
    for (std::size_t chunk : {4096u, 787u, 13u}) {
      test::ShortReadStream s(bytes, chunk);
      TAnimatedGif pieces(s);
      EXPECT_EQ(Difference(pieces, whole), "") << name << " in reads of " << chunk;
      EXPECT_EQ(s.Position(), ws.Position()) << name << " in reads of " << chunk;
      if (bytes.size() > chunk + 2) {
        EXPECT_GT(s.reads, 1) << name << ": the stream gave short reads";
      }
    }
  }
}

// A load that starts inside a stream, read in short pieces, decodes what
// lies from the position on.
TEST(GifStreams, ShortReadsFromAPositionInsideTheStream) {
  const Bytes gif = test::ReadFileBytes(std::string(KSV_TESTDATA_DIR "/gif/conformance/interlace.gif"));
  Bytes padded(100, 0x55);
  padded.insert(padded.end(), gif.begin(), gif.end());
  TBytesStream ws(gif);
  TAnimatedGif whole(ws);
  test::ShortReadStream s(padded, 13);
  s.SetPosition(100);
  TAnimatedGif g(s);
  EXPECT_EQ(Difference(g, whole), "");
  EXPECT_EQ(s.Position(), 100 + ws.Position());
}

// Cuts each file at every length: no crash or leak; a cut stream yields the
// frames whose image descriptor is complete, or "invalid header" when even
// the screen descriptor is cut; and every pixel of a cut frame is either
// transparent or the pixel of the whole file's frame.
TEST(GifTruncation, EveryLengthOfAFewFiles) {
  std::vector<Bytes> files;
  for (const char* name : {"animations/animated_transparent_frame_restoreprev_loop.gif", "conformance/interlace.gif",
                           "conformance/local-color-table.gif", "robustness/decoder-regressions/anim-gr.gif"})
    files.push_back(test::ReadFileBytes(std::string(KSV_TESTDATA_DIR "/gif/") + name));
  std::mt19937 rng(5);
  files.push_back(test::RandomAnimation(rng, true));
  for (const Bytes& whole : files) {
    ASSERT_FALSE(whole.empty());
    TBytesStream ws(whole);
    TAnimatedGif full(ws);
    // Where each image descriptor ends, by walking the blocks.
    std::vector<std::size_t> descriptorEnds;
    {
      std::size_t p = 13;
      if (whole[10] & 0x80) p += 3u << ((whole[10] & 7) + 1);
      auto skipBlocks = [&] {
        while (p < whole.size() && whole[p] != 0) p += whole[p] + 1u;
        ++p;
      };
      while (p < whole.size() && whole[p] != 0x3B) {
        if (whole[p] == 0x21) {
          p += 2;
          skipBlocks();
        } else {
          const std::uint8_t flags = whole[p + 9];
          p += 10;
          descriptorEnds.push_back(p);
          if (flags & 0x80) p += 3u << ((flags & 7) + 1);
          p += 1;
          skipBlocks();
        }
      }
    }
    ASSERT_EQ(descriptorEnds.size(), full.Frames().size());
    for (std::size_t len = 0; len < whole.size(); ++len) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(len));
      TBytesStream s(cut);
      TAnimatedGif g;
      if (len < 13) {
        EXPECT_THROW(g.LoadFromStream(s), Exception) << len;
        continue;
      }
      g.LoadFromStream(s);
      const auto want = static_cast<std::size_t>(
          std::count_if(descriptorEnds.begin(), descriptorEnds.end(), [&](std::size_t e) { return e <= len; }));
      ASSERT_EQ(g.Frames().size(), want) << "cut at " << len;
      EXPECT_EQ(s.Position(), static_cast<std::int64_t>(len));
      for (std::size_t i = 0; i < want; ++i) {
        const TMemBitmap& a = *g.Frames()[i].FrameBitmap;
        const TMemBitmap& b = *full.Frames()[i].FrameBitmap;
        ASSERT_EQ(a.Width(), b.Width());
        ASSERT_EQ(a.Height(), b.Height());
        for (int k = 0; k < a.PixelCount(); ++k)
          ASSERT_TRUE(a.Data()[k] == MemPixelTransparent || a.Data()[k] == b.Data()[k]) << "cut at " << len << " frame " << i;
      }
      test::ManualClock clock;
      clock.Drive(g);
      g.CurrentBitmap();
    }
  }
}

}  // namespace
}  // namespace ksv
