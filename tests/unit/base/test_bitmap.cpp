/*
 * Exercises TBitmap's exchange of pixels with raw image descriptions in both directions. Raw32
 * wraps a byte vector in a description, which the load tests pass to LoadFromRawImage, altered by
 * a field where a variant is needed. The export tests go the other way: they paint through the
 * bitmap's canvas and then inspect the bytes that RawImage reports. Row order and line padding
 * differ between the 24-bit and 32-bit cases, so the expected offsets are worked out for each
 * format.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/bitmap.h"
#include "base/errors.h"
#include "base/stream.h"

namespace ksv {
namespace {

// The result borrows Data's buffer, so the vector must outlive it and must not be resized
// meanwhile. The shifts put blue in a pixel's first byte and alpha in its last.
TRawImage Raw32(std::int32_t W, std::int32_t H, const std::vector<std::uint8_t>& Data) {
  TRawImage raw{};
  auto& d = raw.Description;
  d.Format = TRawImageColorFormat::ricfRGBA;
  d.Width = W;
  d.Height = H;
  d.Depth = 32;
  d.BitsPerPixel = 32;
  d.LineEnd = TRawImageLineEnd::rileDWordBoundary;
  d.RedPrec = d.GreenPrec = d.BluePrec = d.AlphaPrec = 8;
  d.RedShift = 16;
  d.GreenShift = 8;
  d.BlueShift = 0;
  d.AlphaShift = 24;
  raw.Data = Data.data();
  raw.DataSize = Data.size();
  return raw;
}

TEST(RawImageDescription, BytesPerLineFollowsTheLineEnd) {
  TRawImageDescription d;
  // 5 pixels of 24 bits take 15 bytes; rounding up to a multiple of 2 or of 4 gives 16 either way.
  d.Width = 5;
  d.BitsPerPixel = 24;
  d.LineEnd = TRawImageLineEnd::rileByteBoundary;
  EXPECT_EQ(d.BytesPerLine(), 15u);
  d.LineEnd = TRawImageLineEnd::rileWordBoundary;
  EXPECT_EQ(d.BytesPerLine(), 16u);
  d.LineEnd = TRawImageLineEnd::rileDWordBoundary;
  EXPECT_EQ(d.BytesPerLine(), 16u);
  d.Width = 0;
  EXPECT_EQ(d.BytesPerLine(), 0u);
}

TEST(Bitmap, LoadsA32BitRawImageAsACopy) {
  std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8,  // row 0: BGRA, BGRA
                                    9, 10, 11, 12, 13, 14, 15, 16};
  TBitmap bmp;
  ASSERT_TRUE(bmp.LoadFromRawImage(Raw32(2, 2, data)));
  EXPECT_EQ(bmp.Width(), 2);
  EXPECT_EQ(bmp.Height(), 2);
  EXPECT_EQ(bmp.Surface().At(1, 0), 0x08070605u);
  data[4] = 99;  // the bitmap keeps its own copy
  EXPECT_EQ(bmp.Surface().At(1, 0), 0x08070605u);

  auto bottomUp = Raw32(2, 2, data);
  bottomUp.Description.LineOrder = TRawImageLineOrder::riloBottomToTop;
  ASSERT_TRUE(bmp.LoadFromRawImage(bottomUp));
  // The second row in memory, bytes 9 to 12, is now the top one.
  EXPECT_EQ(bmp.Surface().At(0, 0), 0x0C0B0A09u);
}

TEST(Bitmap, RefusesDescriptionsItCannotTake) {
  const std::vector<std::uint8_t> data(16, 0xAB);
  TBitmap bmp;
  bmp.SetSize(1, 1);
  // 2 x 3 pixels need 24 bytes, but only 16 are given.
  auto tooSmall = Raw32(2, 3, data);
  auto depth16 = Raw32(2, 2, data);
  depth16.Description.BitsPerPixel = 16;
  auto msb = Raw32(2, 2, data);
  msb.Description.ByteOrder = TRawImageByteOrder::riboMSBFirst;
  auto oddShift = Raw32(2, 2, data);
  oddShift.Description.RedShift = 4;
  auto noData = Raw32(2, 2, data);
  noData.Data = nullptr;
  for (const auto& raw : {tooSmall, depth16, msb, oddShift, noData}) {
    EXPECT_FALSE(bmp.LoadFromRawImage(raw));
    EXPECT_EQ(bmp.Width(), 1);  // left as it was
  }
}

TEST(Bitmap, RawImageOf24BitIsBottomUpAndPadded) {
  TBitmap bmp;
  bmp.SetPixelFormat(TPixelFormat::pf24bit);
  bmp.SetSize(3, 2);
  EXPECT_EQ(bmp.Surface().At(0, 0) >> 24, 255u);  // no alpha in this format: opaque
  bmp.Canvas().Brush.Color = 0x00030201;  // red 1, green 2, blue 3
  bmp.Canvas().FillRect(Rect(0, 0, 3, 1));  // top row
  const TRawImage raw = bmp.RawImage();
  EXPECT_EQ(raw.Description.BitsPerPixel, 24);
  EXPECT_EQ(raw.Description.LineOrder, TRawImageLineOrder::riloBottomToTop);
  // 3 pixels take 9 bytes, padded to 12; two lines make 24.
  ASSERT_EQ(raw.Description.BytesPerLine(), 12u);
  ASSERT_EQ(raw.DataSize, 24u);
  // The top row is the second line in memory, blue first.
  EXPECT_EQ(raw.Data[12], 3);
  EXPECT_EQ(raw.Data[13], 2);
  EXPECT_EQ(raw.Data[14], 1);
  EXPECT_EQ(raw.Data[0], 0);
}

TEST(Bitmap, RawImageOf32BitIsTopDownBGRA) {
  TBitmap bmp;
  bmp.SetSize(2, 1);
  bmp.Canvas().Brush.Color = 0x00030201;
  bmp.Canvas().FillRect(Rect(1, 0, 2, 1));
  const TRawImage raw = bmp.RawImage();
  EXPECT_EQ(raw.Description.BitsPerPixel, 32);
  EXPECT_EQ(raw.Description.LineOrder, TRawImageLineOrder::riloTopToBottom);
  ASSERT_EQ(raw.DataSize, 8u);
  EXPECT_EQ(raw.Data[4], 3);
  // FillRect set the alpha of pixel 1, while pixel 0 was never painted and keeps alpha 0.
  EXPECT_EQ(raw.Data[7], 255);
  EXPECT_EQ(raw.Data[3], 0);
}

TEST(Bitmap, StreamsAreNotSupported) {
  TBitmap bmp;
  TMemoryStream s;
  EXPECT_THROW(bmp.LoadFromStream(s), EStreamError);
  bmp.SaveToStream(s);
  EXPECT_EQ(s.Size(), 0);
}

}  // namespace
}  // namespace ksv
