// Timing and composition: which frame is due, disposal methods, cycles,
// scaling of the composed screen and the shared bitmaps' reference counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/canvas.h"
#include "base/stream.h"
#include "gif_builder.h"
#include "gif_test_access.h"
#include "gif_test_support.h"
#include "graphics/animated_gif.h"

namespace ksv {
namespace {

using A = TAnimatedGifTestAccess;
using test::Bytes;
using test::GifBuilder;
using test::Palette;
using test::Rgb;

TMemPixel Px(const Rgb& C) { return TMemPixel{C.b, C.g, C.r, 255}; }
std::uint32_t Word(TMemPixel P) {
  return P.blue | (P.green << 8) | (P.red << 16) | (static_cast<std::uint32_t>(P.alpha) << 24);
}

// Clock, when given, drives the image.
std::unique_ptr<TAnimatedGif> Decode(const Bytes& B, test::ManualClock* Clock = nullptr) {
  auto g = std::make_unique<TAnimatedGif>();
  if (Clock) Clock->Drive(*g);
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

// The frame a strip shows (see Strip): each frame lays its own colour at
// x = index mod 4 of row 0 over what the cycle composed so far, so the
// highest colour index on the screen is the frame shown; -1 for none.
int FrameShown(const TMemBitmap& Screen) {
  const auto pal = Palette(16);
  int shown = -1;
  for (int x = 0; x < Screen.Width() && x < 4; ++x)
    for (int i = 0; i < 16; ++i)
      if (Screen.GetMemPixel(x, 0) == Px(pal[static_cast<std::size_t>(i)])) shown = std::max(shown, i);
  return shown;
}

// The frame due now, as the image shows it at its natural size.
int Shown(TAnimatedGif& G) {
  const TMemBitmap* screen = G.CurrentBitmap();
  return screen ? FrameShown(*screen) : -1;
}

// Whether the frame after Frame comes due Ms from now: a twentieth of a
// millisecond before, Frame still shows; as long after, the next one does.
// Moves the clock and the playback on.
testing::AssertionResult NextFrameDueIn(TAnimatedGif& G, test::ManualClock& Clock, int Frame, double Ms) {
  constexpr double kMargin = 0.05;
  Clock.Advance(Ms - kMargin);
  if (const int shown = Shown(G); shown != Frame)
    return testing::AssertionFailure() << "frame " << shown << " instead of " << Frame << " " << kMargin
                                       << " ms before the next one is due";
  Clock.Advance(2 * kMargin);
  const int next = (Frame + 1) % G.FrameCount();
  if (const int shown = Shown(G); shown != next)
    return testing::AssertionFailure() << "frame " << shown << " instead of " << next << " " << kMargin
                                       << " ms after it is due";
  return testing::AssertionSuccess();
}

// Each image reads its own clock: two players side by side, each moved by
// its own time, and one without a clock of its own on the monotonic one.
TEST(GifTiming, EachImageFollowsItsOwnClock) {
  test::ManualClock fast, slow;
  auto a = Decode(Strip(7, 1, 5), &fast);
  auto b = Decode(Strip(7, 1, 5), &slow);
  auto c = Decode(Strip(7, 1, 5));
  EXPECT_EQ(Shown(*a), 0);
  EXPECT_EQ(Shown(*b), 0);
  EXPECT_EQ(Shown(*c), 0);
  fast.Advance(120);
  EXPECT_EQ(Shown(*a), 2);
  EXPECT_EQ(Shown(*b), 0);
  EXPECT_EQ(Shown(*c), 0);  // far less than 50 ms of real time has passed
  slow.Advance(60);
  EXPECT_EQ(Shown(*b), 1);
  EXPECT_EQ(Shown(*a), 2);
  // An empty clock is the default again.
  a->SetClock({});
  fast.Advance(1000);
  EXPECT_EQ(Shown(*a), 2);
}

TEST(GifTiming, FirstCallComposesFrameZeroAndCountsNoTime) {
  test::ManualClock clock;
  // A new image: the time before its first call does not count.
  auto g = Decode(Strip(7, 1, 5), &clock);
  clock.Advance(1000);
  EXPECT_EQ(Shown(*g), 0);
  EXPECT_TRUE(NextFrameDueIn(*g, clock, 0, 50));
  // Nor, after another load, the time played or passed before it.
  clock.Advance(30);
  ASSERT_EQ(Shown(*g), 1);
  const Bytes again = Strip(7, 1, 5);
  TBytesStream s(again);
  g->LoadFromStream(s);
  clock.Advance(1000);
  EXPECT_EQ(Shown(*g), 0);
  EXPECT_TRUE(NextFrameDueIn(*g, clock, 0, 50));
}

TEST(GifTiming, FrameAdvanceByElapsedTime) {
  struct Case {
    int startFrame;
    double elapsed;
    int wantFrame;
    double nextDueIn;  // from then on
  } cases[] = {
      {0, 49, 0, 1},        // not yet
      {0, 50, 0, 0},        // equal does not advance
      {0, 50.5, 1, 49.5},   //
      {2, 120, 4, 30},      // two frames, 20 ms into the third
      {6, 60, 0, 40},       // after the last frame comes frame 0
  };
  for (const Case& c : cases) {
    test::ManualClock clock;
    auto g = Decode(Strip(7, 1, 5), &clock);
    g->CurrentBitmap();  // the clock counts from here
    for (int i = 0; i < c.startFrame; ++i) g->ComposeNextFrame();
    ASSERT_EQ(Shown(*g), c.startFrame);
    clock.Advance(c.elapsed);
    EXPECT_EQ(Shown(*g), c.wantFrame) << c.startFrame << " +" << c.elapsed;
    EXPECT_TRUE(NextFrameDueIn(*g, clock, c.wantFrame, c.nextDueIn)) << c.startFrame << " +" << c.elapsed;
  }
}

TEST(GifTiming, AStallIsCaughtUpOneCycleAtATime) {
  // 1000 ms pass at once over 7 frames of 50 ms: each call moves one cycle
  // (350 ms) and one frame on; the last call leaves no time over.
  struct Case {
    int startFrame;
    std::vector<int> framesByCall;
  } cases[] = {
      {0, {1, 2, 1}},  // 650, then 300 ms left; 300 ms are six frames
      {3, {4, 5, 4}},
  };
  for (const Case& c : cases) {
    test::ManualClock clock;
    auto g = Decode(Strip(7, 1, 5), &clock);
    g->CurrentBitmap();
    for (int i = 0; i < c.startFrame; ++i) g->ComposeNextFrame();
    clock.Advance(1000);
    for (std::size_t call = 0; call < c.framesByCall.size(); ++call)
      EXPECT_EQ(Shown(*g), c.framesByCall[call]) << "from frame " << c.startFrame << ", call " << call;
    EXPECT_TRUE(NextFrameDueIn(*g, clock, c.framesByCall.back(), 50)) << "from frame " << c.startFrame;
  }
}

TEST(GifTiming, ClockSetBackHoldsTheFrameUntilMadeUp) {
  test::ManualClock clock;
  auto g = Decode(Strip(3, 1, 5), &clock);
  g->CurrentBitmap();
  clock.Advance(-200);
  EXPECT_EQ(Shown(*g), 0);
  EXPECT_TRUE(NextFrameDueIn(*g, clock, 0, 250));
}

TEST(GifTiming, PausedTimeIsNeverMadeUp) {
  test::ManualClock clock;
  auto g = Decode(Strip(3, 1, 5), &clock);
  g->CurrentBitmap();
  g->Pause();
  clock.Advance(500);
  EXPECT_EQ(Shown(*g), 0);
  g->Unpause();
  clock.Advance(30);
  EXPECT_EQ(Shown(*g), 0);
  EXPECT_TRUE(NextFrameDueIn(*g, clock, 0, 20));
}

TEST(GifTiming, SingleFrameIsComposedAndPaintedOnceAndNeverAgain) {
  test::ManualClock clock;
  auto g = Decode(Strip(1, 2, 5), &clock);
  g->SetBackgroundMode(gbmSimplePaint);
  TSurface surface;
  surface.SetSize(4, 4);
  std::fill(surface.Pixels.begin(), surface.Pixels.end(), 0xFF000000u);
  TCanvas canvas(&surface);
  int changes = 0;
  canvas.OnChanging = [&] { ++changes; };
  const TRect r{0, 0, 4, 4};
  g->AdvanceAndPaint(canvas, r);
  EXPECT_EQ(changes, 1);  // the first composition is painted
  EXPECT_EQ(surface.At(0, 0), Word(Px(Palette(16)[0])));
  const TMemPixel mark{1, 2, 3, 255};
  g->CurrentBitmap()->SetMemPixel(3, 3, mark);  // would vanish on a recomposition
  for (int i = 0; i < 5; ++i) {
    clock.Advance(400);
    g->AdvanceAndPaint(canvas, r);
  }
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(g->ComposedScreen()->GetMemPixel(3, 3), mark);
  EXPECT_EQ(Shown(*g), 0);
}

TEST(GifTiming, ZeroDelaysDoNotLoopForever) {
  test::ManualClock clock;
  const auto pal = Palette(2);
  auto g = Decode(GifBuilder().Screen(1, 1, pal).Gce(1, 0).Image(0, 0, 1, 1, {0}, 2)
                      .Image(0, 0, 1, 1, {1}, 2).Trailer().Get(),
                  &clock);
  // A delay of 0 before any other keeps the default of 100 ms.
  EXPECT_EQ(g->Frames()[0].DelayMs, 100);
  EXPECT_EQ(g->CurrentBitmap()->GetMemPixel(0, 0), Px(pal[0]));
  clock.Advance(1e6);
  EXPECT_EQ(g->CurrentBitmap()->GetMemPixel(0, 0), Px(pal[1]));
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
  auto g = Decode(GifBuilder().Screen(3, 2, pal, 2).Trailer().Get(), &clock);
  EXPECT_EQ(g->CurrentBitmap(), nullptr);
  ASSERT_NE(g->ComposedScreen(), nullptr);
  EXPECT_EQ(g->ComposedScreen()->GetMemPixel(2, 1), Px(pal[2]));
}

// A surface of opaque pixels, all different, to paint on.
TSurface Background(std::int32_t W, std::int32_t H) {
  TSurface s;
  s.SetSize(W, H);
  for (std::size_t i = 0; i < s.Pixels.size(); ++i) s.Pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010203u);
  return s;
}

// What painting Screen scaled into Rect over Under gives.
std::vector<std::uint32_t> ScaledOver(const TSurface& Under, const TMemBitmap& Screen, const TRect& Rect) {
  TSurface s = Under;
  TCanvas c(&s);
  TMemBitmapRef scaled(Screen.Resample(Rect.Width(), Rect.Height()));
  scaled->DrawAt(c, Rect.Left, Rect.Top);
  return s.Pixels;
}

TEST(GifScaling, NaturalSizeSharesTheComposedScreen) {
  test::ManualClock clock;
  auto g = Decode(Strip(3, 1, 5), &clock);
  TMemBitmap* shown = g->CurrentBitmap();
  EXPECT_EQ(shown, g->ComposedScreen());
  EXPECT_EQ(shown->RefCount(), 2);
  // At another size the screen is painted scaled, from a copy: the composed
  // screen has one holder again.
  const TSurface under = Background(10, 8);
  TSurface surface = under;
  TCanvas canvas(&surface);
  const TRect r{1, 1, 9, 7};
  g->PaintInto(canvas, r);
  EXPECT_EQ(g->ComposedScreen()->RefCount(), 1);
  EXPECT_EQ(surface.Pixels, ScaledOver(under, *g->ComposedScreen(), r));
}

TEST(GifScaling, UnchangedScreenKeepsItsScaledCopyAndAChangeRescales) {
  test::ManualClock clock;
  auto g = Decode(Strip(3, 1, 5), &clock);
  const TSurface under = Background(9, 10);
  TSurface surface = under;
  TCanvas canvas(&surface);
  const TRect r{1, 1, 8, 8};
  g->PaintInto(canvas, r);
  // Held here, so that a bitmap scaled again cannot take its address.
  TMemBitmapRef first(A::Stretched(*g)->AddReference());
  clock.Advance(20);
  surface = under;
  g->PaintInto(canvas, r);
  EXPECT_EQ(A::Stretched(*g), first.get());  // kept, not scaled again
  EXPECT_EQ(first->RefCount(), 2);           // by the image and here only
  EXPECT_EQ(surface.Pixels, ScaledOver(under, *g->ComposedScreen(), r));
  clock.Advance(40);  // frame 1 is due
  surface = under;
  g->PaintInto(canvas, r);
  EXPECT_EQ(FrameShown(*g->ComposedScreen()), 1);
  EXPECT_EQ(surface.Pixels, ScaledOver(under, *g->ComposedScreen(), r));
  const TRect other{2, 0, 7, 9};  // another size
  surface = under;
  g->PaintInto(canvas, other);
  EXPECT_EQ(surface.Pixels, ScaledOver(under, *g->ComposedScreen(), other));
}

TEST(GifLoad, ASecondLoadReplacesTheFramesAndStartsAgainAtFrameZero) {
  test::ManualClock clock;
  auto g = Decode(Strip(3, 1, 5), &clock);
  g->CurrentBitmap();
  clock.Advance(60);
  EXPECT_EQ(Shown(*g), 1);
  const Bytes second = Strip(5, 2, 7);
  TBytesStream s(second);
  g->LoadFromStream(s);
  EXPECT_EQ(g->FrameCount(), 5);
  EXPECT_EQ(g->ComposedScreen(), nullptr);
  EXPECT_EQ(g->Frames()[0].DelayMs, 70);
  clock.Advance(60);  // before the first call after the load: does not count
  EXPECT_EQ(Shown(*g), 0);
  EXPECT_TRUE(NextFrameDueIn(*g, clock, 0, 70));
}

}  // namespace
}  // namespace ksv
