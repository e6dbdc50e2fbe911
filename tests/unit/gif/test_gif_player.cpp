// Timing and composition: which frame is due, disposal methods, cycles,
// scaling of the composed screen and the shared bitmaps' reference counts.
#include <gtest/gtest.h>

#include "base/stream.h"
#include "gif_builder.h"
#include "gif_test_access.h"
#include "graphics/animated_gif.h"

namespace ksv {
namespace {

using A = TAnimatedGifTestAccess;
using test::Bytes;
using test::GifBuilder;
using test::Palette;
using test::Rgb;

TMemPixel Px(const Rgb& C) { return TMemPixel{C.b, C.g, C.r, 255}; }

std::unique_ptr<TAnimatedGif> Decode(const Bytes& B) {
  auto g = std::make_unique<TAnimatedGif>();
  TBytesStream s(B);
  g->LoadFromStream(s);
  return g;
}

Bytes SplashBytes() { return test::ReadFileBytes(KSV_SOURCE_DIR "/resources/splash.gif"); }

// n frames of 4 x 4, frame i a 1-pixel image at (i mod 4, 0) in colour i,
// all with the given disposal and delay.
Bytes Strip(int N, int Disposal, std::uint16_t DelayCs) {
  GifBuilder b;
  b.Screen(4, 4, Palette(16));
  for (int i = 0; i < N; ++i)
    b.Gce(Disposal, DelayCs).Image(static_cast<std::uint16_t>(i % 4), 0, 1, 1, {static_cast<std::uint16_t>(i)}, 4);
  return b.Trailer().Get();
}

TEST(GifSplash, TheSplashAnimationHasItsStatedForm) {
  const Bytes bytes = SplashBytes();
  ASSERT_FALSE(bytes.empty()) << "resources/splash.gif is missing";
  auto g = Decode(bytes);
  EXPECT_EQ(g->GetWidth(), 550);
  EXPECT_EQ(g->GetHeight(), 550);
  ASSERT_EQ(g->FrameCount(), 7);
  for (const TGifSubImage& f : g->Frames()) {
    EXPECT_EQ(f.FrameBitmap->Width(), 550);
    EXPECT_EQ(f.FrameBitmap->Height(), 550);
    EXPECT_EQ(f.Offset, (TPoint{0, 0}));
    EXPECT_EQ(f.DelayMs, 50);
    EXPECT_EQ(f.Disposal, 2);
  }
}

TEST(GifGraphic, NewImageAndTheIgnoredRequests) {
  TAnimatedGif g;
  EXPECT_TRUE(g.GetEmpty());
  EXPECT_EQ(g.GetWidth(), 0);
  EXPECT_EQ(g.GetHeight(), 0);
  EXPECT_TRUE(g.GetTransparent());
  EXPECT_EQ(g.BackgroundMode(), gbmSaveBackgroundOnce);
  EXPECT_EQ(TAnimatedGif::GetFileExtensions(), "gif");
  g.SetWidth(100);
  g.SetHeight(100);
  EXPECT_EQ(g.GetWidth(), 0);
  auto h = Decode(Strip(2, 1, 5));
  h->SetWidth(100);
  h->SetTransparent(false);
  EXPECT_EQ(h->GetWidth(), 4);
  EXPECT_TRUE(h->GetTransparent());
  TMemoryStream out;
  h->SaveToStream(out);
  EXPECT_EQ(out.Size(), 0);
}

TEST(GifTiming, FirstCallComposesFrameZeroAndCountsNoTime) {
  test::ManualClock clock;
  auto g = Decode(Strip(7, 1, 5));
  A::ElapsedMs(*g) = 999;
  A::PrepareFrame(*g, 4, 4);
  EXPECT_EQ(A::CurrentIndex(*g), 0);
  EXPECT_EQ(A::ElapsedMs(*g), 0);
  EXPECT_EQ(A::Composed(*g)->GetMemPixel(0, 0), Px(Palette(16)[0]));
}

TEST(GifTiming, FrameAdvanceByElapsedTime) {
  struct Case {
    int startFrame;
    double elapsed;
    int wantFrame;
    double wantLeft;
  } cases[] = {
      {0, 49, 0, 49},     // not yet
      {0, 50, 0, 50},     // equal does not advance
      {0, 50.5, 1, 0.5},  //
      {2, 120, 4, 20},    // two frames, 20 ms left
      {3, 1000, 4, 650},  // a stall: one cycle per call, the next frame only
      {6, 60, 0, 10},     // after the last frame comes frame 0
  };
  for (const Case& c : cases) {
    test::ManualClock clock;
    auto g = Decode(Strip(7, 1, 5));
    A::PrepareFrame(*g, 4, 4);
    while (A::CurrentIndex(*g) != c.startFrame) g->ComposeNextFrame();
    A::ElapsedMs(*g) = 0;
    A::PrepareFrame(*g, 4, 4);  // sets the clock's reference
    clock.Advance(c.elapsed);
    A::PrepareFrame(*g, 4, 4);
    EXPECT_EQ(A::CurrentIndex(*g), c.wantFrame) << c.startFrame << " +" << c.elapsed;
    EXPECT_NEAR(A::ElapsedMs(*g), c.wantLeft, 1e-3) << c.startFrame << " +" << c.elapsed;
  }
}

TEST(GifTiming, AStallIsCaughtUpOneCycleAtATime) {
  test::ManualClock clock;
  auto g = Decode(Strip(7, 1, 5));
  A::PrepareFrame(*g, 4, 4);
  clock.Advance(1000);
  A::PrepareFrame(*g, 4, 4);
  EXPECT_EQ(A::CurrentIndex(*g), 1);
  EXPECT_NEAR(A::ElapsedMs(*g), 650, 1e-3);
  A::PrepareFrame(*g, 4, 4);
  EXPECT_EQ(A::CurrentIndex(*g), 2);
  EXPECT_NEAR(A::ElapsedMs(*g), 300, 1e-3);
  A::PrepareFrame(*g, 4, 4);  // 300 ms: six frames
  EXPECT_EQ(A::CurrentIndex(*g), 1);
  EXPECT_NEAR(A::ElapsedMs(*g), 0, 1e-3);
}

TEST(GifTiming, ClockSetBackHoldsTheFrameUntilMadeUp) {
  test::ManualClock clock;
  auto g = Decode(Strip(3, 1, 5));
  A::PrepareFrame(*g, 4, 4);
  clock.Advance(-200);
  A::PrepareFrame(*g, 4, 4);
  EXPECT_EQ(A::CurrentIndex(*g), 0);
  EXPECT_NEAR(A::ElapsedMs(*g), -200, 1e-3);
  clock.Advance(240);
  A::PrepareFrame(*g, 4, 4);
  EXPECT_EQ(A::CurrentIndex(*g), 0);
  clock.Advance(20);
  A::PrepareFrame(*g, 4, 4);
  EXPECT_EQ(A::CurrentIndex(*g), 1);
}

TEST(GifTiming, PausedTimeIsNeverMadeUp) {
  test::ManualClock clock;
  auto g = Decode(Strip(3, 1, 5));
  A::PrepareFrame(*g, 4, 4);
  g->Pause();
  clock.Advance(500);
  A::PrepareFrame(*g, 4, 4);
  EXPECT_EQ(A::CurrentIndex(*g), 0);
  g->Unpause();
  clock.Advance(30);
  A::PrepareFrame(*g, 4, 4);
  EXPECT_EQ(A::CurrentIndex(*g), 0);
  EXPECT_NEAR(A::ElapsedMs(*g), 30, 1e-3);
}

TEST(GifTiming, SingleFrameIsComposedOnceAndNeverAgain) {
  test::ManualClock clock;
  auto g = Decode(Strip(1, 2, 5));
  A::PrepareFrame(*g, 4, 4);
  EXPECT_TRUE(A::ScreenChanged(*g));
  A::Composed(*g)->SetMemPixel(3, 3, TMemPixel{1, 2, 3, 255});  // would vanish on a recomposition
  for (int i = 0; i < 5; ++i) {
    clock.Advance(400);
    A::PrepareFrame(*g, 4, 4);
  }
  EXPECT_EQ(A::CurrentIndex(*g), 0);
  EXPECT_EQ(A::Composed(*g)->GetMemPixel(3, 3), (TMemPixel{1, 2, 3, 255}));
}

TEST(GifTiming, ZeroDelaysDoNotLoopForever) {
  test::ManualClock clock;
  auto g = Decode(GifBuilder().Screen(1, 1, Palette(2)).Gce(1, 0).Image(0, 0, 1, 1, {0}, 2)
                      .Image(0, 0, 1, 1, {1}, 2).Trailer().Get());
  // A delay of 0 before any other keeps the default of 100 ms.
  EXPECT_EQ(g->Frames()[0].DelayMs, 100);
  A::PrepareFrame(*g, 1, 1);
  clock.Advance(1e6);
  A::PrepareFrame(*g, 1, 1);
  EXPECT_EQ(A::CurrentIndex(*g), 1);
}

// The screen after each step of a 3-frame cycle, by disposal method: each
// frame is a 1-pixel image at x = frame index.
TEST(GifComposition, DisposalMethods) {
  const auto pal = Palette(16);
  const TMemPixel c0 = Px(pal[0]), c1 = Px(pal[1]), c2 = Px(pal[2]), T = MemPixelTransparent;
  struct Case {
    int disposal;
    std::vector<std::vector<TMemPixel>> rows;  // row 0 after frames 0, 1, 2, 0 again
  } cases[] = {
      {0, {{c0, T, T, T}, {c0, c1, T, T}, {c0, c1, c2, T}, {c0, T, T, T}}},
      {1, {{c0, T, T, T}, {c0, c1, T, T}, {c0, c1, c2, T}, {c0, T, T, T}}},
      {4, {{c0, T, T, T}, {c0, c1, T, T}, {c0, c1, c2, T}, {c0, T, T, T}}},
      {7, {{c0, T, T, T}, {c0, c1, T, T}, {c0, c1, c2, T}, {c0, T, T, T}}},
      {2, {{c0, T, T, T}, {T, c1, T, T}, {T, T, c2, T}, {c0, T, T, T}}},
      {3, {{c0, T, T, T}, {T, c1, T, T}, {T, T, c2, T}, {c0, T, T, T}}},
  };
  for (const Case& c : cases) {
    auto g = Decode(Strip(3, c.disposal, 5));
    for (std::size_t step = 0; step < 4; ++step) {
      g->ComposeNextFrame();
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(g->ComposedScreen()->GetMemPixel(x, 0), c.rows[step][static_cast<std::size_t>(x)])
            << "disposal " << c.disposal << " step " << step << " x " << x;
    }
  }
}

TEST(GifComposition, RestorePreviousGivesTheScreenAsItWasBeforeTheFrame) {
  const auto pal = Palette(16);
  // Frame 0 keeps; frame 1 (disposal 3) covers it; frame 2 shows frame 0 again.
  auto g = Decode(GifBuilder()
                      .Screen(2, 1, pal)
                      .Gce(1, 5).Image(0, 0, 2, 1, {1, 2}, 4)
                      .Gce(3, 5).Image(0, 0, 2, 1, {5, 6}, 4)
                      .Gce(1, 5, 0).Image(1, 0, 1, 1, {0}, 4)  // all transparent
                      .Trailer()
                      .Get());
  g->ComposeNextFrame();
  g->ComposeNextFrame();
  EXPECT_EQ(g->ComposedScreen()->GetMemPixel(0, 0), Px(pal[5]));
  g->ComposeNextFrame();
  EXPECT_EQ(g->ComposedScreen()->GetMemPixel(0, 0), Px(pal[1]));
  EXPECT_EQ(g->ComposedScreen()->GetMemPixel(1, 0), Px(pal[2]));
}

TEST(GifComposition, FramesAreClippedAndOnlyOpaquePixelsAreCopied) {
  const auto pal = Palette(16);
  auto g = Decode(GifBuilder()
                      .Screen(3, 2, pal)
                      .Gce(1, 5).Image(0, 0, 3, 2, {1, 1, 1, 1, 1, 1}, 4)
                      .Gce(1, 5, 4).Image(1, 1, 4, 4, std::vector<std::uint16_t>(16, 4), 4)  // transparent
                      .Gce(1, 5).Image(2, 1, 2, 2, {7, 8, 9, 10}, 4)                          // clipped
                      .Trailer()
                      .Get());
  g->ComposeNextFrame();
  g->ComposeNextFrame();
  EXPECT_EQ(g->ComposedScreen()->GetMemPixel(1, 1), Px(pal[1]));
  g->ComposeNextFrame();
  EXPECT_EQ(g->ComposedScreen()->GetMemPixel(2, 1), Px(pal[7]));
  EXPECT_EQ(g->ComposedScreen()->GetMemPixel(1, 1), Px(pal[1]));
}

TEST(GifComposition, PartlyTransparentFramePixelsAreNotCopied) {
  // Frames from a stream hold only opaque and transparent pixels; one
  // changed by hand must still be laid down by the opaque-only rule, over a
  // kept screen and over a cleared one, in whole runs and in a run's tail.
  const auto pal = Palette(16);
  for (int disposal : {1, 2}) {
    auto g = Decode(GifBuilder().Screen(9, 1, pal)
                        .Gce(disposal, 5).Image(0, 0, 9, 1, std::vector<std::uint16_t>(9, 1), 4)
                        .Gce(disposal, 5).Image(0, 0, 9, 1, std::vector<std::uint16_t>(9, 2), 4)
                        .Trailer().Get());
    TMemBitmap& second = *g->Frames()[1].FrameBitmap;
    for (int x : {2, 8}) second.SetMemPixel(x, 0, TMemPixel{10, 20, 30, 254});
    second.SetMemPixel(5, 0, MemPixelTransparent);
    g->ComposeNextFrame();
    g->ComposeNextFrame();
    const TMemPixel kept = disposal == 1 ? Px(pal[1]) : MemPixelTransparent;
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(g->ComposedScreen()->GetMemPixel(x, 0), (x == 2 || x == 5 || x == 8) ? kept : Px(pal[2]))
          << "disposal " << disposal << " x " << x;
  }
}

TEST(GifComposition, NoFramesGivesTheBackgroundAndNoBitmap) {
  test::ManualClock clock;
  const auto pal = Palette(4);
  auto g = Decode(GifBuilder().Screen(3, 2, pal, 2).Trailer().Get());
  EXPECT_EQ(g->CurrentBitmap(), nullptr);
  ASSERT_NE(g->ComposedScreen(), nullptr);
  EXPECT_EQ(g->ComposedScreen()->GetMemPixel(2, 1), Px(pal[2]));
}

TEST(GifScaling, NaturalSizeSharesTheComposedScreen) {
  test::ManualClock clock;
  auto g = Decode(Strip(3, 1, 5));
  TMemBitmap* shown = g->CurrentBitmap();
  EXPECT_EQ(shown, A::Composed(*g));
  EXPECT_EQ(shown->RefCount(), 2);
  A::PrepareFrame(*g, 8, 6);
  ASSERT_NE(A::Stretched(*g), A::Composed(*g));
  EXPECT_EQ(A::Composed(*g)->RefCount(), 1);
  EXPECT_EQ(A::Stretched(*g)->Width(), 8);
  EXPECT_EQ(A::Stretched(*g)->Height(), 6);
}

TEST(GifScaling, UnchangedScreenKeepsItsScaledCopyAndAChangeRescales) {
  test::ManualClock clock;
  auto g = Decode(Strip(3, 1, 5));
  A::PrepareFrame(*g, 7, 7);
  TMemBitmap* first = A::Stretched(*g);
  TMemBitmapRef expected(A::Composed(*g)->Resample(7, 7));
  clock.Advance(20);
  A::PrepareFrame(*g, 7, 7);
  EXPECT_EQ(A::Stretched(*g), first);
  EXPECT_EQ(first->RefCount(), 1);
  for (int i = 0; i < 49; ++i) EXPECT_EQ(first->Data()[i], expected->Data()[i]);
  clock.Advance(40);  // frame 1 is due
  A::PrepareFrame(*g, 7, 7);
  TMemBitmapRef now(A::Composed(*g)->Resample(7, 7));
  bool same = true;
  for (int i = 0; i < 49; ++i) same = same && A::Stretched(*g)->Data()[i] == now->Data()[i];
  EXPECT_TRUE(same);
  A::PrepareFrame(*g, 5, 9);  // another size
  EXPECT_EQ(A::Stretched(*g)->Width(), 5);
}

TEST(GifLoad, ASecondLoadReplacesTheFramesAndStartsAgainAtFrameZero) {
  test::ManualClock clock;
  auto g = Decode(Strip(3, 1, 5));
  g->CurrentBitmap();
  clock.Advance(60);
  g->CurrentBitmap();
  EXPECT_EQ(A::CurrentIndex(*g), 1);
  const Bytes second = Strip(5, 2, 7);
  TBytesStream s(second);
  g->LoadFromStream(s);
  EXPECT_EQ(g->FrameCount(), 5);
  EXPECT_EQ(A::CurrentIndex(*g), -1);
  EXPECT_EQ(A::Composed(*g), nullptr);
  g->CurrentBitmap();
  EXPECT_EQ(A::CurrentIndex(*g), 0);
  EXPECT_EQ(g->Frames()[0].DelayMs, 70);
}

}  // namespace
}  // namespace ksv
