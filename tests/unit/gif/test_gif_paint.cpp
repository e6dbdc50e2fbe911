// Painting: the four background modes, the incremental scheme and its
// blend, background capture, size changes and empty rectangles.
#include <gtest/gtest.h>

#include "base/canvas.h"
#include "base/stream.h"
#include "gif_builder.h"
#include "gif_test_access.h"
#include "graphics/animated_gif.h"

namespace ksv {
namespace {

using A = TAnimatedGifTestAccess;
using test::Bytes;
using test::GifBuilder;
using test::Rgb;

std::uint32_t Word(TMemPixel P) {
  return P.blue | (P.green << 8) | (P.red << 16) | (static_cast<std::uint32_t>(P.alpha) << 24);
}
TMemPixel Pixel(std::uint32_t W) {
  return TMemPixel{static_cast<std::uint8_t>(W), static_cast<std::uint8_t>(W >> 8), static_cast<std::uint8_t>(W >> 16),
                   static_cast<std::uint8_t>(W >> 24)};
}

const std::vector<Rgb> kPal = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
constexpr std::uint16_t T = 3;  // the transparent index

// Two 4 x 4 frames with disposal 2 and 50 ms: frame 0 shows red in the left
// half, frame 1 green in the top half; the rest is transparent.
Bytes TwoFrames() {
  std::vector<std::uint16_t> f0, f1;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      f0.push_back(x < 2 ? 0 : T);
      f1.push_back(y < 2 ? 1 : T);
    }
  return GifBuilder().Screen(4, 4, kPal).Gce(2, 5, T).Image(0, 0, 4, 4, f0, 2).Gce(2, 5, T).Image(0, 0, 4, 4, f1, 2)
      .Trailer().Get();
}

struct Fixture {
  test::ManualClock clock;
  Bytes bytes = TwoFrames();
  TBytesStream stream{bytes};
  TAnimatedGif gif{stream};
  TSurface surface;
  TCanvas canvas{&surface};
  int changes = 0;
  Fixture() {
    surface.SetSize(20, 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) surface.Row(y)[x] = 0xFF000000u | static_cast<std::uint32_t>(x * 10 + y * 1000);
    canvas.OnChanging = [this] { ++changes; };
  }
  std::uint32_t At(int X, int Y) const { return surface.At(X, Y); }
  void NextFrame() { clock.Advance(51); }
};

constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

TEST(GifPaint, AdvanceAndPaintSendsNothingWhenNoFrameWasComposed) {
  for (TGifBackgroundMode mode : {gbmSimplePaint, gbmEraseBackground, gbmSaveBackgroundOnce, gbmUpdateBackgroundContinuously}) {
    Fixture f;
    f.gif.SetBackgroundMode(mode);
    f.gif.SetEraseColor(0x123456);
    const TRect r{2, 2, 6, 6};
    f.gif.PaintInto(f.canvas, r);
    EXPECT_EQ(f.At(2, 2), kRed) << mode;
    f.changes = 0;
    for (int i = 0; i < 3; ++i) {
      f.clock.Advance(10);
      f.gif.AdvanceAndPaint(f.canvas, r);
    }
    EXPECT_EQ(f.changes, 0) << mode;
    f.NextFrame();
    f.gif.AdvanceAndPaint(f.canvas, r);
    EXPECT_GT(f.changes, 0) << mode;
    EXPECT_EQ(f.At(5, 2), kGreen) << mode;
  }
}

TEST(GifPaint, SavedBackgroundComesBackWhereTheAnimationLeftAndTheRestIsUntouched) {
  Fixture f;
  const TRect r{2, 2, 6, 6};
  const std::uint32_t under = f.At(2, 5);  // left half, bottom: red in frame 0 only
  f.gif.PaintInto(f.canvas, r);
  EXPECT_EQ(f.At(2, 5), kRed);
  f.surface.Row(5)[5] = 0xFF0A0B0Cu;  // bottom right: transparent in both frames
  f.NextFrame();
  f.gif.AdvanceAndPaint(f.canvas, r);
  EXPECT_EQ(f.At(2, 5), under);       // the background is put back
  EXPECT_EQ(f.At(5, 5), 0xFF0A0B0Cu);  // never painted: left alone
  EXPECT_EQ(f.At(5, 2), kGreen);
  EXPECT_EQ(f.At(2, 2), kGreen);
}

TEST(GifPaint, DrawAlwaysPaintsAndCapturesTheBackgroundAnew) {
  Fixture f;
  const TRect r{2, 2, 6, 6};
  f.gif.PaintInto(f.canvas, r);
  // Something else is drawn under the animation's rectangle; Draw takes it
  // as the new background.
  f.canvas.Brush.Color = 0x00336699;
  f.canvas.FillRect(r);
  f.changes = 0;
  f.gif.PaintInto(f.canvas, r);
  EXPECT_GT(f.changes, 0);
  EXPECT_EQ(f.At(2, 2), kRed);
  EXPECT_EQ(A::SavedBackground(f.gif)->GetMemPixel(0, 0), ColorToMemPixel(0x00336699));
  f.NextFrame();
  f.gif.AdvanceAndPaint(f.canvas, r);
  EXPECT_EQ(f.At(2, 5), Word(ColorToMemPixel(0x00336699)));
}

TEST(GifPaint, EraseModePaintsTheEraseColourWhereTheAnimationLeft) {
  Fixture f;
  f.gif.SetBackgroundMode(gbmEraseBackground);
  f.gif.SetEraseColor(0x00112233);
  const TRect r{2, 2, 6, 6};
  f.gif.PaintInto(f.canvas, r);
  f.gif.AdvanceAndPaint(f.canvas, r);
  f.NextFrame();
  f.gif.AdvanceAndPaint(f.canvas, r);
  EXPECT_EQ(f.At(2, 5), Word(ColorToMemPixel(0x00112233)));
  EXPECT_EQ(f.At(5, 2), kGreen);
}

TEST(GifPaint, EraseModeWithoutAColourPaintsAsSimplePaint) {
  // One fixture at a time: each installs its own clock.
  auto run = [](TGifBackgroundMode Mode, bool& LastIsStretched) {
    Fixture f;
    f.gif.SetBackgroundMode(Mode);
    f.gif.SetEraseColor(clNone);
    const TRect r{2, 2, 6, 6};
    f.gif.PaintInto(f.canvas, r);
    f.NextFrame();
    f.gif.AdvanceAndPaint(f.canvas, r);
    f.gif.AdvanceAndPaint(f.canvas, r);
    LastIsStretched = A::LastPainted(f.gif) == A::Stretched(f.gif);
    return std::make_pair(f.surface.Pixels, f.changes);
  };
  bool sharedA = false, sharedB = false;
  const auto a = run(gbmEraseBackground, sharedA);
  const auto b = run(gbmSimplePaint, sharedB);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b.second, 2);
  // Simple paint lays frames over each other: the red stays.
  EXPECT_EQ(b.first[5 * 20 + 2], kRed);
  EXPECT_TRUE(sharedA);
  EXPECT_TRUE(sharedB);
}

TEST(GifPaint, ScaledFramesBlendTheirEdgesOntoTheBackground) {
  Fixture f;
  const TRect r{1, 1, 12, 10};  // 4 x 4 scaled to 11 x 9
  f.gif.PaintInto(f.canvas, r);
  const std::vector<std::uint32_t> before = f.surface.Pixels;
  TMemBitmapRef background(A::SavedBackground(f.gif)->Duplicate());
  TMemBitmapRef lastPainted(A::LastPainted(f.gif)->Duplicate());
  f.NextFrame();
  f.gif.AdvanceAndPaint(f.canvas, r);
  const TMemBitmap* s = A::Stretched(f.gif);
  int partly = 0;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x) {
      const TMemPixel sp = s->GetMemPixel(x, y), b = background->GetMemPixel(x, y), l = lastPainted->GetMemPixel(x, y);
      std::uint32_t want;
      if (sp.alpha == 255) {
        want = Word(sp);
      } else if (sp.alpha != 0) {
        ++partly;
        const std::uint32_t sa = sp.alpha, A = 65025 - 0 * (255 - sa);  // b is opaque
        auto ch = [&](std::uint8_t bc, std::uint8_t sc) {
          return static_cast<std::uint8_t>((255 * (255 - sa) * bc + 255 * sa * sc + A / 2) / A);
        };
        want = Word(TMemPixel{ch(b.blue, sp.blue), ch(b.green, sp.green), ch(b.red, sp.red), 255});
      } else if (l.alpha != 0) {
        want = Word(b);
      } else {
        want = before[static_cast<std::size_t>((y + 1) * 20 + x + 1)];
      }
      ASSERT_EQ(f.At(x + 1, y + 1), want) << x << "," << y;
    }
  EXPECT_GT(partly, 0);
}

TEST(GifPaint, ContinuousModeTakesWhatWasDrawnUnderTheAnimationAsBackground) {
  Fixture f;
  f.gif.SetBackgroundMode(gbmUpdateBackgroundContinuously);
  const TRect r{2, 2, 6, 6};
  f.gif.PaintInto(f.canvas, r);  // captures the background
  f.gif.AdvanceAndPaint(f.canvas, r);
  EXPECT_EQ(f.gif.BackgroundMode(), gbmUpdateBackgroundContinuously);
  // Another control paints over a red animation pixel and over a place the
  // animation never showed.
  f.surface.Row(5)[2] = 0xFF445566u;
  f.surface.Row(5)[5] = 0xFF778899u;
  f.NextFrame();
  f.gif.AdvanceAndPaint(f.canvas, r);
  EXPECT_EQ(f.At(2, 5), 0xFF445566u);  // the new drawing is kept, not the old background
  EXPECT_EQ(f.At(5, 5), 0xFF778899u);
  EXPECT_EQ(A::SavedBackground(f.gif)->GetMemPixel(0, 3), Pixel(0xFF445566u));
  // Where the animation now shows, the canvas under it becomes background.
  const std::uint32_t underGreen = f.surface.Row(2)[5];
  EXPECT_EQ(underGreen, kGreen);
}

TEST(GifPaint, ContinuousModeWithoutASavedBackgroundFallsBackForGood) {
  Fixture f;
  f.gif.SetBackgroundMode(gbmUpdateBackgroundContinuously);
  f.gif.AdvanceAndPaint(f.canvas, TRect{2, 2, 6, 6});
  EXPECT_EQ(f.gif.BackgroundMode(), gbmSaveBackgroundOnce);
}

TEST(GifPaint, ATargetSizeChangeDropsThePaintedAndSavedBitmaps) {
  Fixture f;
  f.gif.PaintInto(f.canvas, TRect{2, 2, 6, 6});
  const TRect bigger{2, 2, 10, 10};
  f.surface.Row(3)[8] = 0xFF010203u;
  f.gif.AdvanceAndPaint(f.canvas, bigger);
  // The background under the new rectangle is captured at once...
  ASSERT_NE(A::SavedBackground(f.gif), nullptr);
  EXPECT_EQ(A::SavedBackground(f.gif)->Width(), 8);
  EXPECT_EQ(A::SavedBackground(f.gif)->GetMemPixel(6, 1), Pixel(0xFF010203u));
  EXPECT_EQ(A::LastPainted(f.gif), nullptr);
  // ...and the next frame is drawn whole at the new size.
  f.NextFrame();
  f.gif.AdvanceAndPaint(f.canvas, bigger);
  EXPECT_EQ(A::LastPainted(f.gif), A::Stretched(f.gif));
  EXPECT_EQ(f.At(9, 2), kGreen);
}

TEST(GifPaint, ARectangleWithNoAreaPaintsNothing) {
  for (const TRect r : {TRect{2, 2, 2, 6}, TRect{2, 2, 6, 2}, TRect{6, 6, 2, 2}}) {
    Fixture f;
    const std::vector<std::uint32_t> before = f.surface.Pixels;
    f.gif.PaintInto(f.canvas, r);
    f.gif.AdvanceAndPaint(f.canvas, r);
    f.gif.Draw(f.canvas, r);
    EXPECT_EQ(f.surface.Pixels, before);
    EXPECT_EQ(A::CurrentIndex(f.gif), -1);
    EXPECT_EQ(A::SavedBackground(f.gif), nullptr);
  }
}

TEST(GifPaint, AnImageWithoutFramesPaintsNothing) {
  test::ManualClock clock;
  const Bytes bytes = GifBuilder().Screen(4, 4, kPal, 0).Trailer().Get();
  TBytesStream s(bytes);
  TAnimatedGif g(s);
  TSurface surface;
  surface.SetSize(8, 8);
  TCanvas canvas(&surface);
  for (TGifBackgroundMode mode : {gbmSimplePaint, gbmEraseBackground, gbmSaveBackgroundOnce}) {
    g.SetBackgroundMode(mode);
    g.SetEraseColor(0x00FFFFFF);
    g.PaintInto(canvas, TRect{0, 0, 4, 4});
    g.AdvanceAndPaint(canvas, TRect{0, 0, 4, 4});
  }
  EXPECT_EQ(surface.Pixels, std::vector<std::uint32_t>(64, 0u));
  EXPECT_EQ(A::LastPainted(g), nullptr);
}

TEST(GifPaint, SharedBitmapsAreReleasedWithTheImage) {
  // Run every mode through a few frames; the sanitizer builds check that
  // the shared bitmaps' reference counts end at zero.
  for (TGifBackgroundMode mode : {gbmSimplePaint, gbmEraseBackground, gbmSaveBackgroundOnce, gbmUpdateBackgroundContinuously}) {
    Fixture f;
    f.gif.SetBackgroundMode(mode);
    f.gif.SetEraseColor(0);
    for (int i = 0; i < 4; ++i) {
      f.gif.PaintInto(f.canvas, TRect{0, 0, 4 + i % 2, 4});
      f.NextFrame();
      f.gif.AdvanceAndPaint(f.canvas, TRect{0, 0, 4 + i % 2, 4});
      f.gif.AdvanceAndPaint(f.canvas, TRect{0, 0, 4 + i % 2, 4});
    }
    if (A::LastPainted(f.gif) && A::LastPainted(f.gif) != A::Stretched(f.gif)) {
      EXPECT_EQ(A::LastPainted(f.gif)->RefCount(), 1) << mode;
    }
  }
}

}  // namespace
}  // namespace ksv
