// The one seam for picture formats: a picture's format is found in
// TPicture's registry by its first bytes and decoded to a bitmap, which the
// image draws. A GIF picture shows exactly what the player paints first; a
// format registered from outside the toolkit is drawn with nothing else
// changed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../gif/gif_builder.h"
#include "../gif/gif_test_support.h"
#include "base/errors.h"
#include "base/graphic.h"
#include "graphics/animated_gif.h"
#include "toolkit/controls.h"
#include "toolkit/headless/headless_platform.h"

namespace ksv {
namespace {

// A surface with a different opaque colour at every pixel, so that any
// blend or misplaced pixel shows.
TSurface Pattern(std::int32_t W, std::int32_t H) {
  TSurface s;
  s.SetSize(W, H);
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) s.Row(y)[x] = 0xFF000000u | static_cast<std::uint32_t>(x * 7919 + y * 104729);
  return s;
}

std::span<const std::uint8_t> Span(const std::vector<std::uint8_t>& B) { return {B.data(), B.size()}; }

TEST(PictureFormats, FoundByTheirFirstBytes) {
  const std::vector<std::uint8_t> png = test::ReadFileBytes(KSV_TESTDATA_DIR "/win/alpha.png");
  const std::vector<std::uint8_t> gif = test::ReadFileBytes(KSV_SOURCE_DIR "/resources/splash.gif");
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(gif.empty());
  const TPicture::FileFormat* p = TPicture::FindFormatOf(Span(png));
  const TPicture::FileFormat* g = TPicture::FindFormatOf(Span(gif));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(p, TPicture::FindFormat("PNG"));
  EXPECT_EQ(g, TPicture::FindFormat("gif"));
  EXPECT_EQ(g->Description, "Animated GIF");
  EXPECT_TRUE(g->Create);  // the player stays the GIF's graphic class
  EXPECT_FALSE(p->Create);
  for (const std::string& other : {std::string("BM\x36\0", 4), std::string("GIF7"), std::string("\x89PN"), std::string()}) {
    const std::vector<std::uint8_t> bytes(other.begin(), other.end());
    EXPECT_EQ(TPicture::FindFormatOf(Span(bytes)), nullptr) << other;
    try {
      TMemBitmapRef(TPicture::Decode(Span(bytes)));
      ADD_FAILURE() << other << ": no error";
    } catch (const EFPImageException& e) {
      EXPECT_EQ(e.Message(), "Unknown picture format");
    }
  }
}

// Drawn by an image at its natural size and stretched, a GIF picture gives
// the pixels the player gives on its first paint into the same rectangle.
TEST(PictureFormats, AGifPictureIsThePlayersFirstPaint) {
  headless::ScopedHeadlessPlatform platform;
  const std::vector<std::uint8_t> gif = test::ReadFileBytes(KSV_SOURCE_DIR "/resources/splash.gif");
  ASSERT_FALSE(gif.empty());
  for (const TRect bounds : {TRect{3, 5, 553, 555}, TRect{10, 4, 273, 267}, TRect{0, 0, 132, 132}}) {
    SCOPED_TRACE(bounds.Width());
    TSurface expected = Pattern(600, 600);
    {
      test::ManualClock clock;
      TBytesStream stream(gif);
      TAnimatedGif player(stream);
      clock.Drive(player);
      TCanvas canvas(&expected);
      player.PaintInto(canvas, bounds);
    }
    TImage image;
    image.SetLeft(bounds.Left);
    image.SetTop(bounds.Top);
    image.SetWidth(bounds.Width());
    image.SetHeight(bounds.Height());
    image.SetStretch(true);
    image.SetPictureBytes(gif);
    TSurface drawn = Pattern(600, 600);
    image.PaintTo(drawn);
    EXPECT_EQ(image.Picture().Width(), 550);
    EXPECT_TRUE(drawn.Pixels == expected.Pixels);
  }
}

TEST(PictureFormats, AGifWithoutFramesDrawsNothing) {
  headless::ScopedHeadlessPlatform platform;
  const test::Bytes gif = test::GifBuilder().Screen(4, 4, {{255, 0, 0}, {0, 255, 0}}, 1).Trailer().Get();
  TImage image;
  image.SetWidth(8);
  image.SetHeight(8);
  image.SetStretch(true);
  image.SetPictureBytes(gif);
  const TSurface before = Pattern(10, 10);
  TSurface drawn = before;
  image.PaintTo(drawn);
  EXPECT_TRUE(drawn.Pixels == before.Pixels);
}

// A format the toolkit has never heard of: its registration alone makes an
// image draw it.
TEST(PictureFormats, ARegisteredFormatIsDrawnWithoutMore) {
  headless::ScopedHeadlessPlatform platform;
  TPicture::RegisterFileFormat("tst", "Test pictures", nullptr,
                               {[](std::span<const std::uint8_t> Data) {
                                  return Data.size() >= 4 && std::memcmp(Data.data(), "TST1", 4) == 0;
                                },
                                [](std::span<const std::uint8_t> Data) {
                                  if (Data.size() < 6) throw EFPImageException("Invalid test picture");
                                  auto* b = new TMemBitmap(2, 1);
                                  b->SetMemPixel(0, 0, TMemPixel{0, 0, Data[4], 255});
                                  b->SetMemPixel(1, 0, TMemPixel{0, Data[5], 0, 255});
                                  return b;
                                }});
  const std::vector<std::uint8_t> picture = {'T', 'S', 'T', '1', 200, 100};
  TImage image;
  image.SetWidth(2);
  image.SetHeight(1);
  image.SetPictureBytes(picture);
  TSurface drawn = Pattern(3, 1);
  const std::uint32_t third = drawn.At(2, 0);
  image.PaintTo(drawn);
  EXPECT_EQ(drawn.At(0, 0), 0xFFC80000u);
  EXPECT_EQ(drawn.At(1, 0), 0xFF006400u);
  EXPECT_EQ(drawn.At(2, 0), third);

  const std::vector<std::uint8_t> broken = {'T', 'S', 'T', '1'};
  image.SetPictureBytes(broken);
  try {
    image.Settle();
    ADD_FAILURE() << "no error";
  } catch (const EFPImageException& e) {
    EXPECT_EQ(e.Message(), "Invalid test picture");
  }
  EXPECT_TRUE(image.Picture().Empty());
}

}  // namespace
}  // namespace ksv
