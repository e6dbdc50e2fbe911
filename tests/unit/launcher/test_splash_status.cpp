// The status line and the progress bar, pixel for pixel at 96 and 192 DPI,
// on the headless backend (whose font draws each character as a box).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/splash_status.h"
#include "toolkit/headless/headless_platform.h"

namespace ksv::launcher {
namespace {

// A splash 45 % of a 1920-pixel screen wide: 864 x 540 in 96-DPI units.
const float kScaleX = static_cast<float>(864.0 / 1680.0);
const float kScaleY = static_cast<float>(540.0 / 1050.0);
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
// The default track colour 0x7A6A5C (red 0x5C, green 0x6A, blue 0x7A) as a pixel.
constexpr std::uint32_t kTrack = 0xFF5C6A7A;

// The licence label's font at a display scale: the default face, italic.
platform::FontSpec LicenceFont(std::int32_t Dpi) {
  platform::FontSpec f;
  f.Italic = true;
  f.Color = clWhite;
  f.PixelsPerInch = Dpi;
  return f;
}

// A picture in which every pixel differs from its neighbours.
TSurface Picture(std::int32_t W, std::int32_t H) {
  TSurface s;
  s.SetSize(W, H);
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) s.Row(y)[x] = 0xFF000000u | static_cast<std::uint32_t>(x * 7 + y * 131);
  return s;
}

void FillRect(TSurface& S, TRect R, std::uint32_t Word) {
  for (std::int32_t y = R.Top; y < R.Bottom; ++y)
    for (std::int32_t x = R.Left; x < R.Right; ++x) S.Row(y)[x] = Word;
}

// Where a surface differs from the expected one: the first pixel, or none.
std::string FirstDifference(const TSurface& Got, const TSurface& Want) {
  if (Got.Width != Want.Width || Got.Height != Want.Height) return "size differs";
  for (std::int32_t y = 0; y < Got.Height; ++y)
    for (std::int32_t x = 0; x < Got.Width; ++x)
      if (Got.At(x, y) != Want.At(x, y)) return "first difference at " + std::to_string(x) + "," + std::to_string(y);
  return "";
}

struct ScaleRow {
  const char* Name;
  std::int32_t Dpi;
  TSize Window;
  // Worked out by hand from the default places: each design edge times the
  // scale, rounded, then times Dpi / 96.
  TRect StatusArea;
  TRect ProgressArea;
  // "abc" in the box font: where its first box starts, the box size and
  // the advance.
  TPoint FirstBox;
  TSize Box;
  std::int32_t Advance;
  std::int32_t HalfFilled;  // the bar's filled width at 50 %
};

void PrintTo(const ScaleRow& Row, std::ostream* Os) { *Os << Row.Name; }

class AtScale : public ::testing::TestWithParam<ScaleRow> {
 protected:
  headless::ScopedHeadlessPlatform P;
};

TEST_P(AtScale, StatusAndProgressDrawExactlyWhereTheyBelong) {
  const ScaleRow& row = GetParam();
  TSurface surface = Picture(row.Window.cx, row.Window.cy);
  const TSurface picture = surface;
  TCanvas canvas(&surface);
  std::vector<TRect> changes;
  canvas.OnChange = [&](const TRect& R) { changes.push_back(R); };

  TSplashStatus status;
  status.LayOut(kScaleX, kScaleY, row.Dpi, 96, LicenceFont(row.Dpi));
  EXPECT_EQ(status.StatusArea(), row.StatusArea);
  EXPECT_EQ(status.ProgressArea(), row.ProgressArea);

  // Nothing is drawn before the first message.
  status.Paint(canvas);
  EXPECT_EQ(FirstDifference(surface, picture), "");
  EXPECT_TRUE(changes.empty());

  status.SetStatus("abc");
  status.SetProgress(50);
  status.Paint(canvas);
  TSurface want = picture;
  for (int i = 0; i < 3; ++i)
    FillRect(want, TRect{row.FirstBox.X + i * row.Advance, row.FirstBox.Y, row.FirstBox.X + i * row.Advance + row.Box.cx,
                         row.FirstBox.Y + row.Box.cy},
             kWhite);
  const TRect& bar = row.ProgressArea;
  FillRect(want, TRect{bar.Left, bar.Top, bar.Left + row.HalfFilled, bar.Bottom}, kWhite);
  FillRect(want, TRect{bar.Left + row.HalfFilled, bar.Top, bar.Right, bar.Bottom}, kTrack);
  EXPECT_EQ(FirstDifference(surface, want), "");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (TRect{row.StatusArea.Left, row.StatusArea.Top, row.StatusArea.Right, row.ProgressArea.Bottom}));

  // Taken away, both leave the picture exactly as it was.
  status.SetStatus("");
  status.SetProgress(std::nullopt);
  status.Paint(canvas);
  EXPECT_EQ(FirstDifference(surface, picture), "");
}

INSTANTIATE_TEST_SUITE_P(
    Dpi, AtScale,
    ::testing::Values(
        // 96 DPI: status {440,672,1240,708} -> {226,346,638,364}; the bar
        // {712,716,968,722} -> {366,368,498,371}. "abc" is 18 x 15:
        // x = 226 + (412 - 18) / 2, y = 346 + (18 - 15) / 2, boxes below a
        // one-pixel gap, 5 x 12 every 6 pixels.
        ScaleRow{"At96", 96, {864, 540}, {226, 346, 638, 364}, {366, 368, 498, 371}, {423, 348}, {5, 12}, 6, 66},
        // 192 DPI: every edge twice as far; "abc" is 36 x 27 in boxes of
        // 11 x 24 every 12: x = 452 + (824 - 36) / 2, y = 692 + (36 - 27) / 2.
        ScaleRow{"At192", 192, {1728, 1080}, {452, 692, 1276, 728}, {732, 736, 996, 742}, {846, 697}, {11, 24}, 12,
                 132}),
    [](const ::testing::TestParamInfo<ScaleRow>& Info) { return std::string(Info.param.Name); });

class SplashStatus : public ::testing::Test {
 protected:
  headless::ScopedHeadlessPlatform P;
  TSurface Surface = Picture(864, 540);
  const TSurface Original = Surface;
  TCanvas Canvas{&Surface};
  TSplashStatus Status;
  void SetUp() override { Status.LayOut(kScaleX, kScaleY, 96, 96, LicenceFont(96)); }
};

TEST_F(SplashStatus, ANewTextReplacesTheOldOne) {
  Status.SetStatus("a much longer text than the next");
  Status.Paint(Canvas);
  Status.SetStatus("x");
  Status.Paint(Canvas);
  TSurface want = Original;
  // "x" is 6 x 15: x = 226 + (412 - 6) / 2, y = 347, its box one pixel lower.
  FillRect(want, TRect{429, 348, 434, 360}, kWhite);
  EXPECT_EQ(FirstDifference(Surface, want), "");
}

TEST_F(SplashStatus, ProgressMovesAndRoundsToThePixel) {
  // 132 pixels wide: 33 % is 43.56 pixels, drawn as 44.
  for (const int percent : {0, 33, 100, 12}) {
    Status.SetProgress(percent);
    Status.Paint(Canvas);
  }
  TSurface want = Original;
  FillRect(want, TRect{366, 368, 366 + 16, 371}, kWhite);  // 12 % of 132 is 15.84
  FillRect(want, TRect{366 + 16, 368, 498, 371}, kTrack);
  EXPECT_EQ(FirstDifference(Surface, want), "");
  Status.SetProgress(250);  // out of range: held at the end
  EXPECT_EQ(Status.Progress(), 100);
  Status.SetProgress(-3);
  EXPECT_EQ(Status.Progress(), 0);
}

TEST_F(SplashStatus, TextThatDoesNotFitEndsWithAnEllipsis) {
  Status.SetStatus(std::string(120, 'm'));
  Status.Paint(Canvas);
  // 412 pixels hold 68 characters of 6: 67 letters and the ellipsis.
  EXPECT_EQ(Status.DrawnStatus(), std::string(67, 'm') + "\xE2\x80\xA6");
  // Nothing outside the status line changed.
  TSurface outside = Surface;
  const TRect a = Status.StatusArea();
  for (std::int32_t y = a.Top; y < a.Bottom; ++y)
    for (std::int32_t x = a.Left; x < a.Right; ++x) outside.Row(y)[x] = Original.At(x, y);
  EXPECT_EQ(FirstDifference(outside, Original), "");
  EXPECT_NE(FirstDifference(Surface, Original), "");
}

// After a new layout the form paints its picture at the new size, then the
// status and bar are drawn anew there, with nothing of the old places.
TEST_F(SplashStatus, ANewLayoutDrawsBothAtTheNewScale) {
  Status.SetStatus("abc");
  Status.SetProgress(50);
  Status.Paint(Canvas);
  Surface = Picture(1728, 1080);
  const TSurface picture = Surface;
  Status.LayOut(kScaleX, kScaleY, 192, 96, LicenceFont(192));
  Status.Paint(Canvas);
  TSurface want = picture;
  for (int i = 0; i < 3; ++i) FillRect(want, TRect{846 + i * 12, 697, 846 + i * 12 + 11, 697 + 24}, kWhite);
  FillRect(want, TRect{732, 736, 864, 742}, kWhite);
  FillRect(want, TRect{864, 736, 996, 742}, kTrack);
  EXPECT_EQ(FirstDifference(Surface, want), "");
  // And it takes away what it drew there, down to the picture.
  Status.SetStatus("");
  Status.SetProgress(std::nullopt);
  Status.Paint(Canvas);
  EXPECT_EQ(FirstDifference(Surface, picture), "");
}

// Places and colours come from the style (the form description's).
TEST_F(SplashStatus, StyleGivesPlacesAndColours) {
  TSplashStatusStyle style;
  style.ProgressRect = TRect{0, 0, 1680, 20};
  style.ProgressColor = 0x0000FF;       // red
  style.ProgressTrackColor = 0x00FF00;  // green
  TSplashStatus status(style);
  status.LayOut(kScaleX, kScaleY, 96, 96, LicenceFont(96));
  EXPECT_EQ(status.ProgressArea(), (TRect{0, 0, 864, 10}));
  status.SetProgress(25);
  status.Paint(Canvas);
  EXPECT_EQ(Surface.At(0, 0), 0xFFFF0000u);
  EXPECT_EQ(Surface.At(215, 9), 0xFFFF0000u);
  EXPECT_EQ(Surface.At(216, 0), 0xFF00FF00u);
  EXPECT_EQ(Surface.At(863, 9), 0xFF00FF00u);
  EXPECT_EQ(Surface.At(0, 10), Original.At(0, 10));
}

}  // namespace
}  // namespace ksv::launcher
