/*
 * Checks how the bitmap and a canvas exchange pixels, in both directions. Drawing goes through a
 * snapshot that is built on demand and reused until it is invalidated, so pixel changes made after
 * a draw stay unseen until then. Capturing copies a canvas area into the bitmap as opaque pixels
 * and fills the rest with a background colour. The raw image reader behind the capture is also fed
 * directly, with hand-made data in several depths and line orders.
 */
#include <gtest/gtest.h>

#include <vector>

#include "membitmap_test_access.h"

namespace ksv {
namespace {

// Packs the channels as a surface pixel, blue lowest: Word(1, 2, 3, 255) is 0xFF030201. The
// arguments are not masked, so each must stay within 0 to 255 or it spills into the next channel.
constexpr std::uint32_t Word(std::uint32_t B, std::uint32_t G, std::uint32_t R, std::uint32_t A) {
  return B | (G << 8) | (R << 16) | (A << 24);
}

struct CanvasFixture : ::testing::Test {
  TSurface surface;
  // The canvas is given the address of the surface, so the surface is declared first: members are
  // built in order of declaration and destroyed in reverse.
  TCanvas canvas{&surface};
  int changes = 0;

  void SetUp() override {
    surface.SetSize(20, 10);
    // The surface has 200 pixels, fewer than 256, so each gets its own blue value and a read from
    // the wrong place shows up. Pixel (3, 2) is index 43 and has blue 43.
    for (std::size_t i = 0; i < surface.Pixels.size(); ++i) {
      surface.Pixels[i] = Word(static_cast<std::uint32_t>(i % 256), 7, 9, 255);
    }
    canvas.OnChange = [this](const TRect&) { ++changes; };
  }
};

TEST_F(CanvasFixture, EmptyBitmapPaintsNothing) {
  TMemBitmap b(0, 0);
  EXPECT_TRUE(b.Bitmap().Empty());
  EXPECT_EQ(b.Bitmap().Width(), 0);
  const TSurface before = surface;
  b.DrawAt(canvas, 0, 0);
  TMemBitmap::DrawAt(nullptr, canvas, 0, 0);
  EXPECT_EQ(surface.Pixels, before.Pixels);
  EXPECT_EQ(changes, 0);
}

TEST_F(CanvasFixture, WhollyTransparentBitmapIsEmptyUntilAPixelShows) {
  TMemBitmap b(3, 2);
  // White at alpha 0 shows that alpha alone decides whether the bitmap counts as empty.
  b.Fill(Px(255, 255, 255, 0));
  EXPECT_EQ(b.Bitmap().Width(), 0);
  EXPECT_EQ(b.Bitmap().Height(), 0);
  const TSurface before = surface;
  b.DrawAt(canvas, 1, 1);
  EXPECT_EQ(surface.Pixels, before.Pixels);

  b.SetMemPixel(2, 1, Px(1, 2, 3, 255));
  // The size queries above have already built the empty snapshot; without this call the new pixel
  // would not be seen.
  b.InvalidateBitmap();
  EXPECT_EQ(b.Bitmap().Width(), 3);
  EXPECT_EQ(b.Bitmap().Height(), 2);
  b.DrawAt(canvas, 1, 1);
  // Bitmap pixel (2, 1) drawn at offset (1, 1) lands on (3, 2).
  EXPECT_EQ(surface.At(3, 2), Word(1, 2, 3, 255));
  EXPECT_EQ(surface.At(2, 2), before.At(2, 2));  // alpha 0 leaves the canvas alone
}

TEST_F(CanvasFixture, DrawAtComposesByStraightAlpha) {
  TMemBitmap b(3, 1);
  b.SetMemPixel(0, 0, Px(10, 20, 30, 255));
  b.SetMemPixel(1, 0, Px(255, 255, 255, 128));
  b.SetMemPixel(2, 0, Px(99, 99, 99, 0));
  surface.Pixels[0] = surface.Pixels[1] = surface.Pixels[2] = Word(0, 0, 0, 255);
  b.DrawAt(canvas, 0, 0);
  EXPECT_EQ(surface.At(0, 0), Word(10, 20, 30, 255));
  // White at alpha 128 over black gives 255 * 128 / 255 = 128 per channel, and the canvas stays
  // opaque.
  EXPECT_EQ(surface.At(1, 0), Word(128, 128, 128, 255));
  EXPECT_EQ(surface.At(2, 0), Word(0, 0, 0, 255));
  // One draw reports one change, not one for each pixel.
  EXPECT_EQ(changes, 1);
}

TEST_F(CanvasFixture, DrawAtClipsToTheCanvas) {
  TMemBitmap b(4, 4);
  b.Fill(Px(1, 1, 1, 255));
  const TSurface before = surface;
  // Columns 2 and 3 and rows 0 and 1 of the bitmap remain visible, covering canvas x 0 to 1 and y
  // 8 to 9.
  b.DrawAt(canvas, -2, 8);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool covered = x < 2 && y >= 8;
      EXPECT_EQ(surface.At(x, y), covered ? Word(1, 1, 1, 255) : before.At(x, y)) << x << "," << y;
    }
  }
}

TEST_F(CanvasFixture, PaintedBitmapIsASnapshotUntilInvalidated) {
  TMemBitmap b(2, 1);
  b.Fill(Px(5, 5, 5, 255));
  b.DrawAt(canvas, 0, 0);
  b.Fill(Px(6, 6, 6, 255));  // no InvalidateBitmap
  // Fill does not raise the flag, so the next draw repeats the old 5s.
  EXPECT_FALSE(b.BitmapInvalid());
  b.DrawAt(canvas, 4, 0);
  EXPECT_EQ(surface.At(4, 0), Word(5, 5, 5, 255));
  b.InvalidateBitmap();
  EXPECT_TRUE(b.BitmapInvalid());
  // This draw rebuilds the snapshot from the current pixels and lowers the flag.
  b.DrawAt(canvas, 4, 0);
  EXPECT_EQ(surface.At(4, 0), Word(6, 6, 6, 255));
  EXPECT_FALSE(b.BitmapInvalid());
  // Copies build their own snapshot.
  TMemBitmapRef dup(b.Duplicate());
  EXPECT_EQ(dup->Bitmap().Surface().At(1, 0), Word(6, 6, 6, 255));
}

TEST_F(CanvasFixture, CopyFromCanvasTakesTheAreaOpaque) {
  surface.Pixels[static_cast<std::size_t>(2 * 20 + 3)] = Word(1, 2, 3, 0);  // alpha is not taken over
  TMemBitmap b(4, 3);
  b.Fill(MemPixelTransparent);
  // The area lies wholly inside the canvas, so the green background must not appear anywhere.
  b.CopyFromCanvas(canvas, 3, 2, 0x00FF00);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::uint32_t w = surface.At(3 + x, 2 + y);
      EXPECT_EQ(b.GetMemPixel(x, y), Px(static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                        static_cast<std::uint8_t>(w >> 16), 255))
          << x << "," << y;
    }
  }
  EXPECT_FALSE(b.BitmapInvalid());
}

TEST_F(CanvasFixture, CopyFromCanvasFillsWhatLiesOutsideWithBackColor) {
  const TMemPixel back = Px(0x30, 0x20, 0x10, 255);  // from the colour 0x102030... red 0x10
  struct Case {
    std::int32_t X, Y;
  } cases[] = {{-10, 0}, {15, 7}, {-3, -4}, {100, 0}, {0, -50}};
  // The first three positions overlap the canvas in part: at (15, 7) the bitmap's first 5 columns
  // and 3 rows are inside, and at (-3, -4) just its last row from column 3 on. The last two miss
  // it entirely.
  for (const auto& c : cases) {
    TMemBitmap b(12, 5);
    b.Fill(MemPixelTransparent);
    b.CopyFromCanvas(canvas, c.X, c.Y, 0x00302010);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 12; ++x) {
        const int cx = c.X + x, cy = c.Y + y;
        TMemPixel expected = back;
        if (cx >= 0 && cx < 20 && cy >= 0 && cy < 10) {
          const std::uint32_t w = surface.At(cx, cy);
          expected = Px(static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                        static_cast<std::uint8_t>(w >> 16), 255);
        }
        // The assertion ends the test at the first mismatch, instead of reporting up to 60 pixels
        // for each case.
        ASSERT_EQ(b.GetMemPixel(x, y), expected) << "at " << c.X << "," << c.Y << " pixel " << x << "," << y;
      }
    }
  }
}

TEST(CopyFromCanvas, CanvasWithoutADeviceGivesBackColor) {
  TCanvas canvas;
  TMemBitmap b(3, 2);
  b.Fill(MemPixelTransparent);
  // With no surface behind the canvas the whole area counts as outside, so every pixel takes the
  // background at alpha 255.
  b.CopyFromCanvas(canvas, 0, 0, 0x00FF0000);  // blue
  for (int i = 0; i < b.PixelCount(); ++i) EXPECT_EQ(b.Data()[i], Px(255, 0, 0, 255));
  TMemBitmap empty(0, 0);
  EXPECT_NO_THROW(empty.CopyFromCanvas(canvas, 0, 0, 0));
}

// The result points into Data and copies nothing, so the vector must outlive it; a temporary would
// leave the pointer dangling. Lines are declared as padded to 4 bytes, which the data has to
// follow.
TRawImage Raw(std::int32_t W, std::int32_t H, std::uint8_t Bpp, TRawImageLineOrder Order,
              const std::vector<std::uint8_t>& Data) {
  TRawImage raw{};
  raw.Description.Format = TRawImageColorFormat::ricfRGBA;
  raw.Description.Width = W;
  raw.Description.Height = H;
  raw.Description.BitsPerPixel = Bpp;
  raw.Description.Depth = Bpp;
  raw.Description.LineOrder = Order;
  raw.Description.LineEnd = TRawImageLineEnd::rileDWordBoundary;
  raw.Data = Data.data();
  raw.DataSize = Data.size();
  return raw;
}

TEST(ReadRawImage, TakesBothDepthsAndLineOrders) {
  // 2 x 2; lines padded to 4 bytes at 24 bits (6 + 2 bytes).
  const std::vector<std::uint8_t> rgb24 = {1, 2, 3, 4, 5, 6, 0, 0,  // line 0
                                           7, 8, 9, 10, 11, 12, 0, 0};
  const std::vector<std::uint8_t> rgb32 = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  struct Case {
    std::uint8_t Bpp;
    TRawImageLineOrder Order;
    const std::vector<std::uint8_t>* Data;
  } cases[] = {{24, TRawImageLineOrder::riloTopToBottom, &rgb24},
               {24, TRawImageLineOrder::riloBottomToTop, &rgb24},
               {32, TRawImageLineOrder::riloTopToBottom, &rgb32},
               {32, TRawImageLineOrder::riloBottomToTop, &rgb32}};
  for (const auto& c : cases) {
    TMemBitmap b(2, 2);
    TMemBitmapTestAccess::ReadRawImage(b, Raw(2, 2, c.Bpp, c.Order, *c.Data));
    // In bottom-up data the first stored line belongs to the last row, so bytes 1 to 6 are
    // expected in row 1 instead of row 0. Alpha is expected as 255 even where the 32-bit data
    // holds 0.
    const bool up = c.Order == TRawImageLineOrder::riloBottomToTop;
    EXPECT_EQ(b.GetMemPixel(0, up ? 1 : 0), Px(1, 2, 3, 255)) << int(c.Bpp) << " " << up;
    EXPECT_EQ(b.GetMemPixel(1, up ? 1 : 0), Px(4, 5, 6, 255)) << int(c.Bpp) << " " << up;
    EXPECT_EQ(b.GetMemPixel(0, up ? 0 : 1), Px(7, 8, 9, 255)) << int(c.Bpp) << " " << up;
    EXPECT_EQ(b.GetMemPixel(1, up ? 0 : 1), Px(10, 11, 12, 255)) << int(c.Bpp) << " " << up;
  }
}

TEST(ReadRawImage, LeavesPixelsForOtherDepthsOrShortData) {
  const std::vector<std::uint8_t> data(16, 0xEE);
  const std::vector<std::uint8_t> shortData(10, 0xEE);
  const TRawImage cases[] = {
      Raw(2, 2, 16, TRawImageLineOrder::riloTopToBottom, data),
      Raw(2, 2, 32, TRawImageLineOrder::riloTopToBottom, shortData),
      Raw(3, 2, 24, TRawImageLineOrder::riloTopToBottom, data),  // another size
  };
  // At 16 bits the 16 bytes are more than enough, so the depth alone rules that image out. The
  // 32-bit image needs 16 bytes and has 10: its first line of 8 is complete, yet row 0 must stay
  // unchanged too, so the length has to be checked before anything is written.
  for (const auto& raw : cases) {
    TMemBitmap b(2, 2);
    b.Fill(Px(1, 1, 1, 1));
    TMemBitmapTestAccess::ReadRawImage(b, raw);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.Data()[i], Px(1, 1, 1, 1)) << int(raw.Description.BitsPerPixel);
  }
}

}  // namespace
}  // namespace ksv
