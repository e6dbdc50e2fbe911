/*
 * Checks how one bitmap is painted onto another and how bitmaps are resized, whole or fed row by
 * row. Small cases carry hand-worked numbers; larger ones build a seeded picture, resize it and
 * compare the result pixel by pixel with slow reference code that repeats the arithmetic step by
 * step, float narrowing included. The choice of resampling kernel is state shared by the whole
 * process, so tests that change it do so through a scope object that puts the old one back. The
 * references cannot enlarge a side of one pixel, so those sources are checked against fixed values
 * instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "graphics/resample_kernel.h"
#include "membitmap_test_access.h"

namespace ksv {
namespace {

// Written from the definitions further down; Resample must match them bit
// for bit.
TMemBitmapRef ReferenceDown(const TMemBitmap& S, std::int32_t NW, std::int32_t NH);
// Both sides of S must be at least 2 pixels, because the segment table divides by the side minus
// one. Callers skip smaller sources before they get here.
TMemBitmapRef ReferenceUp(const TMemBitmap& S, std::int32_t NW, std::int32_t NH);

// Resample to a size that only shrinks (only grows): no side grows (shrinks)
// and the size changes, so the result is the area average (the cosine
// interpolation) alone, without the other step or the plain copy.
TMemBitmapRef Shrunk(const TMemBitmap& B, std::int32_t W, std::int32_t H) {
  // EXPECT rather than ASSERT, since an ASSERT cannot return from a function that yields a value.
  // A wrong size is reported and the resampling still runs.
  EXPECT_TRUE(W <= B.Width() && H <= B.Height() && (W != B.Width() || H != B.Height()))
      << B.Width() << "x" << B.Height() << " -> " << W << "x" << H << " is not a reduction";
  return TMemBitmapRef(B.Resample(W, H));
}

TMemBitmapRef Grown(const TMemBitmap& B, std::int32_t W, std::int32_t H) {
  EXPECT_TRUE(W >= B.Width() && H >= B.Height() && (W != B.Width() || H != B.Height()))
      << B.Width() << "x" << B.Height() << " -> " << W << "x" << H << " is not an enlargement";
  return TMemBitmapRef(B.Resample(W, H));
}

// The standard fixes the output of mt19937, so a seed gives the same picture on every platform and
// a failing case can be repeated from its seed.
TMemBitmapRef RandomBitmap(std::int32_t W, std::int32_t H, std::uint32_t Seed) {
  TMemBitmapRef b(new TMemBitmap(W, H));
  std::mt19937 rng(Seed);
  for (std::int32_t i = 0; i < b->PixelCount(); ++i) {
    const std::uint32_t v = rng();
    TMemPixel p{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 24)};
    // Plenty of fully transparent and opaque pixels, the cases with rules.
    const std::uint32_t kind = (v >> 5) % 4;
    // Only alpha is cleared and the random colour stays behind it, so a resampling that lets
    // hidden colour through will differ from the reference. About a quarter of the pixels come out
    // clear and at least another quarter opaque.
    if (kind == 0) p.alpha = 0;
    if (kind == 1) p.alpha = 255;
    b->Data()[i] = p;
  }
  return b;
}

// Rows repeats the same line. The enlarging tests ask for two equal rows, so the vertical step has
// a pair to work between while the expected numbers depend on the horizontal step alone.
TMemBitmapRef RowOf(std::initializer_list<TMemPixel> Pixels, std::int32_t Rows = 1) {
  TMemBitmapRef b(new TMemBitmap(static_cast<std::int32_t>(Pixels.size()), Rows));
  for (std::int32_t y = 0; y < Rows; ++y) std::copy(Pixels.begin(), Pixels.end(), b->Scanline(y));
  return b;
}

// The sizes are compared first so that the loops never read outside B. A failed ASSERT leaves only
// this helper, at the first differing pixel; the calling test carries on with its next case.
void ExpectSamePixels(const TMemBitmap& A, const TMemBitmap& B) {
  ASSERT_EQ(A.Width(), B.Width());
  ASSERT_EQ(A.Height(), B.Height());
  for (std::int32_t y = 0; y < A.Height(); ++y) {
    for (std::int32_t x = 0; x < A.Width(); ++x) {
      const TMemPixel a = A.GetMemPixel(x, y), b = B.GetMemPixel(x, y);
      ASSERT_EQ(a, b) << "at (" << x << ", " << y << "): " << int(a.blue) << "," << int(a.green) << ","
                      << int(a.red) << "," << int(a.alpha) << " vs " << int(b.blue) << "," << int(b.green)
                      << "," << int(b.red) << "," << int(b.alpha);
    }
  }
}

// Widened to int so that a failing comparison prints numbers instead of characters.
std::vector<int> Reds(const TMemBitmap& B, std::int32_t Y = 0) {
  std::vector<int> r;
  for (std::int32_t x = 0; x < B.Width(); ++x) r.push_back(B.GetMemPixel(x, Y).red);
  return r;
}

std::vector<int> Alphas(const TMemBitmap& B, std::int32_t Y = 0) {
  std::vector<int> r;
  for (std::int32_t x = 0; x < B.Width(); ++x) r.push_back(B.GetMemPixel(x, Y).alpha);
  return r;
}

// ---------------------------------------------------------------- PutImage

TEST(PutImage, ClipsAtNegativePositions) {
  TMemBitmap dst(5, 5);
  dst.Fill(MemPixelTransparent);
  TMemBitmap src(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) src.SetMemPixel(x, y, Px(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9, 255));
  dst.PutImage(-1, -1, src, pimCopy);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      // At (-1, -1) the first row and column of the source fall outside, so source pixel (1, 1)
      // lands on (0, 0) and only a 2x2 corner of the 3x3 source is painted.
      const TMemPixel expected = x <= 1 && y <= 1 ? src.GetMemPixel(x + 1, y + 1) : MemPixelTransparent;
      EXPECT_EQ(dst.GetMemPixel(x, y), expected) << x << "," << y;
    }
  }
}

TEST(PutImage, SourcesOutsideOrEmptyChangeNothing) {
  // The last two positions sit at the ends of the 32-bit range: 2147483647 plus a source width of
  // 3 does not fit in 32 bits, so clipping that adds the two in that type would go wrong. The
  // others just miss the target on one side or have an empty source.
  struct Case {
    std::int32_t X, Y, SW, SH;
  } cases[] = {
      {5, 0, 3, 3}, {-3, 0, 3, 3}, {0, -2, 3, 2}, {0, 0, 0, 0}, {0, 5, 2, 2},
      {2147483647, 0, 3, 3}, {-2147483647 - 1, -2147483647 - 1, 3, 3},
  };
  for (const auto& c : cases) {
    TMemBitmap dst(5, 5);
    dst.Fill(Red(3));
    TMemBitmap src(c.SW, c.SH);
    src.Fill(Red(200));
    for (auto mode : {pimCopy, pimCopyOpaque, pimBlend}) {
      dst.PutImage(c.X, c.Y, src, mode);
      for (int i = 0; i < dst.PixelCount(); ++i) ASSERT_EQ(dst.Data()[i], Red(3)) << c.X << "," << c.Y;
    }
  }
  // The reverse case: a target without pixels must accept a real source and simply paint nothing.
  TMemBitmap empty(0, 0);
  TMemBitmap src(2, 2);
  src.Fill(Red(1));
  EXPECT_NO_THROW(empty.PutImage(0, 0, src, pimBlend));
}

TEST(PutImage, CopyTakesAllFourBytesAndClipsAtTheFarEdges) {
  TMemBitmap dst(4, 3);
  dst.Fill(Red(1));
  TMemBitmap src(3, 3);
  src.Fill(Px(5, 6, 7, 0));
  // Only columns 2 to 3 and rows 1 to 2 of the 4x3 target are covered; the third source column and
  // row are cut off. The source has alpha 0, which shows that a plain copy does not look at alpha.
  dst.PutImage(2, 1, src, pimCopy);
  EXPECT_EQ(dst.GetMemPixel(1, 1), Red(1));
  EXPECT_EQ(dst.GetMemPixel(2, 1), Px(5, 6, 7, 0));
  EXPECT_EQ(dst.GetMemPixel(3, 2), Px(5, 6, 7, 0));
  EXPECT_EQ(dst.GetMemPixel(3, 0), Red(1));
}

TEST(PutImage, CopyOpaqueTakesOnlyFullyOpaquePixels) {
  TMemBitmap dst(3, 1);
  dst.Fill(Px(1, 2, 3, 4));
  // Alpha 254 is included because the test is for exactly 255: a nearly opaque pixel is dropped
  // whole, not blended.
  auto src = RowOf({Px(10, 20, 30, 254), Px(10, 20, 30, 255), Px(10, 20, 30, 0)});
  dst.PutImage(0, 0, *src, pimCopyOpaque);
  EXPECT_EQ(dst.GetMemPixel(0, 0), Px(1, 2, 3, 4));
  EXPECT_EQ(dst.GetMemPixel(1, 0), Px(10, 20, 30, 255));
  EXPECT_EQ(dst.GetMemPixel(2, 0), Px(1, 2, 3, 4));
}

// In the fourth case the target keeps 100 * 155 / 255 = 60.8 of its alpha, so the result has alpha
// 160.8, rounded to 161. Its colour is (200 * 100 + 100 * 60.8) / 160.8 = 162.2, rounded to 162.
// Over a clear target, as in the second case, the source colour comes through undimmed.
TEST(PutImage, BlendWorkedExamples) {
  struct Case {
    TMemPixel Src, Dst, Expected;
  } cases[] = {
      {Px(255, 255, 255, 128), Px(0, 0, 0, 255), Px(128, 128, 128, 255)},
      {Px(200, 100, 50, 128), Px(0, 0, 0, 0), Px(200, 100, 50, 128)},
      {Px(0, 0, 0, 1), Px(255, 255, 255, 255), Px(254, 254, 254, 255)},
      {Px(200, 200, 200, 100), Px(100, 100, 100, 100), Px(162, 162, 162, 161)},
      // alpha 0 leaves any destination alone; alpha 255 replaces it exactly
      {Px(9, 9, 9, 0), Px(1, 2, 3, 4), Px(1, 2, 3, 4)},
      {Px(9, 9, 9, 0), Px(0, 0, 0, 0), Px(0, 0, 0, 0)},
      {Px(9, 8, 7, 255), Px(1, 2, 3, 4), Px(9, 8, 7, 255)},
      {Px(9, 8, 7, 255), Px(200, 200, 200, 0), Px(9, 8, 7, 255)},
      // extremes of the weights stay within a byte
      {Px(255, 0, 255, 254), Px(0, 255, 255, 255), Px(254, 1, 255, 255)},
      {Px(255, 255, 255, 1), Px(255, 255, 255, 1), Px(255, 255, 255, 2)},
  };
  for (const auto& c : cases) {
    TMemBitmap dst(1, 1), src(1, 1);
    dst.SetMemPixel(0, 0, c.Dst);
    src.SetMemPixel(0, 0, c.Src);
    dst.PutImage(0, 0, src, pimBlend);
    const TMemPixel got = dst.GetMemPixel(0, 0);
    EXPECT_EQ(got, c.Expected) << "got " << int(got.blue) << "," << int(got.green) << "," << int(got.red) << ","
                               << int(got.alpha);
  }
}

TEST(PutImage, ABitmapCanBeCopiedOntoItself) {
  auto b = RandomBitmap(6, 4, 11);
  // The expected pixels must come from a copy taken beforehand. Source and target overlap here:
  // row 1 is overwritten from row 0 and is itself the source of row 2, so a naive top-down copy
  // would read pixels it had already replaced.
  TMemBitmapRef copy(b->Duplicate());
  b->PutImage(2, 1, *b, pimCopy);
  for (int y = 1; y < 4; ++y)
    for (int x = 2; x < 6; ++x) ASSERT_EQ(b->GetMemPixel(x, y), copy->GetMemPixel(x - 2, y - 1)) << x << "," << y;
}

// ---------------------------------------------------------------- Resample

TEST(Resample, ToTheSameSizeGivesAnEqualCopy) {
  auto b = RandomBitmap(7, 5, 1);
  TMemBitmapRef r(b->Resample(7, 5));
  // An unchanged size must still give a new bitmap with a single reference, not the source handed
  // out again, so that the caller can change the result without touching the original.
  EXPECT_NE(r.get(), b.get());
  EXPECT_EQ(r->RefCount(), 1);
  ExpectSamePixels(*r, *b);
}

// The order shows in the bits, as each step rounds to whole bytes. 550x550 to 600x300 goes through
// 550x300, and 5x3 to 3x6 goes through 3x3.
TEST(Resample, MixedDirectionsShrinkFirstThenGrow) {
  auto b = RandomBitmap(550, 550, 2);
  TMemBitmapRef r(b->Resample(600, 300));
  ExpectSamePixels(*r, *ReferenceUp(*ReferenceDown(*b, 550, 300), 600, 300));

  auto c = RandomBitmap(5, 3, 3);
  TMemBitmapRef r2(c->Resample(3, 6));
  ExpectSamePixels(*r2, *ReferenceUp(*ReferenceDown(*c, 3, 3), 3, 6));
}

// A side that keeps its length does not count as a change of direction: 9x7 to 4x7 is a pure
// reduction and 9x7 to 9x20 a pure enlargement, each done in one step.
TEST(Resample, ChoosesDownOrUpByDirection) {
  auto b = RandomBitmap(9, 7, 4);
  ExpectSamePixels(*TMemBitmapRef(b->Resample(4, 7)), *ReferenceDown(*b, 4, 7));
  ExpectSamePixels(*TMemBitmapRef(b->Resample(9, 20)), *ReferenceUp(*b, 9, 20));
  ExpectSamePixels(*TMemBitmapRef(b->Resample(12, 13)), *ReferenceUp(*b, 12, 13));
}

TEST(Resample, NegativeAndEmptySizes) {
  auto b = RandomBitmap(4, 4, 5);
  // A negative side is taken as 0 while the other side is kept, so the result is 0x3 with no pixel
  // memory.
  TMemBitmapRef r(b->Resample(-5, 3));
  EXPECT_EQ(r->Width(), 0);
  EXPECT_EQ(r->Height(), 3);
  EXPECT_EQ(r->Data(), nullptr);
  TMemBitmapRef z(b->Resample(0, 0));
  EXPECT_EQ(z->PixelCount(), 0);
  // No pixels to start from: the result has the size asked for, transparent.
  TMemBitmap empty(0, 0);
  TMemBitmapRef e(empty.Resample(3, 2));
  ASSERT_EQ(e->PixelCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(e->Data()[i], MemPixelTransparent);
  // A source with width but no height has no pixels either, and must take the same way out as the
  // 0x0 one.
  TMemBitmap flat(5, 0);
  TMemBitmapRef f(flat.Resample(2, 4));
  ASSERT_EQ(f->PixelCount(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f->Data()[i], MemPixelTransparent);
}

// Colour is averaged with alpha as the weight, while alpha is averaged over all pixels of the
// block. In the first pair the clear pixel weighs nothing, so red stays 255, but it still halves
// the alpha.
TEST(ResampleDown, AveragesByAlpha) {
  auto row = RowOf({Red(255), Px(0, 0, 0, 0), Red(100), Red(200)});
  auto r = Shrunk(*row, 2, 1);
  EXPECT_EQ(r->GetMemPixel(0, 0), Red(255, 128));  // alpha 127.5 rounds to even
  EXPECT_EQ(r->GetMemPixel(1, 0), Red(150, 255));

  auto pair = RowOf({Red(100), Red(101)});
  EXPECT_EQ(Shrunk(*pair, 1, 1)->GetMemPixel(0, 0), Red(100));  // 100.5 rounds to even
  // The second pair ends in 101.5 and must go up to 102, where 100.5 went down to 100. Only the
  // two together tell rounding to even from always rounding halves up or down.
  auto pair2 = RowOf({Red(101), Red(102)});
  EXPECT_EQ(Shrunk(*pair2, 1, 1)->GetMemPixel(0, 0), Red(102));

  // A transparent pixel's colour does not leak into the average.
  auto hidden = RowOf({Px(255, 255, 255, 0), Px(10, 20, 30, 51)});
  EXPECT_EQ(Shrunk(*hidden, 1, 1)->GetMemPixel(0, 0), Px(10, 20, 30, 26));  // alpha 25.5 -> 26
}

// With no weight in the block there is nothing to divide by, so the result is a zero pixel and the
// colour 50, 60, 70 is dropped. In the right block one pixel of alpha 4 among four gives alpha 4 /
// 4 = 1 and keeps its red of 80 undiluted.
TEST(ResampleDown, AllTransparentBlockGivesAZeroPixel) {
  TMemBitmap b(4, 2);
  b.Fill(Px(50, 60, 70, 0));
  b.SetMemPixel(3, 1, Red(80, 4));
  auto r = Shrunk(b, 2, 1);
  EXPECT_EQ(r->GetMemPixel(0, 0), MemPixelTransparent);
  EXPECT_EQ(r->GetMemPixel(1, 0), Red(80, 1));
}

TEST(ResampleDown, BlocksFollowFloorBounds) {
  // 5 -> 3 columns: blocks [0], [1,2], [3,4]; 3 -> 2 rows: blocks [0], [1,2].
  TMemBitmap b(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) b.SetMemPixel(x, y, Red(static_cast<std::uint8_t>(x * 40 + y * 4)));
  auto r = Shrunk(b, 3, 2);
  // Red is x * 40 + y * 4. Columns 1 and 2 average to 60 and columns 3 and 4 to 140; target row 1
  // adds the mean of 4 and 8, which is 6, giving 6, 66 and 146.
  EXPECT_EQ(Reds(*r, 0), (std::vector<int>{0, 60, 140}));
  EXPECT_EQ(Reds(*r, 1), (std::vector<int>{6, 66, 146}));
  EXPECT_EQ(Alphas(*r, 1), (std::vector<int>{255, 255, 255}));
  auto z = Shrunk(b, 0, 2);
  EXPECT_EQ(z->Width(), 0);
  EXPECT_EQ(z->Height(), 2);
}

TEST(ResampleUp, CosineInterpolationIn2D) {
  TMemBitmap b(2, 2);
  b.SetMemPixel(0, 0, Red(0));
  b.SetMemPixel(1, 0, Red(100));
  b.SetMemPixel(0, 1, Red(200));
  b.SetMemPixel(1, 1, Red(255));
  // From 2 to 3 the positions are 0, 0.5 and 1, and the cosine weight at 0.5 is one half. The
  // centre is therefore the mean of all four corners, 555 / 4 = 138.75, rounded to 139. The middle
  // of the right column is 177.5, rounded to the even 178.
  auto r = Grown(b, 3, 3);
  EXPECT_EQ(Reds(*r, 0), (std::vector<int>{0, 50, 100}));
  EXPECT_EQ(Reds(*r, 1), (std::vector<int>{100, 139, 178}));
  EXPECT_EQ(Reds(*r, 2), (std::vector<int>{200, 228, 255}));
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Alphas(*r, y), (std::vector<int>{255, 255, 255}));
}

TEST(ResampleUp, CosineRows) {
  auto blackToRed = RowOf({Red(0), Red(255)}, 2);
  auto r = Grown(*blackToRed, 5, 2);
  // Steps of 1/4 give the cosine weights 0, 0.146, 0.5, 0.854 and 1, and 255 times these rounds to
  // the numbers here.
  EXPECT_EQ(Reds(*r), (std::vector<int>{0, 37, 128, 218, 255}));
  EXPECT_EQ(Alphas(*r), (std::vector<int>{255, 255, 255, 255, 255}));

  auto redToClear = RowOf({Red(255), Px(0, 0, 0, 0)}, 2);
  auto c = Grown(*redToClear, 5, 2);
  // Red stays at full strength while alpha fades, because the clear neighbour has no weight in the
  // colour. In the last column red's own share reaches 0, so the whole pixel becomes zero.
  EXPECT_EQ(Reds(*c), (std::vector<int>{255, 255, 255, 255, 0}));
  EXPECT_EQ(Alphas(*c), (std::vector<int>{255, 218, 128, 37, 0}));
  EXPECT_EQ(c->GetMemPixel(4, 0), MemPixelTransparent);

  // A colour behind alpha 0 never shows, even half way.
  auto redToHiddenBlue = RowOf({Red(255), Px(255, 0, 0, 0)}, 2);
  EXPECT_EQ(Grown(*redToHiddenBlue, 3, 2)->GetMemPixel(1, 1), Red(255, 128));
}

TEST(ResampleUp, SegmentPositionsStepByOneOverN) {
  // 3 -> 10: steps of 1/5 over the first five columns, 1/4 over the last five.
  auto row = RowOf({Red(0), Red(255), Red(0)}, 2);
  auto r = Grown(*row, 10, 2);
  // The second segment has five columns but only four steps, so its last column lands exactly on
  // the final source pixel. The first has five steps and stops short of 255, which belongs to the
  // next segment's first column.
  EXPECT_EQ(Reds(*r), (std::vector<int>{0, 24, 88, 167, 231, 255, 218, 128, 37, 0}));
}

// Columns where each segment starts, read off a row of alternating 0 and 255
// (a segment's first column takes its left source pixel exactly; no other
// column of these short segments can).
std::vector<int> SegmentLengths(std::int32_t W, std::int32_t NewWidth) {
  TMemBitmap src(W, 2);
  for (std::int32_t x = 0; x < W; ++x) {
    src.SetMemPixel(x, 0, Red(x % 2 ? 255 : 0));
    src.SetMemPixel(x, 1, Red(x % 2 ? 255 : 0));
  }
  auto r = Grown(src, NewWidth, 2);
  const auto reds = Reds(*r);
  std::vector<int> lengths;
  int k = 0, length = 0;
  for (std::int32_t x = 0; x < NewWidth; ++x) {
    // The last target column is left out because it takes the right source pixel exactly without
    // starting a segment, and k + 1 < W - 1 stops the count at the W - 1 segments there are. For 3
    // to 10, column 5 is 255 and closes a first segment of 5; the rest is the second.
    const bool startsNext = x > 0 && x < NewWidth - 1 && k + 1 < W - 1 && reds[x] == ((k + 1) % 2 ? 255 : 0);
    if (startsNext) {
      lengths.push_back(length);
      length = 0;
      ++k;
    }
    ++length;
  }
  lengths.push_back(length);
  return lengths;
}

TEST(ResampleUp, SegmentCountsFollowTheAccumulator) {
  EXPECT_EQ(SegmentLengths(3, 10), (std::vector<int>{5, 5}));
  EXPECT_EQ(SegmentLengths(4, 11), (std::vector<int>{3, 4, 4}));
  // 20 columns over 6 gaps give 3 each with remainder 2. The accumulator runs 2, 4, 6, 8; at 8 it
  // passes the width of 7, so the fourth segment gets an extra column. The last segment starts at
  // 16 and takes the remaining 4.
  EXPECT_EQ(SegmentLengths(7, 20), (std::vector<int>{3, 3, 3, 4, 3, 4}));
}

// A side of one pixel has no neighbour to interpolate with, so its value is repeated along that
// side while the other side is still interpolated. The reference cannot serve as a check here,
// hence the written-out numbers.
TEST(ResampleUp, SinglePixelAndSingleColumnSources) {
  TMemBitmap one(1, 1);
  one.SetMemPixel(0, 0, Px(1, 2, 3, 4));
  auto filled = Grown(one, 4, 3);
  for (int i = 0; i < filled->PixelCount(); ++i) EXPECT_EQ(filled->Data()[i], Px(1, 2, 3, 4));

  TMemBitmap column(1, 2);
  column.SetMemPixel(0, 0, Red(0));
  column.SetMemPixel(0, 1, Red(255));
  TMemBitmapRef tall(column.Resample(1, 5));
  ASSERT_EQ(tall->Width(), 1);
  std::vector<int> reds;
  for (int y = 0; y < 5; ++y) reds.push_back(tall->GetMemPixel(0, y).red);
  EXPECT_EQ(reds, (std::vector<int>{0, 37, 128, 218, 255}));

  auto row = RowOf({Red(0), Red(255)});
  TMemBitmapRef wide(row->Resample(5, 3));
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Reds(*wide, y), (std::vector<int>{0, 37, 128, 218, 255}));
}

// ------------------------------------------------ reference implementations
// Written straight from the definitions, pixel by pixel, without the row
// pointers and tables of the product code; the product must match them
// bit for bit.

TMemBitmapRef ReferenceDown(const TMemBitmap& S, std::int32_t NW, std::int32_t NH) {
  TMemBitmapRef r(new TMemBitmap(NW, NH));
  // Held in 64 bits so that the products in the block bounds are computed in 64 bits as well.
  const std::int64_t W = S.Width(), H = S.Height();
  for (std::int32_t j = 0; j < NH; ++j) {
    for (std::int32_t i = 0; i < NW; ++i) {
      double sw = 0, sr = 0, sg = 0, sb = 0;
      int n = 0;
      // A block ends where the next begins, so every source pixel is used exactly once. As long as
      // no side grows, each block holds at least one pixel, so n is never 0 at the division below.
      for (std::int64_t y = j * H / NH; y < (j + 1) * H / NH; ++y) {
        for (std::int64_t x = i * W / NW; x < (i + 1) * W / NW; ++x) {
          const TMemPixel p = S.GetMemPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
          const double w = p.alpha / 255.0;
          sw += w;
          sr += p.red * w;
          sg += p.green * w;
          sb += p.blue * w;
          ++n;
        }
      }
      TMemPixel out{};
      // A block of only clear pixels has no weight; dividing by it would give 0 / 0, so the pixel
      // stays all zero.
      if (sw != 0) {
        // nearbyint follows the current rounding mode, by default to nearest with halves to even.
        // std::round would take halves away from zero and turn 100.5 into 101.
        out.red = static_cast<std::uint8_t>(std::nearbyint(sr / sw));
        out.green = static_cast<std::uint8_t>(std::nearbyint(sg / sw));
        out.blue = static_cast<std::uint8_t>(std::nearbyint(sb / sw));
        // Alpha is divided by the number of pixels, clear ones included, whereas the colours are
        // divided by the weight alone.
        out.alpha = static_cast<std::uint8_t>(std::nearbyint(sw / n * 255));
      }
      r->SetMemPixel(i, j, out);
    }
  }
  return r;
}

// The target columns from Start up to but not including Stop that lie between one source pixel and
// the next, and how far each column moves from the left one, at 0, towards the right one, at 1.
struct RefSegment {
  std::int32_t Start, Stop;
  float Step;
};

// Shares NW target columns among the W - 1 gaps between source pixels, so W must be at least 2.
// Used in the same way for rows.
std::vector<RefSegment> RefSegments(std::int32_t W, std::int32_t NW) {
  std::vector<RefSegment> segs;
  const std::int32_t q = NW / (W - 1), r = NW % (W - 1);
  std::int32_t end = 0, acc = 0;
  for (std::int32_t k = 0; k <= W - 2; ++k) {
    const std::int32_t start = end;
    end += q;
    acc += r;
    // The remainder is taken modulo W - 1 but compared with W, so the extra columns do not always
    // add up to NW; the last segment takes what is left. For 4 to 11, q is 3 and r is 2: the
    // segments start at 0, 3 and 7, and the last runs to 11.
    if (acc >= W) {
      acc -= W;
      ++end;
    }
    const bool last = k == W - 2;
    // The last segment counts one step less than it has columns, so that its final column reaches
    // the last source pixel. The others leave that position to the next segment's start.
    const std::int32_t n = last ? NW - 1 - start : end - start;
    // An empty segment gets a step of 0 instead of a division by zero.
    segs.push_back({start, last ? NW : end, n > 0 ? static_cast<float>(1.0 / n) : 0.0f});
  }
  return segs;
}

// Each target pixel falls into exactly one pair of vertical and horizontal segments, so it is
// written once, from the four source pixels around it.
TMemBitmapRef ReferenceUp(const TMemBitmap& S, std::int32_t NW, std::int32_t NH) {
  TMemBitmapRef r(new TMemBitmap(NW, NH));
  const auto hs = RefSegments(S.Width(), NW);
  const auto vs = RefSegments(S.Height(), NH);
  for (std::int32_t ys = 0; ys + 1 < S.Height(); ++ys) {
    for (std::int32_t xs = 0; xs + 1 < S.Width(); ++xs) {
      const TMemPixel c[4] = {S.GetMemPixel(xs, ys), S.GetMemPixel(xs + 1, ys), S.GetMemPixel(xs, ys + 1),
                              S.GetMemPixel(xs + 1, ys + 1)};
      float ty = 0;
      // The position is a float that grows by repeated addition. Computing it as count times step
      // would be a little more exact, but would round differently and break the match in the last
      // bit.
      for (std::int32_t y = vs[ys].Start; y < vs[ys].Stop; ++y, ty += vs[ys].Step) {
        float tx = 0;
        for (std::int32_t x = hs[xs].Start; x < hs[xs].Stop; ++x, tx += hs[xs].Step) {
          const float wx = static_cast<float>(0.5 - std::cos(3.14159265358979323846 * tx) / 2);
          const float wy = static_cast<float>(0.5 - std::cos(3.14159265358979323846 * ty) / 2);
          // The products are formed in double and only then cut to float. The places where
          // precision is dropped are part of the definition being compared: moving a cast can
          // change a result by one.
          const float w[4] = {static_cast<float>((1.0 - wx) * (1.0 - wy)), static_cast<float>(wx * (1.0 - wy)),
                              static_cast<float>((1.0 - wx) * wy), static_cast<float>(static_cast<double>(wx) * wy)};
          float f[4];
          double s = 0;
          for (int k = 0; k < 4; ++k) {
            f[k] = static_cast<float>(c[k].alpha / 255.0) * w[k];
            s += f[k];
          }
          // The sum of the shares is cut to float before it is tested and used as the divisor,
          // while the colour sums above it stay in double.
          const float S32 = static_cast<float>(s);
          TMemPixel out{};
          if (S32 != 0) {
            double b = 0, g = 0, rr = 0;
            for (int k = 0; k < 4; ++k) {
              b += c[k].blue * static_cast<double>(f[k]);
              g += c[k].green * static_cast<double>(f[k]);
              rr += c[k].red * static_cast<double>(f[k]);
            }
            out = TMemPixel{static_cast<std::uint8_t>(std::nearbyint(b / S32)),
                            static_cast<std::uint8_t>(std::nearbyint(g / S32)),
                            static_cast<std::uint8_t>(std::nearbyint(rr / S32)),
                            static_cast<std::uint8_t>(std::nearbyint(255.0 * S32))};
          }
          r->SetMemPixel(x, y, out);
        }
      }
    }
  }
  return r;
}

TEST(Resample, MatchesTheReferenceBitForBit) {
  struct Size {
    std::int32_t W, H, NW, NH;
  } downs[] = {{550, 550, 263, 263}, {97, 61, 13, 60}, {7, 5, 1, 1}, {40, 3, 39, 2}, {1680, 1050, 432, 270}},
    ups[] = {{2, 2, 9, 17}, {23, 17, 100, 40}, {60, 45, 864, 540}, {5, 5, 5, 6}, {30, 2, 301, 29}};
  // The seed goes up for each case, so no two share a picture, yet each run sees the same ones.
  std::uint32_t seed = 100;
  for (const auto& s : downs) {
    auto b = RandomBitmap(s.W, s.H, ++seed);
    SCOPED_TRACE(testing::Message() << "down " << s.W << "x" << s.H << " -> " << s.NW << "x" << s.NH);
    ExpectSamePixels(*Shrunk(*b, s.NW, s.NH), *ReferenceDown(*b, s.NW, s.NH));
  }
  for (const auto& s : ups) {
    auto b = RandomBitmap(s.W, s.H, ++seed);
    SCOPED_TRACE(testing::Message() << "up " << s.W << "x" << s.H << " -> " << s.NW << "x" << s.NH);
    ExpectSamePixels(*Grown(*b, s.NW, s.NH), *ReferenceUp(*b, s.NW, s.NH));
  }
}

TEST(Resample, MatchesTheReferenceForEverySmallSize) {
  std::uint32_t seed = 500;
  for (std::int32_t w = 1; w <= 6; ++w) {
    for (std::int32_t h = 1; h <= 4; ++h) {
      auto b = RandomBitmap(w, h, ++seed);
      for (std::int32_t nw = 1; nw <= w; ++nw) {
        for (std::int32_t nh = 1; nh <= h; ++nh) {
          if (nw == w && nh == h) continue;  // the same size is a plain copy
          SCOPED_TRACE(testing::Message() << "down " << w << "x" << h << " -> " << nw << "x" << nh);
          ExpectSamePixels(*Shrunk(*b, nw, nh), *ReferenceDown(*b, nw, nh));
        }
      }
      // Enlarging needs at least two pixels on each side, as the reference divides by the side
      // minus one. The reductions above do cover sides of one pixel.
      if (w < 2 || h < 2) continue;
      for (std::int32_t nw = w; nw <= 3 * w + 2; ++nw) {
        for (std::int32_t nh = h; nh <= 2 * h + 3; ++nh) {
          if (nw == w && nh == h) continue;
          SCOPED_TRACE(testing::Message() << "up " << w << "x" << h << " -> " << nw << "x" << nh);
          ExpectSamePixels(*Grown(*b, nw, nh), *ReferenceUp(*b, nw, nh));
        }
      }
    }
  }
}

// ------------------------------------------- every kernel, every fast path
// The resampling takes shortcuts for pixels that are opaque or fully
// transparent and for flat areas, and has a scalar and a vector kernel. Each
// must give the reference's bits on pictures made to reach it.

class KernelScope {
 public:
  // The old kernel is read in the initialiser, before the body switches to the new one. The
  // destructor restores it also when a failed ASSERT leaves the test early, so later tests do not
  // inherit the choice.
  explicit KernelScope(TResampleKernel Kernel) : FPrevious(ResampleKernel()) { SetResampleKernel(Kernel); }
  ~KernelScope() { SetResampleKernel(FPrevious); }

 private:
  TResampleKernel FPrevious;
};

// Relies on the kernels being numbered from 0 without gaps, in rising order up to the best one.
// Kernels above the best reported for this machine are not tried.
std::vector<TResampleKernel> AllKernels() {
  std::vector<TResampleKernel> kernels;
  for (int k = 0; k <= static_cast<int>(BestResampleKernel()); ++k) kernels.push_back(static_cast<TResampleKernel>(k));
  return kernels;
}

const char* KernelName(TResampleKernel Kernel) {
  switch (Kernel) {
    case TResampleKernel::Scalar:
      return "scalar";
    case TResampleKernel::Sse2:
      return "sse2";
  }
  return "?";
}

// A new kind also needs a name in PictureName and an entry in kPictures. MakePicture treats kinds
// it does not single out as flat.
enum class Picture {
  Noise,         // any alpha (RandomBitmap)
  BinaryNoise,   // random colours, alpha 0 or 255 only
  Flat,          // areas of a few colours and clear areas, as a GIF frame
  FlatPartial,   // the same with one partly transparent colour
  PartialBand,   // flat, and a band of rows with partly transparent pixels
  OpaqueTies,    // opaque, neighbouring values: averages that end in .5
};

const char* PictureName(Picture P) {
  switch (P) {
    case Picture::Noise: return "noise";
    case Picture::BinaryNoise: return "binary noise";
    case Picture::Flat: return "flat";
    case Picture::FlatPartial: return "flat with a partly transparent colour";
    case Picture::PartialBand: return "flat with a partly transparent band";
    case Picture::OpaqueTies: return "opaque ties";
  }
  return "?";
}

TMemBitmapRef MakePicture(Picture Kind, std::int32_t W, std::int32_t H, std::uint32_t Seed) {
  if (Kind == Picture::Noise) return RandomBitmap(W, H, Seed);
  TMemBitmapRef b(new TMemBitmap(W, H));
  std::mt19937 rng(Seed);
  const auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
  // Two of the colours are clear, one with black and one with white behind alpha 0: they must give
  // the same result, though their bytes differ.
  std::vector<TMemPixel> palette = {Px(0, 0, 0, 0), Px(255, 255, 255, 0), Px(byte(), byte(), byte(), 255),
                                    Px(byte(), byte(), byte(), 255), Px(byte(), byte(), byte(), 255)};
  if (Kind == Picture::FlatPartial) palette.push_back(Px(byte(), byte(), byte(), 77));
  // Flat pictures are cells of random sizes, each of one palette colour.
  std::vector<std::int32_t> cellX(static_cast<std::size_t>(W)), cellY(static_cast<std::size_t>(H));
  for (std::int32_t x = 0, c = 0, left = 0; x < W; ++x, --left) {
    // The comma keeps ++c under the if, so a new cell number comes with each new length. A length
    // of 3 drawn at x = 0 covers columns 0 to 2; at x = 3 the count is back to 0 and the next cell
    // begins.
    if (left <= 0) left = 1 + static_cast<std::int32_t>(rng() % 9), ++c;
    cellX[static_cast<std::size_t>(x)] = c;
  }
  for (std::int32_t y = 0, c = 0, left = 0; y < H; ++y, --left) {
    if (left <= 0) left = 1 + static_cast<std::int32_t>(rng() % 9), ++c;
    cellY[static_cast<std::size_t>(y)] = c;
  }
  std::vector<std::uint8_t> cellColour(4096);
  for (auto& c : cellColour) c = static_cast<std::uint8_t>(rng() % palette.size());
  for (std::int32_t y = 0; y < H; ++y) {
    for (std::int32_t x = 0; x < W; ++x) {
      TMemPixel p;
      // Drawn for every pixel, whatever the kind, and used below to choose alpha, near-equal
      // colours or the partly transparent spots.
      const std::uint32_t v = rng();
      switch (Kind) {
        case Picture::BinaryNoise:
          p = Px(byte(), byte(), byte(), v % 3 == 0 ? 0 : 255);
          break;
        case Picture::OpaqueTies:
          // Blue is 100 or 101, so the mean of two differing neighbours is 100.5, a tie that shows
          // any wrong rounding; green varies over three values close together.
          p = Px(static_cast<std::uint8_t>(100 + v % 2), static_cast<std::uint8_t>(200 + (v >> 1) % 3),
                 static_cast<std::uint8_t>(v >> 8), 255);
          break;
        default: {
          // Folds the cell's column and row into the colour table. Different cells may meet on one
          // entry, which only makes them the same colour; all pixels of one cell agree, and that
          // keeps the area flat.
          const auto cell = static_cast<std::size_t>(cellX[static_cast<std::size_t>(x)] * 61 +
                                                     cellY[static_cast<std::size_t>(y)] * 31) %
                            cellColour.size();
          p = palette[cellColour[cell]];
          // About a quarter of the pixels in two rows become half transparent. With a height of 29
          // these are rows 9 and 10, so the same picture has rows with and rows without partial
          // alpha, and the code must change its way of working in between.
          if (Kind == Picture::PartialBand && y >= H / 3 && y < H / 3 + 2 && v % 4 == 0) p.alpha = 128;
        }
      }
      b->SetMemPixel(x, y, p);
    }
  }
  return b;
}

constexpr Picture kPictures[] = {Picture::Noise,       Picture::BinaryNoise, Picture::Flat,
                                 Picture::FlatPartial, Picture::PartialBand, Picture::OpaqueTies};

TEST(Resample, EveryKernelMatchesTheReferenceOnEveryKindOfPicture) {
  struct Size {
    std::int32_t W, H, NW, NH;
  };
  // Reductions: blocks of 1 to 4 pixels a side, blocks of more than 16
  // pixels (no quotient table) and of more than 257 (no 16-bit sums), and
  // widths that leave 1 to 3 pixels after the vector steps.
  const Size downs[] = {{550, 550, 263, 263}, {840, 525, 432, 270}, {37, 29, 13, 10},  {64, 48, 16, 12},
                        {300, 20, 1, 1},      {45, 10, 2, 1},          {9, 7, 4, 3},     {6, 5, 5, 5},
                        {2, 2, 1, 1},         {3, 1, 1, 1}};
  // Enlargements: factors below and above 2, rows and columns stretched by
  // different factors, and pairs with many distinct positions.
  const Size ups[] = {{275, 275, 500, 500}, {131, 131, 550, 550}, {60, 45, 432, 270}, {13, 11, 14, 40},
                      {7, 5, 31, 5},        {2, 2, 9, 17},        {3, 2, 5, 3}};
  for (const TResampleKernel kernel : AllKernels()) {
    const KernelScope scope(kernel);
    // Set back for each kernel, so that all of them are given the same pictures in the same order.
    std::uint32_t seed = 1000;
    for (const Picture kind : kPictures) {
      for (const auto& s : downs) {
        auto b = MakePicture(kind, s.W, s.H, ++seed);
        SCOPED_TRACE(testing::Message() << KernelName(kernel) << ", " << PictureName(kind) << ", down " << s.W
                                        << "x" << s.H << " -> " << s.NW << "x" << s.NH);
        ExpectSamePixels(*Shrunk(*b, s.NW, s.NH), *ReferenceDown(*b, s.NW, s.NH));
      }
      for (const auto& s : ups) {
        auto b = MakePicture(kind, s.W, s.H, ++seed);
        SCOPED_TRACE(testing::Message() << KernelName(kernel) << ", " << PictureName(kind) << ", up " << s.W
                                        << "x" << s.H << " -> " << s.NW << "x" << s.NH);
        ExpectSamePixels(*Grown(*b, s.NW, s.NH), *ReferenceUp(*b, s.NW, s.NH));
      }
    }
  }
}

TEST(Resample, EveryKernelMatchesTheReferenceForSmallSizes) {
  for (const TResampleKernel kernel : AllKernels()) {
    const KernelScope scope(kernel);
    std::uint32_t seed = 5000;
    for (const Picture kind : kPictures) {
      for (std::int32_t w = 1; w <= 9; ++w) {
        for (std::int32_t h = 1; h <= 3; ++h) {
          auto b = MakePicture(kind, w, h, ++seed);
          for (std::int32_t nw = 1; nw <= w; ++nw) {
            for (std::int32_t nh = 1; nh <= h; ++nh) {
              if (nw == w && nh == h) continue;  // the same size is a plain copy
              SCOPED_TRACE(testing::Message() << KernelName(kernel) << ", " << PictureName(kind) << ", down " << w
                                              << "x" << h << " -> " << nw << "x" << nh);
              ExpectSamePixels(*Shrunk(*b, nw, nh), *ReferenceDown(*b, nw, nh));
            }
          }
          if (w < 2 || h < 2) continue;
          for (std::int32_t nw = w; nw <= 2 * w + 3; ++nw) {
            // One height goes with each width, instead of every pair, to keep the number of cases
            // down. With nw % 4 equal to 0 the height is kept, so for w = 4 or 8 the first size is
            // the source's own and is skipped below.
            const std::int32_t nh = h + (nw % 4);
            if (nw == w && nh == h) continue;
            SCOPED_TRACE(testing::Message() << KernelName(kernel) << ", " << PictureName(kind) << ", up " << w
                                            << "x" << h << " -> " << nw << "x" << nh);
            ExpectSamePixels(*Grown(*b, nw, nh), *ReferenceUp(*b, nw, nh));
          }
        }
      }
    }
  }
}

TEST(ResampleUp, AFlatQuadGivesItsOwnPixelAtEveryAlpha) {
  // Four equal corners: the shares round differently at every position, yet
  // every target pixel must come out as the corner pixel itself.
  for (const TResampleKernel kernel : AllKernels()) {
    const KernelScope scope(kernel);
    for (const std::uint8_t alpha : {1, 2, 77, 128, 254, 255}) {
      const TMemPixel p = Px(3, 128, 255, alpha);
      TMemBitmap b(2, 2);
      b.Fill(p);
      auto r = Grown(b, 37, 23);
      SCOPED_TRACE(testing::Message() << KernelName(kernel) << ", alpha " << int(alpha));
      ExpectSamePixels(*r, *ReferenceUp(b, 37, 23));
      // (18, 11) is the exact middle of 37x23, 18 of 36 steps across and 11 of 22 down, where all
      // four corners have a share of about a quarter.
      EXPECT_EQ(r->GetMemPixel(18, 11), p);
    }
  }
}

// Runs the helper's band on a thread of its own, and records what it was given.
class TThreadHelper final : public IResampleHelper {
 public:
  // Must be followed by End before the next Begin or the destruction of the helper: the thread
  // uses this object, and assigning to or destroying a std::thread that is not joined ends the
  // program.
  void Begin(std::function<void()> Work) override {
    ++Begun;
    FThread = std::thread([this, Work = std::move(Work)] {
      // An exception that leaves a thread's function ends the program, so it is kept here and
      // thrown again in End on the caller's thread.
      try {
        Work();
      } catch (...) {
        FError = std::current_exception();
      }
    });
  }
  void End() override {
    ++Ended;
    // Joining comes first. Only after it may FError be read without a lock, as the worker has then
    // finished writing it.
    FThread.join();
    // The exchange empties FError before throwing, so one failure is not reported again by a later
    // End.
    if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
    if (FailAtEnd) throw std::runtime_error("helper failed");
  }
  int Begun = 0;
  int Ended = 0;
  bool FailAtEnd = false;

 private:
  std::thread FThread;
  std::exception_ptr FError;
};

TEST(Resample, LargeWorkIsSharedWithTheHelperAndGivesTheSamePixels) {
  // Large enough to be shared (half a million pixels of work or more), odd
  // row counts included so that the bands meet inside a block; and small
  // ones, which stay whole on the caller's thread.
  struct Case {
    std::int32_t W, H, NW, NH;
    bool Shared;
  } cases[] = {{1680, 1050, 864, 540, true}, {1001, 1003, 333, 401, true}, {900, 700, 899, 3, true},
               {300, 200, 1000, 701, true},  {200, 150, 1201, 999, true}, {97, 61, 13, 60, false},
               {60, 45, 864, 5, false},       {1680, 1050, 1680, 1, false}};
  std::uint32_t seed = 900;
  for (const TResampleKernel kernel : AllKernels()) {
    const KernelScope scope(kernel);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << KernelName(kernel) << " " << c.W << "x" << c.H << " -> " << c.NW << "x"
                                      << c.NH);
      auto b = RandomBitmap(c.W, c.H, ++seed);
      TThreadHelper helper;
      TMemBitmapRef shared(b->Resample(c.NW, c.NH, &helper));
      // Size alone does not decide: 1680x1050 to 1680x1 reads 1764000 pixels but makes a single
      // row, and is expected to stay on the caller's thread.
      EXPECT_EQ(helper.Begun, c.Shared ? 1 : 0);
      // Each Begin needs its End, or the worker could still be writing into the bitmap when it is
      // handed out.
      EXPECT_EQ(helper.Ended, helper.Begun);
      ExpectSamePixels(*shared, *TMemBitmapRef(b->Resample(c.NW, c.NH)));
    }
  }
}

TEST(Resample, AHelperThatFailsFailsTheResampling) {
  auto b = RandomBitmap(1200, 900, 77);
  TThreadHelper helper;
  helper.FailAtEnd = true;
  // The size is large enough for the work to be shared, so End is reached and its exception must
  // come through Resample. The count below shows that End is not called a second time while the
  // failure unwinds.
  EXPECT_THROW(TMemBitmapRef(b->Resample(600, 450, &helper)), std::runtime_error);
  EXPECT_EQ(helper.Ended, 1);
}

// Row by row, the rows written into the room each NextRow gives: the pixels
// of the whole picture's resampling, for pictures with partly transparent
// pixels (the double sums) and opaque ones (the lane sums), blocks of one,
// two and many rows, one side kept.
TEST(RowReduction, GivesTheResamplingOfTheWholePicture) {
  struct Case {
    std::int32_t W, H, NW, NH;
  } cases[] = {{1680, 1050, 864, 540}, {97, 61, 13, 60}, {300, 7, 300, 2}, {64, 300, 3, 300}, {41, 37, 1, 1},
               {5, 9, 4, 8}};
  std::uint32_t seed = 4100;
  for (const TResampleKernel kernel : AllKernels()) {
    const KernelScope scope(kernel);
    for (const Case& c : cases) {
      for (const bool opaque : {false, true}) {
        SCOPED_TRACE(testing::Message() << KernelName(kernel) << " " << c.W << "x" << c.H << " -> " << c.NW << "x"
                                        << c.NH << (opaque ? " opaque" : ""));
        auto b = RandomBitmap(c.W, c.H, ++seed);
        if (opaque)
          for (std::int32_t i = 0; i < b->PixelCount(); ++i) b->Data()[i].alpha = 255;
        TRowReduction reduction(c.W, c.H, c.NW, c.NH);
        for (std::int32_t y = 0; y < c.H; ++y) {
          ASSERT_EQ(reduction.RowsIn(), y);
          // NextRow gives the place for one source row and RowDone takes that row into the sums,
          // so the pixels have to be written between the two calls. RowsIn counts the rows
          // finished so far.
          std::copy_n(b->Scanline(y), c.W, reduction.NextRow());
          reduction.RowDone();
        }
        ExpectSamePixels(*TMemBitmapRef(reduction.Take()), *TMemBitmapRef(b->Resample(c.NW, c.NH)));
      }
    }
  }
}

TEST(RowReduction, ServesReductionsOnlyAndEveryRowOnce) {
  EXPECT_TRUE(TRowReduction::Reduces(10, 10, 9, 10));
  EXPECT_TRUE(TRowReduction::Reduces(10, 10, 1, 1));
  // Refused are the same size, a size where either side grows, and an empty one. The constructor
  // must refuse exactly what Reduces denies, so a caller can ask first.
  for (const auto& [nw, nh] : {std::pair{10, 10}, {11, 5}, {5, 11}, {0, 5}, {5, 0}}) {
    EXPECT_FALSE(TRowReduction::Reduces(10, 10, nw, nh)) << nw << "x" << nh;
    EXPECT_THROW(TRowReduction refused(10, 10, nw, nh), ERangeError) << nw << "x" << nh;
  }
  TRowReduction reduction(4, 3, 2, 1);
  // Nothing is written into this first row on purpose. It is expected to count as clear, which the
  // alpha of 170 further down depends on.
  reduction.NextRow();
  reduction.RowDone();
  // The refusal must leave the sums intact, since the same object goes on to take the missing
  // rows.
  EXPECT_THROW(reduction.Take(), ERangeError);  // two rows missing
  for (int y = 1; y < 3; ++y) {
    std::fill_n(reduction.NextRow(), 4, TMemPixel{1, 2, 3, 255});
    reduction.RowDone();
  }
  // A surplus row still gets room to be written to, but its value of 9 must not show up in the
  // result.
  std::fill_n(reduction.NextRow(), 4, TMemPixel{9, 9, 9, 255});  // one row too many
  reduction.RowDone();
  const TMemBitmapRef made(reduction.Take());
  ASSERT_NE(made, nullptr);
  // Each target pixel covers 2 columns by 3 rows. Four of the six pixels are opaque, so alpha is
  // 255 * 4 / 6 = 170, and the clear row does not dim the colour.
  EXPECT_EQ(made->GetMemPixel(0, 0), (TMemPixel{1, 2, 3, 170}));  // two opaque rows of three, one clear
  EXPECT_THROW(reduction.Take(), ERangeError);  // taken once
  // Finishing a row after the picture has been taken must pass without an exception.
  reduction.RowDone();
}

TEST(ResampleDown, TiesRoundToEvenInEveryKernel) {
  // Opaque pairs average to x.5 and round to the even neighbour; a block with
  // one clear pixel of two gives alpha 127.5, which rounds to 128.
  for (const TResampleKernel kernel : AllKernels()) {
    const KernelScope scope(kernel);
    SCOPED_TRACE(KernelName(kernel));
    auto row = RowOf({Red(100), Red(101), Red(101), Red(102), Red(7), Px(9, 9, 9, 0), Red(0), Red(255),
                      Red(1), Red(2)});
    auto r = Shrunk(*row, 5, 1);
    // The means are 100.5, 101.5, 7 from the opaque pixel alone, 127.5 and 1.5. Halves go down as
    // well as up here, so a kernel that always rounds them one way fails on at least one column.
    EXPECT_EQ(Reds(*r), (std::vector<int>{100, 102, 7, 128, 2}));
    EXPECT_EQ(Alphas(*r), (std::vector<int>{255, 255, 128, 255, 255}));
  }
}

}  // namespace
}  // namespace ksv
