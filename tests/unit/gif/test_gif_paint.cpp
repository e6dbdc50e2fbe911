// Painting: the four background modes, the incremental scheme and its
// blend, background capture, size changes and empty rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/canvas.h"
#include "base/stream.h"
#include "gif_builder.h"
#include "gif_test_support.h"
#include "graphics/animated_gif.h"

namespace ksv {
namespace {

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
    clock.Drive(gif);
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
  f.NextFrame();
  f.gif.AdvanceAndPaint(f.canvas, r);
  EXPECT_EQ(f.At(2, 5), Word(ColorToMemPixel(0x00336699)));  // the new background comes back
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
  auto run = [](TGifBackgroundMode Mode, int& ScreenHolders) {
    Fixture f;
    f.gif.SetBackgroundMode(Mode);
    f.gif.SetEraseColor(clNone);
    const TRect r{2, 2, 6, 6};
    f.gif.PaintInto(f.canvas, r);
    f.NextFrame();
    f.gif.AdvanceAndPaint(f.canvas, r);
    f.gif.AdvanceAndPaint(f.canvas, r);
    ScreenHolders = f.gif.ComposedScreen()->RefCount();
    return std::make_pair(f.surface.Pixels, f.changes);
  };
  int holdersA = 0, holdersB = 0;
  const auto a = run(gbmEraseBackground, holdersA);
  const auto b = run(gbmSimplePaint, holdersB);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b.second, 2);
  // Simple paint lays frames over each other: the red stays.
  EXPECT_EQ(b.first[5 * 20 + 2], kRed);
  // Nor does it keep a copy of what it painted: at the natural size the
  // painted, the shown and the composed screen are one bitmap.
  EXPECT_EQ(holdersA, 3);
  EXPECT_EQ(holdersB, 3);
}

TEST(GifPaint, ScaledFramesBlendTheirEdgesOntoTheBackground) {
  Fixture f;
  const TRect r{1, 1, 12, 10};  // 4 x 4 scaled to 11 x 9
  const std::vector<std::uint32_t> under = f.surface.Pixels;
  // The two frames at the target size, composed and scaled on their own.
  TBytesStream stream(f.bytes);
  TAnimatedGif frames(stream);
  frames.ComposeNextFrame();
  TMemBitmapRef first(frames.ComposedScreen()->Resample(11, 9));
  frames.ComposeNextFrame();
  TMemBitmapRef second(frames.ComposedScreen()->Resample(11, 9));
  f.gif.PaintInto(f.canvas, r);
  const std::vector<std::uint32_t> before = f.surface.Pixels;
  f.NextFrame();
  f.gif.AdvanceAndPaint(f.canvas, r);
  int partly = 0;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x) {
      const TMemPixel sp = second->GetMemPixel(x, y), l = first->GetMemPixel(x, y);
      const TMemPixel b = Pixel(under[static_cast<std::size_t>((y + 1) * 20 + x + 1)]);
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
  // Where the animation now shows, the canvas under it becomes background.
  const std::uint32_t underGreen = f.surface.Row(2)[5];
  EXPECT_EQ(underGreen, kGreen);
  // The new drawing is the background from now on: covered by the next
  // frame, it comes back when the animation leaves that place again.
  f.NextFrame();
  f.gif.AdvanceAndPaint(f.canvas, r);
  EXPECT_EQ(f.At(2, 5), kRed);
  f.NextFrame();
  f.gif.AdvanceAndPaint(f.canvas, r);
  EXPECT_EQ(f.At(2, 5), 0xFF445566u);
}

TEST(GifPaint, ContinuousModeWithoutASavedBackgroundFallsBackForGood) {
  Fixture f;
  f.gif.SetBackgroundMode(gbmUpdateBackgroundContinuously);
  f.gif.AdvanceAndPaint(f.canvas, TRect{2, 2, 6, 6});
  EXPECT_EQ(f.gif.BackgroundMode(), gbmSaveBackgroundOnce);
}

TEST(GifPaint, ATargetSizeChangeCapturesTheBackgroundAgainAndPaintsTheNextFrameWhole) {
  Fixture f;
  f.gif.PaintInto(f.canvas, TRect{2, 2, 6, 6});
  const TRect bigger{2, 2, 10, 10};
  f.surface.Row(3)[8] = 0xFF010203u;  // (6, 1) in the new rectangle
  f.changes = 0;
  f.gif.AdvanceAndPaint(f.canvas, bigger);
  EXPECT_EQ(f.changes, 0);  // no frame is due yet
  // The background under the new rectangle was captured then: what is
  // drawn there afterwards is not taken for it.
  f.surface.Row(3)[8] = 0xFF0F0F0Fu;
  const std::vector<std::uint32_t> before = f.surface.Pixels;
  // The next frame is drawn whole at the new size: its transparent half
  // leaves the canvas as it was.
  f.NextFrame();
  f.gif.AdvanceAndPaint(f.canvas, bigger);
  EXPECT_EQ(f.At(9, 2), kGreen);
  EXPECT_EQ(f.At(8, 3), kGreen);
  EXPECT_EQ(f.At(9, 9), before[9 * 20 + 9]);
  EXPECT_EQ(f.At(2, 9), before[9 * 20 + 2]);
  // From then on the paints are incremental over the background captured.
  f.NextFrame();
  f.gif.AdvanceAndPaint(f.canvas, bigger);
  EXPECT_EQ(f.At(8, 3), 0xFF010203u);
  EXPECT_EQ(f.At(2, 9), kRed);
}

TEST(GifPaint, ARectangleWithNoAreaPaintsNothing) {
  for (const TRect r : {TRect{2, 2, 2, 6}, TRect{2, 2, 6, 2}, TRect{6, 6, 2, 2}}) {
    Fixture f;
    const std::vector<std::uint32_t> before = f.surface.Pixels;
    f.gif.PaintInto(f.canvas, r);
    f.gif.AdvanceAndPaint(f.canvas, r);
    f.gif.Draw(f.canvas, r);
    EXPECT_EQ(f.surface.Pixels, before);
    // Nor did the playback start: the first real paint, a frame's delay
    // later, shows frame 0 (red on the left), not frame 1 (green on top).
    f.NextFrame();
    f.gif.PaintInto(f.canvas, TRect{2, 2, 6, 6});
    EXPECT_EQ(f.At(2, 5), kRed);
    EXPECT_EQ(f.At(5, 2), before[2 * 20 + 5]);
  }
}

TEST(GifPaint, AnImageWithoutFramesPaintsNothing) {
  test::ManualClock clock;
  const Bytes bytes = GifBuilder().Screen(4, 4, kPal, 0).Trailer().Get();
  TBytesStream s(bytes);
  TAnimatedGif g(s);
  clock.Drive(g);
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
}

// The composed screens of the fixture's two frames, made on their own.
std::pair<TMemBitmapRef, TMemBitmapRef> ComposedFrames() {
  const Bytes bytes = TwoFrames();
  TBytesStream stream(bytes);
  TAnimatedGif frames(stream);
  frames.ComposeNextFrame();
  TMemBitmapRef first(frames.ComposedScreen()->Duplicate());
  frames.ComposeNextFrame();
  return {std::move(first), TMemBitmapRef(frames.ComposedScreen()->Duplicate())};
}

bool SamePixels(const TMemBitmap& A, const TMemBitmap& B) {
  return A.Width() == B.Width() && A.Height() == B.Height() &&
         std::equal(A.Data(), A.Data() + A.PixelCount(), B.Data());
}

TEST(GifPaint, AWholeFirstPaintIsFollowedByIncrementalOnes) {
  // At the natural size the first paint sends the composed screen itself;
  // the next paint must work on its own copy of what was painted, or it
  // would see the new frame there and put no background back.
  const auto [first, second] = ComposedFrames();
  for (TGifBackgroundMode mode : {gbmEraseBackground, gbmSaveBackgroundOnce}) {
    Fixture f;
    f.gif.SetBackgroundMode(mode);
    f.gif.SetEraseColor(0x00112233);
    const TRect r{2, 2, 6, 6};
    const std::uint32_t under = f.At(2, 5);
    f.gif.AdvanceAndPaint(f.canvas, r);
    EXPECT_EQ(f.At(2, 5), kRed) << mode;
    // Painted, shown and composed screen are one bitmap: no copy was made.
    EXPECT_EQ(f.gif.ComposedScreen()->RefCount(), 3) << mode;
    f.NextFrame();
    f.gif.AdvanceAndPaint(f.canvas, r);
    EXPECT_EQ(f.At(2, 5), mode == gbmEraseBackground ? Word(ColorToMemPixel(0x00112233)) : under) << mode;
    EXPECT_EQ(f.At(5, 2), kGreen) << mode;
    EXPECT_TRUE(SamePixels(*f.gif.ComposedScreen(), *second)) << mode;
  }
}

TEST(GifPaint, SharedBitmapsAreLeftUnchangedAndReleasedWithTheImage) {
  // Every mode through a few frames, at the natural size (where the screens
  // are shared) and one pixel wider. Painting never writes into the
  // composed screen; the sanitizer builds check that the shared bitmaps'
  // reference counts end at zero.
  const auto [first, second] = ComposedFrames();
  for (TGifBackgroundMode mode : {gbmSimplePaint, gbmEraseBackground, gbmSaveBackgroundOnce, gbmUpdateBackgroundContinuously}) {
    Fixture f;
    f.gif.SetBackgroundMode(mode);
    f.gif.SetEraseColor(0);
    for (int i = 0; i < 4; ++i) {
      f.gif.PaintInto(f.canvas, TRect{0, 0, 4 + i % 2, 4});
      f.NextFrame();
      f.gif.AdvanceAndPaint(f.canvas, TRect{0, 0, 4 + i % 2, 4});
      f.gif.AdvanceAndPaint(f.canvas, TRect{0, 0, 4 + i % 2, 4});
      EXPECT_TRUE(SamePixels(*f.gif.ComposedScreen(), i % 2 == 0 ? *second : *first)) << mode << " step " << i;
    }
  }
}

}  // namespace
}  // namespace ksv
