/*
 * Drives TCanvas against a small in-memory TSurface and checks both the pixels it leaves and the
 * change events it raises. The fixture wires a counter to OnChanging and a list of rectangles to
 * OnChange, so a test can draw, read pixels back with At, then compare the reported area with the
 * clipped one. Expected pixels are built as packed words, and many tests seed surface.Pixels
 * directly, which bypasses the canvas and its events. The later tests cover a canvas without a
 * surface and graphics drawn through it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/bitmap.h"
#include "base/canvas.h"
#include "base/graphic.h"

namespace ksv {
namespace {

// Blue sits in the lowest byte and alpha in the highest, so Word(0x33, 0x22, 0x11, 255) is
// 0xFF112233. Arguments must be 0 to 255: nothing is masked, and a larger value would spill into
// the next channel.
constexpr std::uint32_t Word(std::uint32_t B, std::uint32_t G, std::uint32_t R, std::uint32_t A) {
  return B | (G << 8) | (R << 16) | (A << 24);
}

// GoogleTest builds a new fixture for each test, so the counter and the list start empty. The
// surface is declared before the canvas because the canvas is constructed with its address and
// must be destroyed first.
struct CanvasFixture : ::testing::Test {
  TSurface surface;
  TCanvas canvas{&surface};
  std::vector<TRect> changes;
  int changing = 0;

  void SetUp() override {
    // Valid pixels are x 0..7 and y 0..5; the tests rely on all 48 starting as 0.
    surface.SetSize(8, 6);
    canvas.OnChanging = [this] { ++changing; };
    canvas.OnChange = [this](const TRect& r) { changes.push_back(r); };
  }
};

TEST_F(CanvasFixture, FillRectIsOpaqueClippedAndReported) {
  canvas.Brush.Color = 0x00332211;  // red 0x11, green 0x22, blue 0x33
  canvas.FillRect(Rect(-2, 4, 3, 10));
  EXPECT_EQ(surface.At(0, 4), Word(0x33, 0x22, 0x11, 255));
  EXPECT_EQ(surface.At(2, 5), Word(0x33, 0x22, 0x11, 255));
  EXPECT_EQ(surface.At(3, 5), 0u);
  EXPECT_EQ(surface.At(0, 3), 0u);
  // ASSERT rather than EXPECT, because indexing changes[0] in an empty vector would be undefined
  // behaviour.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], Rect(0, 4, 3, 6));
  EXPECT_EQ(changing, 1);
  canvas.FillRect(Rect(20, 20, 30, 30));  // wholly outside: nothing to report
  EXPECT_EQ(changes.size(), 1u);
}

// Straight-alpha composition; each channel (s*a + d*(255-a) + 127) / 255.
TEST_F(CanvasFixture, ComposePixelsBlendsByStraightAlpha) {
  // The alpha channel follows the same formula with 255 as its source value, so an opaque
  // destination stays opaque. In the last case green is (0*51 + 100*204 + 127) / 255 = 80: the
  // destination's colour counts even though its alpha is 0.
  struct Case {
    std::uint32_t Src, Dst, Expected;
  } cases[] = {
      {Word(10, 20, 30, 255), Word(200, 200, 200, 255), Word(10, 20, 30, 255)},   // opaque: copied
      {Word(10, 20, 30, 0), Word(200, 100, 50, 255), Word(200, 100, 50, 255)},    // transparent: kept
      {Word(255, 255, 255, 128), Word(0, 0, 0, 255), Word(128, 128, 128, 255)},   // 32640+127 / 255
      {Word(0, 0, 0, 1), Word(255, 255, 255, 255), Word(254, 254, 254, 255)},
      {Word(100, 0, 255, 51), Word(0, 100, 0, 0), Word(20, 80, 51, 51)},          // over a clear surface
  };
  for (const auto& c : cases) {
    surface.Pixels[0] = c.Dst;
    canvas.ComposePixels(0, 0, 1, 1, &c.Src);
    EXPECT_EQ(surface.At(0, 0), c.Expected) << std::hex << c.Src << " over " << c.Dst;
  }
}

TEST_F(CanvasFixture, ComposePixelsClipsAtEveryEdge) {
  std::vector<std::uint32_t> block(3 * 2);
  // Each pixel gets its own blue value, so a wrong source offset shows. Source (x, y) is block[y *
  // 3 + x], which makes (1, 1) block[4].
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = Word(static_cast<std::uint32_t>(i + 1), 0, 0, 255);
  canvas.ComposePixels(-1, -1, 3, 2, block.data());  // only source (1..2, 1) lands, at (0..1, 0)
  EXPECT_EQ(surface.At(0, 0), block[4]);
  EXPECT_EQ(surface.At(1, 0), block[5]);
  EXPECT_EQ(surface.At(2, 0), 0u);
  canvas.ComposePixels(7, 5, 3, 2, block.data());  // only source (0, 0) lands, at (7, 5)
  EXPECT_EQ(surface.At(7, 5), block[0]);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], Rect(0, 0, 2, 1));
  EXPECT_EQ(changes[1], Rect(7, 5, 8, 6));
}

// Rows composed whole give what composing each of their pixels alone gives:
// an opaque row, rows with a pixel that is not opaque (at either end, in the
// middle, transparent), and, drawn partly off the surface, a row whose only
// translucent pixel is clipped away.
TEST_F(CanvasFixture, ComposedRowsAreTheirPixelsComposedOneByOne) {
  const std::uint32_t o = Word(10, 20, 30, 255), t = Word(255, 0, 0, 128), z = Word(1, 2, 3, 0);
  const std::vector<std::uint32_t> block = {
      o, o, o, o, o,  //
      t, o, o, o, t,  //
      o, o, o, o, t,  //
      t, o, o, o, o,  // opaque once its first pixel is clipped
      o, o, z, o, o,
  };
  // At 1 all five columns land on the surface; at -1 source column 0 falls off the left edge.
  for (const std::int32_t left : {1, -1}) {
    SCOPED_TRACE(left);
    for (std::size_t i = 0; i < surface.Pixels.size(); ++i)
      surface.Pixels[i] = Word(0, 0, static_cast<std::uint32_t>(i), 255);
    // The copy must be taken before the canvas draws, so that both ways of composing start from
    // the same background.
    TSurface expected = surface;
    TCanvas single(&expected);
    for (std::int32_t y = 0; y < 5; ++y)
      for (std::int32_t x = 0; x < 5; ++x)
        single.ComposePixels(left + x, y, 1, 1, &block[static_cast<std::size_t>(y * 5 + x)]);
    canvas.ComposePixels(left, 0, 5, 5, block.data());
    EXPECT_EQ(surface.Pixels, expected.Pixels);
  }
}

TEST_F(CanvasFixture, CopyRectCopiesClippedBlocksBetweenCanvases) {
  TSurface other;
  other.SetSize(4, 4);
  // Values 1 to 16 are nonzero but have alpha 0, so they arrive only if words are copied as they
  // are, without blending.
  for (std::size_t i = 0; i < other.Pixels.size(); ++i) other.Pixels[i] = static_cast<std::uint32_t>(i + 1);
  TCanvas source(&other);
  // Dropping source column -1 moves the destination's left edge from 6 to 7; the surface then cuts
  // the right edge to 8 and the bottom to 6, leaving one column of two pixels.
  canvas.CopyRect(Rect(6, 4, 10, 8), source, Rect(-1, 0, 3, 4));
  // Source column -1 is outside: the block starts at source (0, 0), dest (7, 4).
  EXPECT_EQ(surface.At(6, 4), 0u);
  EXPECT_EQ(surface.At(7, 4), other.At(0, 0));
  EXPECT_EQ(surface.At(7, 5), other.At(0, 1));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], Rect(7, 4, 8, 6));
}

TEST_F(CanvasFixture, CopyRectWithinOneCanvasHandlesOverlap) {
  for (std::size_t i = 0; i < surface.Pixels.size(); ++i) surface.Pixels[i] = static_cast<std::uint32_t>(i);
  const TSurface before = surface;
  // The block moves one pixel down and right onto itself. A plain top-down copy would overwrite
  // (1, 1) with 0 before reading it for (2, 2), which must receive the old value 9.
  canvas.CopyRect(Rect(1, 1, 5, 5), canvas, Rect(0, 0, 4, 4));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(surface.At(x + 1, y + 1), before.At(x, y)) << x << "," << y;
  }
}

TEST(Canvas, WithoutADeviceIsEmptyAndDrawsNothing) {
  TCanvas canvas;
  int events = 0;
  canvas.OnChange = [&](const TRect&) { ++events; };
  EXPECT_FALSE(canvas.HasDevice());
  EXPECT_EQ(canvas.Width(), 0);
  EXPECT_EQ(canvas.Height(), 0);
  canvas.FillRect(Rect(0, 0, 10, 10));
  const std::uint32_t px = 0xFFFFFFFF;
  canvas.ComposePixels(0, 0, 1, 1, &px);
  TSurface s;
  s.SetSize(2, 2);
  TCanvas other(&s);
  canvas.CopyRect(Rect(0, 0, 2, 2), other, Rect(0, 0, 2, 2));
  // A source without a device must leave the destination untouched as well.
  other.CopyRect(Rect(0, 0, 2, 2), canvas, Rect(0, 0, 2, 2));
  EXPECT_EQ(s.At(0, 0), 0u);
  EXPECT_EQ(events, 0);
}

// A graphic that draws two separate rectangles itself.
class TTwoRects : public TGraphic {
 public:
  // Draw(1, 1) with a 3 x 3 size gives R = (1, 1, 4, 4), so the fills are (1, 1, 2, 2) and (3, 3,
  // 4, 4), and their union is R again.
  void Draw(TCanvas& Canvas, const TRect& R) override {
    Canvas.FillRect(Rect(R.Left, R.Top, R.Left + 1, R.Top + 1));
    Canvas.FillRect(Rect(R.Right - 1, R.Bottom - 1, R.Right, R.Bottom));
  }
  bool GetEmpty() const override { return false; }
  int GetHeight() const override { return 3; }
  int GetWidth() const override { return 3; }
  void SetHeight(int) override {}
  void SetWidth(int) override {}
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) override {}
};

TEST_F(CanvasFixture, NestedDrawingReportsOnceWithTheUnion) {
  TTwoRects g;
  canvas.Draw(1, 1, g);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], Rect(1, 1, 4, 4));
  EXPECT_EQ(changing, 1);

  // Only the list is cleared; the OnChanging counter runs on, hence 2 below.
  changes.clear();
  canvas.StretchDraw(Rect(2, 0, 6, 2), g);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], Rect(2, 0, 6, 2));
  EXPECT_EQ(changing, 2);
}

TEST_F(CanvasFixture, DrawOfABitmapComposesItAtItsOwnSize) {
  TBitmap bmp;
  bmp.SetPixelFormat(TPixelFormat::pf32bit);
  bmp.SetSize(2, 1);
  bmp.Canvas().Brush.Color = 0x0000FF;  // opaque red
  bmp.Canvas().FillRect(Rect(0, 0, 1, 1));  // the second pixel stays transparent
  surface.Pixels.assign(surface.Pixels.size(), Word(1, 2, 3, 255));
  canvas.Draw(3, 2, bmp);
  EXPECT_EQ(surface.At(3, 2), Word(0, 0, 255, 255));
  EXPECT_EQ(surface.At(4, 2), Word(1, 2, 3, 255));
  ASSERT_EQ(changes.size(), 1u);
  // The reported area is the bitmap's whole rectangle, including the transparent pixel that
  // changed nothing.
  EXPECT_EQ(changes[0], Rect(3, 2, 5, 3));
}

TEST_F(CanvasFixture, A24BitBitmapIsDrawnOpaque) {
  TBitmap bmp;
  bmp.SetPixelFormat(TPixelFormat::pf24bit);
  bmp.SetSize(2, 1);
  bmp.Canvas().Brush.Color = 0x000080;
  // Only the second pixel is painted, leaving the first to show how an untouched 24-bit pixel is
  // drawn.
  bmp.Canvas().FillRect(Rect(1, 0, 2, 1));
  surface.Pixels.assign(surface.Pixels.size(), Word(1, 2, 3, 255));
  canvas.Draw(0, 0, bmp);
  EXPECT_EQ(surface.At(0, 0), Word(0, 0, 0, 255));  // black, not transparent
  EXPECT_EQ(surface.At(1, 0), Word(0, 0, 0x80, 255));
}

}  // namespace
}  // namespace ksv
