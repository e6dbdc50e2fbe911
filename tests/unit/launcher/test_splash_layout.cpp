// Size and place of the splash, the animation rectangle, and what the form's
// surface shows at several screen widths.
#include <cmath>

#include "launcher/resources.h"
#include "launcher/splash_fit.h"
#include "launcher_fixture.h"
#include "toolkit/png/png_decode.h"

namespace ksv::launcher {
namespace {

using headless::WindowEvent;

struct ScreenRow {
  std::int32_t ScreenWidth;
  std::int32_t W, H;          // computed before the cap
  std::int32_t WindowW, WindowH;
  std::int32_t Anim;
  TRect AnimRect;
};

// The nearest 32-bit float to Num / Den, found without trusting the code's
// own arithmetic: of the float candidates around the quotient, the one whose
// exact distance (in long double) is smallest.
float NearestFloat(std::int64_t Num, std::int64_t Den) {
  const float guess = static_cast<float>(static_cast<double>(Num) / static_cast<double>(Den));
  float best = guess;
  long double bestDistance = -1;
  for (float c : {std::nextafter(guess, -1.0f), guess, std::nextafter(guess, 2.0f)}) {
    const long double d = std::fabs(static_cast<long double>(c) * Den - Num);
    if (bestDistance < 0 || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

class ScreenWidthTable : public LauncherTest, public ::testing::WithParamInterface<ScreenRow> {};

TEST_P(ScreenWidthTable, SizesScalesAndAnimationRectangle) {
  const ScreenRow row = GetParam();
  P->ScreenWidthValue = row.ScreenWidth;
  P->Monitors = {{1, TRect{0, 0, row.ScreenWidth, 2000}, TRect{0, 0, row.ScreenWidth, 2000}}};
  P->Cursor = TPoint{10, 10};
  bool probed = false;
  At(1, [&](TSplashForm& F) {
    probed = true;
    EXPECT_EQ(F.Width(), row.WindowW);
    EXPECT_EQ(F.Height(), row.WindowH);
    EXPECT_EQ(TSplashFormTestAccess::ScaleX(F), NearestFloat(row.W, 1680));
    EXPECT_EQ(TSplashFormTestAccess::ScaleY(F), NearestFloat(row.H, 1050));
    EXPECT_EQ(F.AnimImage->Width(), row.Anim);
    EXPECT_EQ(F.AnimImage->Height(), row.Anim);
    EXPECT_EQ(F.AnimImage->BoundsRect(), row.AnimRect);
    EXPECT_EQ(F.Window()->Bounds().Width(), row.WindowW);
    EXPECT_EQ(F.Window()->Bounds().Height(), row.WindowH);
  });
  EXPECT_EQ(Run(), 0);  // no ksv.exe: the missing-file message ends the run
  EXPECT_TRUE(probed);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScreenWidthTable,
    ::testing::Values(ScreenRow{1024, 461, 288, 461, 288, 70, {195, 109, 265, 179}},
                      ScreenRow{1280, 576, 360, 576, 360, 88, {244, 136, 332, 224}},
                      ScreenRow{1350, 607, 379, 607, 379, 92, {257, 143, 349, 235}},
                      ScreenRow{1360, 612, 382, 612, 382, 93, {260, 145, 353, 238}},
                      ScreenRow{1366, 615, 384, 615, 384, 94, {260, 145, 354, 239}},
                      ScreenRow{1680, 756, 472, 756, 472, 115, {321, 179, 436, 294}},
                      ScreenRow{1920, 864, 540, 864, 540, 132, {366, 204, 498, 336}},
                      ScreenRow{2560, 1152, 720, 1152, 720, 176, {488, 272, 664, 448}},
                      ScreenRow{3840, 1728, 1080, 1680, 1050, 263, {709, 394, 972, 657}}),
    [](const ::testing::TestParamInfo<ScreenRow>& Info) { return std::to_string(Info.param.ScreenWidth); });

struct PlacementRow {
  const char* Name;
  std::vector<headless::MonitorInfo> Monitors;
  std::optional<TPoint> Cursor;
  TPoint Expected;
  TSize Size = {864, 540};
};

class Placement : public LauncherTest, public ::testing::WithParamInterface<PlacementRow> {};

TEST_P(Placement, CentresOnTheWorkAreaUnderTheCursor) {
  const PlacementRow& row = GetParam();
  P->ScreenWidthValue = 1920;
  P->ScreenHeightValue = 1080;
  P->Monitors = row.Monitors;
  P->Cursor = row.Cursor;
  EXPECT_EQ(Run(), 0);
  const TRect shown = Splash().Events.front().Bounds;  // the bounds the window was created with
  EXPECT_EQ(shown, (TRect{row.Expected.X, row.Expected.Y, row.Expected.X + row.Size.cx, row.Expected.Y + row.Size.cy}));
}

const headless::MonitorInfo kPrimary{1, TRect{0, 0, 1920, 1080}, TRect{0, 0, 1920, 1040}};
const headless::MonitorInfo kSecond{2, TRect{1920, 0, 3840, 1080}, TRect{1920, 0, 3840, 1080}};
const headless::MonitorInfo kSmallSecond{3, TRect{-800, 0, 0, 600}, TRect{-800, 0, 0, 560}};

INSTANTIATE_TEST_SUITE_P(
    Rows, Placement,
    ::testing::Values(
        PlacementRow{"OnePrimary", {kPrimary}, TPoint{100, 100}, {528, 250}},
        PlacementRow{"CursorOnSecond", {kPrimary, kSecond}, TPoint{2500, 300}, {2448, 270}},
        PlacementRow{"CursorOnPrimaryOfTwo", {kPrimary, kSecond}, TPoint{5, 5}, {528, 250}},
        // The size comes from the primary display, the place from the smaller
        // monitor; 864 x 540 would not fit its 800 x 560 work area, so the
        // splash is scaled down to its width.
        PlacementRow{"SmallerSecondScalesItDown", {kPrimary, kSmallSecond}, TPoint{-10, 10}, {-800, 30}, {800, 500}},
        // Outside every monitor: the nearest one.
        PlacementRow{"CursorOutsideGoesToNearest", {kPrimary, kSecond}, TPoint{5000, 500}, {2448, 270}},
        // No cursor position: (0, 0), on the primary monitor.
        PlacementRow{"NoCursorPosition", {kPrimary, kSecond}, std::nullopt, {528, 250}},
        // No monitor: the place the toolkit gave it at design size, centred on the screen.
        PlacementRow{"NoMonitor", {}, TPoint{100, 100}, {320, 140}},
        // No work area: the empty rectangle puts the centre at the origin.
        PlacementRow{"NoWorkArea", {{1, TRect{0, 0, 1920, 1080}, std::nullopt}}, TPoint{100, 100}, {-432, -270}}),
    [](const ::testing::TestParamInfo<PlacementRow>& Info) { return std::string(Info.param.Name); });

// The scale from 96-DPI units to pixels, and the place on the monitor.
struct FitRow {
  const char* Name;
  TSize Units;
  std::int32_t Dpi;
  std::optional<TRect> Work;
  TSplashScale Scale;
  TSize Pixels;
};

class SplashFit : public ::testing::TestWithParam<FitRow> {};

TEST_P(SplashFit, ScalesToTheMonitorOrToTheLargestSizeThatFits) {
  const FitRow& row = GetParam();
  const TSplashScale scale = FitSplash(row.Units, row.Dpi, row.Work);
  EXPECT_EQ(scale, row.Scale);
  EXPECT_EQ((TSize{scale(row.Units.cx), scale(row.Units.cy)}), row.Pixels);
  if (row.Work && !row.Work->IsEmpty()) {
    EXPECT_LE(scale(row.Units.cx), row.Work->Width());
    EXPECT_LE(scale(row.Units.cy), row.Work->Height());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SplashFit,
    ::testing::Values(
        FitRow{"FitsAtItsScale", {864, 540}, 144, TRect{0, 0, 1920, 1040}, {144, 96}, {1296, 810}},
        // Exactly as large as the work area still fits at its scale.
        FitRow{"JustFits", {1280, 680}, 144, TRect{0, 0, 1920, 1020}, {144, 96}, {1920, 1020}},
        FitRow{"TooTall", {1152, 720}, 144, TRect{2560, 0, 4480, 1020}, {1020, 720}, {1632, 1020}},
        FitRow{"TooWide", {864, 540}, 96, TRect{-800, 0, 0, 560}, {800, 864}, {800, 500}},
        FitRow{"NoWorkArea", {1152, 720}, 192, std::nullopt, {192, 96}, {2304, 1440}},
        FitRow{"EmptyWorkArea", {1152, 720}, 192, TRect{0, 0, 0, 0}, {192, 96}, {2304, 1440}}),
    [](const ::testing::TestParamInfo<FitRow>& Info) { return std::string(Info.param.Name); });

TEST(SplashPlace, CentredThenKeptInsideTheWorkArea) {
  const TRect work{1920, 0, 3840, 1040};
  // Centred as the work area's own centre gives it, rounded towards zero.
  EXPECT_EQ(CentredOn({864, 540}, CentreOf(work)), (TRect{2448, 250, 3312, 790}));
  EXPECT_EQ(KeptInside(TRect{2448, 250, 3312, 790}, work), (TRect{2448, 250, 3312, 790}));
  EXPECT_EQ(CentreOf(TRect{-801, -3, 0, 0}), (TPoint{-401, -2}));
  EXPECT_EQ(CentredOn({864, 540}, {0, 0}), (TRect{-432, -270, 432, 270}));
  // Poking out to the right and the bottom, or the left and the top.
  EXPECT_EQ(KeptInside(CentredOn({864, 540}, {3800, 1000}), work), (TRect{2976, 500, 3840, 1040}));
  EXPECT_EQ(KeptInside(CentredOn({864, 540}, {1900, -10}), work), (TRect{1920, 0, 2784, 540}));
  // A splash larger than the work area keeps its left and top edges on it.
  EXPECT_EQ(KeptInside(CentredOn({2000, 1100}, {2880, 520}), work), (TRect{1920, 0, 3920, 1100}));
  // An empty work area keeps it where it is.
  EXPECT_EQ(KeptInside(TRect{-432, -270, 432, 270}, TRect{}), (TRect{-432, -270, 432, 270}));
}

// ---- what the surface shows ------------------------------------------------------

struct SurfaceRow {
  std::int32_t ScreenWidth;
  std::int32_t W, H;
};

class SplashSurface : public LauncherTest, public ::testing::WithParamInterface<SurfaceRow> {};

std::uint32_t Word(const TMemPixel& P) {
  return (std::uint32_t{P.alpha} << 24) | (std::uint32_t{P.red} << 16) | (std::uint32_t{P.green} << 8) | P.blue;
}

std::uint32_t OpaqueWord(TColor C) {
  return 0xFF000000u | ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF);
}

TEST_P(SplashSurface, ShowsTheFittedBackgroundWithTheLabelsInPlace) {
  const SurfaceRow row = GetParam();
  P->ScreenWidthValue = row.ScreenWidth;
  WriteFile("package.json", R"({"version": "2.5", "edition": "Pro", "licence": "Licensed to Ada"})");
  bool probed = false;
  At(1, [&](TSplashForm& F) {
    probed = true;
    ASSERT_EQ(F.Width(), row.W);
    ASSERT_EQ(F.Height(), row.H);
    const TSurface& surface = F.Surface();
    ASSERT_EQ(surface.Width, row.W);
    ASSERT_EQ(surface.Height, row.H);
    // What the window shows is what the surface holds.
    EXPECT_EQ(F.Window() ? 1 : 0, 1);
    const headless::WindowRecord& window = Splash();
    EXPECT_EQ(window.Screen.Pixels, surface.Pixels);

    // The labels: the version's right edge 26 pixels from the right, the
    // licence 8 from the left, their centres at 170 and 707 of 800.
    const TRect version = F.VersionLabel->BoundsRect();
    const TRect licence = F.LicenceLabel->BoundsRect();
    auto centre = [&](std::int32_t DesignCentre) {
      return static_cast<std::int32_t>(std::floor(row.H * DesignCentre / 800.0 + 0.5));
    };
    EXPECT_EQ(version.Right, row.W - 26);
    EXPECT_EQ(version.Top, centre(170) - version.Height() / 2);
    EXPECT_EQ(licence.Left, 8);
    EXPECT_EQ(licence.Top, centre(707) - licence.Height() / 2);
    const TSize versionText = F.VersionLabel->TextSize();
    EXPECT_EQ(version.Width(), versionText.cx);
    EXPECT_EQ(version.Height(), versionText.cy);

    // The background: the picture scaled to the fitted size, centred; a
    // single row of the form's colour when the fit is one row short.
    auto png = resources::Find(resources::BackgroundPictureName);
    ASSERT_TRUE(png.has_value());
    TSurface decoded;
    ASSERT_TRUE(DecodePng(*png, decoded));
    ASSERT_EQ(decoded.Width, 1680);
    ASSERT_EQ(decoded.Height, 1050);
    TMemBitmap picture(1680, 1050);
    for (std::size_t i = 0; i < decoded.Pixels.size(); ++i) {
      const std::uint32_t w = decoded.Pixels[i];
      picture.Data()[i] = TMemPixel{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                    static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    }
    const std::int32_t e = 1050 * row.W / 1680;
    const std::int32_t dw = row.H < e ? 1680 * row.H / 1050 : row.W;
    const std::int32_t dh = row.H < e ? row.H : e;
    const std::int32_t ox = (row.W - dw) / 2, oy = (row.H - dh) / 2;
    TMemBitmapRef scaled(picture.Resample(dw, dh));
    const TColor shadow = headless::HeadlessPlatform::ButtonShadowColor;
    const TColor highlight = headless::HeadlessPlatform::ButtonHighlightColor;
    auto inside = [](const TRect& R, std::int32_t X, std::int32_t Y) {
      return X >= R.Left && X < R.Right + 1 && Y >= R.Top && Y < R.Bottom + 1;
    };
    std::int64_t mismatches = 0, versionInk = 0, licenceInk = 0;
    for (std::int32_t y = 0; y < row.H; ++y) {
      for (std::int32_t x = 0; x < row.W; ++x) {
        const std::uint32_t got = surface.At(x, y);
        if (inside(version, x, y)) {
          // Disabled style: shadow and highlight only, never the white font colour... of
          // a different pixel value than the picture beneath.
          if (got == OpaqueWord(shadow) || got == OpaqueWord(highlight)) ++versionInk;
          continue;
        }
        if (inside(licence, x, y)) {
          if (got == OpaqueWord(clWhite)) ++licenceInk;
          continue;
        }
        std::uint32_t want = OpaqueWord(5062712);
        if (x >= ox && x < ox + dw && y >= oy && y < oy + dh) want = Word(scaled->GetMemPixel(x - ox, y - oy));
        if (got != want) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(versionInk, 0);
    EXPECT_GT(licenceInk, 0);
    if (row.H > row.W * 5 / 8) {
      EXPECT_EQ(dh, row.H - 1);
      EXPECT_EQ(surface.At(row.W / 2, row.H - 1), OpaqueWord(5062712));
    } else {
      EXPECT_EQ(dh, row.H);
    }
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(probed);
}

INSTANTIATE_TEST_SUITE_P(Rows, SplashSurface,
                         ::testing::Values(SurfaceRow{1280, 576, 360}, SurfaceRow{1920, 864, 540},
                                           SurfaceRow{1371, 617, 386}),
                         [](const ::testing::TestParamInfo<SurfaceRow>& Info) {
                           return std::to_string(Info.param.ScreenWidth);
                         });

// The disabled version label draws highlight one pixel right and down, then
// shadow at its place: the first glyph's top-left pixel is shadow, the pixel
// one beyond its bottom-right corner highlight.
TEST_F(LauncherTest, VersionLabelIsDrawnInTheDisabledStyle) {
  WriteFile("package.json", R"({"version": "9"})");
  At(1, [&](TSplashForm& F) {
    const TSurface& s = F.Surface();
    const TRect r = F.VersionLabel->BoundsRect();
    EXPECT_EQ(F.VersionLabel->Caption(), "v9\r\n");
    EXPECT_FALSE(F.VersionLabel->Enabled());
    platform::FontSpec font = F.VersionLabel->Font();
    EXPECT_EQ(font.Name, "Arial Narrow");
    EXPECT_EQ(font.Height, -16);
    EXPECT_TRUE(font.Bold);
    const std::int32_t glyphH = headless::HeadlessPlatform::GlyphHeight(font);
    const std::int32_t advance = headless::HeadlessPlatform::GlyphAdvance(font);
    EXPECT_EQ(s.At(r.Left, r.Top + 1), OpaqueWord(headless::HeadlessPlatform::ButtonShadowColor));
    EXPECT_EQ(s.At(r.Left + advance - 1, r.Top + 1 + glyphH),
              OpaqueWord(headless::HeadlessPlatform::ButtonHighlightColor));
  });
  EXPECT_EQ(Run(), 0);
}

}  // namespace
}  // namespace ksv::launcher
