// The splash at display scales other than 100 %: it covers the physical
// pixels a system-scaled launcher would get (sized in the primary's 96-DPI
// units, drawn at the scale of the monitor under the cursor), with its
// animation rectangle, label distances and fonts scaled alike; where that
// would not fit the monitor's work area, it is drawn at the largest scale
// that fits.
#include "launcher/resources.h"
#include "launcher_fixture.h"
#include "toolkit/png/png_decode.h"

namespace ksv::launcher {
namespace {

struct DpiRow {
  const char* Name;
  std::int32_t PrimaryWidth;  // physical pixels
  std::vector<headless::MonitorInfo> Monitors;
  TPoint Cursor;
  TRect Window;    // physical screen coordinates
  TRect AnimRect;  // client coordinates
  std::int32_t VersionGap, LicenceGap;  // label distances from the right and left edges
  std::int32_t VersionFontHeight;       // -16 at 96 DPI
  std::int32_t LicenceFontPpi;          // 0: the default font unscaled
  // The system DPI, when the user changed the primary's scale since signing
  // in; otherwise it is the primary's scale.
  std::optional<std::int32_t> SystemDpi = std::nullopt;
};

headless::MonitorInfo Monitor(std::uintptr_t Handle, TRect Bounds, std::int32_t Dpi) {
  // A task bar of 40 pixels at 96 DPI along the bottom.
  TRect work = Bounds;
  work.Bottom -= platform::MulDivRound(40, Dpi, 96);
  return headless::MonitorInfo{Handle, Bounds, work, Dpi};
}

class SplashAtDpi : public LauncherTest, public ::testing::WithParamInterface<DpiRow> {};

TEST_P(SplashAtDpi, WindowAnimationLabelsAndFontsFollowTheMonitorScale) {
  const DpiRow& row = GetParam();
  P->ScreenWidthValue = row.PrimaryWidth;
  P->Monitors = row.Monitors;
  P->Cursor = row.Cursor;
  P->SystemDpiValue = row.SystemDpi;
  WriteFile("package.json", R"({"version": "2.5", "edition": "Pro", "licence": "Licensed to Ada"})");
  bool probed = false;
  At(1, [&](TSplashForm& F) {
    probed = true;
    EXPECT_EQ(F.Window()->Bounds(), row.Window);
    EXPECT_EQ(F.AnimImage->BoundsRect(), row.AnimRect);
    const TRect version = F.VersionLabel->BoundsRect();
    const TRect licence = F.LicenceLabel->BoundsRect();
    EXPECT_EQ(version.Right, row.Window.Width() - row.VersionGap);
    EXPECT_EQ(licence.Left, row.LicenceGap);
    // Vertical centres keep their share of the height (170 and 707 of 800).
    EXPECT_EQ(version.Top, platform::MulDivRound(row.Window.Height(), 170, 800) - version.Height() / 2);
    EXPECT_EQ(licence.Top, platform::MulDivRound(row.Window.Height(), 707, 800) - licence.Height() / 2);
    EXPECT_EQ(platform::ScaledFontHeight(F.VersionLabel->Font()), row.VersionFontHeight);
    EXPECT_EQ(F.LicenceLabel->Font().PixelsPerInch, row.LicenceFontPpi);
    // Labels are sized to their text in the scaled font.
    EXPECT_EQ(version.Height(), F.VersionLabel->TextSize().cy);
    EXPECT_EQ(licence.Height(), F.LicenceLabel->TextSize().cy);
    EXPECT_EQ(F.Surface().Width, row.Window.Width());
    EXPECT_EQ(F.Surface().Height, row.Window.Height());
    std::vector<const headless::WindowEvent*> moves;
    for (const headless::WindowEvent& e : Splash().Events) {
      if (e.Kind == headless::WindowEvent::TKind::SetBounds) moves.push_back(&e);
    }
    if (!row.SystemDpi) {
      // Made in its place: the window was never moved.
      EXPECT_TRUE(moves.empty());
    } else {
      // Made for the system DPI, then laid out again for the scale its
      // monitor has, in one move, before anything was shown or painted.
      ASSERT_EQ(moves.size(), 1u);
      ASSERT_FALSE(Splash().Presents.empty());
      EXPECT_LT(moves[0]->Seq, Splash().Presents.front().Seq);
      for (const headless::WindowEvent& e : Splash().Events) {
        if (e.Kind == headless::WindowEvent::TKind::Show) {
          EXPECT_LT(moves[0]->Seq, e.Seq);
        }
      }
    }
  });
  EXPECT_EQ(Run(), 0);  // no ksv.exe: the missing-file message ends the run
  EXPECT_TRUE(probed);
}

const TRect k1080{0, 0, 1920, 1080};

INSTANTIATE_TEST_SUITE_P(
    Rows, SplashAtDpi,
    ::testing::Values(
        // One monitor of 1920 x 1080 at 100 %: exactly the unscaled splash.
        DpiRow{"Fhd96", 1920, {Monitor(1, k1080, 96)}, {10, 10}, {528, 250, 1392, 790}, {366, 204, 498, 336}, 26, 8,
               -16, 0},
        // 125 %: 1536 units wide; 691 x 432 units drawn at 864 x 540.
        DpiRow{"Fhd120", 1920, {Monitor(1, k1080, 120)}, {10, 10}, {528, 245, 1392, 785}, {366, 205, 498, 336}, 33,
               10, -20, 120},
        // 150 % of 2880 x 1620: 1920 units, so the 864 x 540 splash at 1296 x 810.
        DpiRow{"Qhd144", 2880, {Monitor(1, {0, 0, 2880, 1620}, 144)}, {10, 10}, {792, 375, 2088, 1185},
               {549, 306, 747, 504}, 39, 12, -24, 144},
        // 200 % of 3840 x 2160.
        DpiRow{"Uhd192", 3840, {Monitor(1, {0, 0, 3840, 2160}, 192)}, {10, 10}, {1056, 500, 2784, 1580},
               {732, 408, 996, 672}, 52, 16, -32, 192},
        // The same two after the user changed the primary's scale without
        // signing in again: the same pixels.
        DpiRow{"Uhd192SignedInAt96", 3840, {Monitor(1, {0, 0, 3840, 2160}, 192)}, {10, 10},
               {1056, 500, 2784, 1580}, {732, 408, 996, 672}, 52, 16, -32, 192, 96},
        // The system's own font comes at the system DPI, so at 96 it is scaled.
        DpiRow{"Fhd96SignedInAt144", 1920, {Monitor(1, k1080, 96)}, {10, 10}, {528, 250, 1392, 790},
               {366, 204, 498, 336}, 26, 8, -16, 96, 144},
        // 200 % of 1920 x 1080 (Wine's 192 DPI on a 1920 screen): 960 units
        // wide, 432 x 270 units, the same 864 x 540 pixels as at 100 %.
        DpiRow{"Fhd192", 1920, {Monitor(1, k1080, 192)}, {10, 10}, {528, 230, 1392, 770}, {366, 204, 498, 336}, 52,
               16, -32, 192},
        // A 200 % primary with a 100 % secondary under the cursor: the size in
        // the primary's units, drawn at the secondary's scale.
        DpiRow{"Primary200Secondary100",
               3840,
               {Monitor(1, {0, 0, 3840, 2160}, 192), Monitor(2, {3840, 0, 5760, 1080}, 96)},
               {4000, 100},
               {4368, 250, 5232, 790},
               {366, 204, 498, 336},
               26,
               8,
               -16,
               0},
        // The reverse: a 100 % primary, the cursor on a 200 % secondary.
        DpiRow{"Primary100Secondary200",
               1920,
               {Monitor(1, k1080, 96), Monitor(2, {1920, 0, 5760, 2160}, 192)},
               {2500, 100},
               {2976, 500, 4704, 1580},
               {732, 408, 996, 672},
               52,
               16,
               -32,
               192},
        // A 2560 x 1440 primary at 100 % beside a 1920 x 1080 panel at 150 %
        // under the cursor: 1152 x 720 units would be 1728 x 1080 pixels on
        // a work area 1,020 high, so the splash is drawn at 1020 / 720 of its
        // units instead, 1632 x 1020, and its animation with it.
        DpiRow{"Primary100Secondary150",
               2560,
               {Monitor(1, {0, 0, 2560, 1440}, 96), Monitor(2, {2560, 0, 4480, 1080}, 144)},
               {3000, 500},
               {2704, 0, 4336, 1020},
               {691, 385, 941, 635},
               39,
               12,
               -24,
               144}),
    [](const ::testing::TestParamInfo<DpiRow>& Info) { return std::string(Info.param.Name); });

// At 200 % the background is resampled from its source straight to the
// physical size: every pixel outside the labels is the source resampled once,
// also when the splash was first laid out for a system DPI of 96 (the user
// changed the primary's scale since signing in) and again for its window's.
class SplashBackgroundAt200 : public LauncherTest, public ::testing::WithParamInterface<std::optional<std::int32_t>> {};

TEST_P(SplashBackgroundAt200, IsResampledStraightToThePhysicalSize) {
  P->ScreenWidthValue = 3840;
  P->Monitors = {Monitor(1, {0, 0, 3840, 2160}, 192)};
  P->Cursor = TPoint{10, 10};
  P->SystemDpiValue = GetParam();
  bool probed = false;
  At(1, [&](TSplashForm& F) {
    probed = true;
    const TSurface& surface = F.Surface();
    ASSERT_EQ(surface.Width, 1728);
    ASSERT_EQ(surface.Height, 1080);
    auto png = resources::Find(resources::BackgroundPictureName);
    ASSERT_TRUE(png.has_value());
    TSurface decoded;
    ASSERT_TRUE(DecodePng(*png, decoded));
    TMemBitmap picture(decoded.Width, decoded.Height);
    for (std::size_t i = 0; i < decoded.Pixels.size(); ++i) {
      const std::uint32_t w = decoded.Pixels[i];
      picture.Data()[i] = TMemPixel{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                    static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    }
    TMemBitmapRef scaled(picture.Resample(1728, 1080));
    const TRect version = F.VersionLabel->BoundsRect();
    const TRect licence = F.LicenceLabel->BoundsRect();
    auto inLabel = [&](std::int32_t X, std::int32_t Y) {
      for (const TRect& r : {version, licence}) {
        if (X >= r.Left && X < r.Right + 2 && Y >= r.Top && Y < r.Bottom + 2) return true;
      }
      return false;
    };
    std::int64_t mismatches = 0;
    for (std::int32_t y = 0; y < 1080; ++y) {
      for (std::int32_t x = 0; x < 1728; ++x) {
        if (inLabel(x, y)) continue;
        const TMemPixel p = scaled->GetMemPixel(x, y);
        const std::uint32_t want = (std::uint32_t{p.alpha} << 24) | (std::uint32_t{p.red} << 16) |
                                   (std::uint32_t{p.green} << 8) | p.blue;
        if (surface.At(x, y) != want) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(probed);
}

INSTANTIATE_TEST_SUITE_P(SystemDpi, SplashBackgroundAt200, ::testing::Values(std::nullopt, 96),
                         [](const ::testing::TestParamInfo<std::optional<std::int32_t>>& Info) {
                           return std::string(Info.param ? "SignedInAt96" : "SignedInAtTheSameScale");
                         });

// The system reports a new scale for the splash's window: it lays itself
// out again, as if it had been shown at that scale.
TEST_F(LauncherTest, DpiChangeLaysTheSplashOutAgain) {
  P->ScreenWidthValue = 1920;
  P->Monitors = {Monitor(1, k1080, 96)};
  P->Cursor = TPoint{10, 10};
  P->ScheduleDpiChange(100, 144);
  bool probed = false;
  At(200, [&](TSplashForm& F) {
    probed = true;
    // 864 x 540 units at 150 %, centred in the work area.
    EXPECT_EQ(F.Width(), 1296);
    EXPECT_EQ(F.Height(), 810);
    EXPECT_EQ(F.Window()->Bounds().Width(), 1296);
    EXPECT_EQ(F.AnimImage->BoundsRect(), (TRect{549, 306, 747, 504}));
    EXPECT_EQ(platform::ScaledFontHeight(F.VersionLabel->Font()), -24);
    EXPECT_EQ(F.VersionLabel->BoundsRect().Right, 1296 - 39);
    EXPECT_EQ(F.LicenceLabel->BoundsRect().Left, 12);
    EXPECT_EQ(Splash().Screen.Width, 1296);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(probed);
}

// After a change of scale the splash goes where the system suggests, moved
// once, kept inside the work area of the monitor the suggestion lies on and
// fitted to it.
struct SuggestionRow {
  const char* Name;
  std::int32_t PrimaryWidth;
  std::vector<headless::MonitorInfo> Monitors;
  TPoint Cursor;
  std::int32_t Dpi;
  TRect Suggested;
  TRect Window;
  TRect AnimRect;
};

class SplashDpiSuggestion : public LauncherTest, public ::testing::WithParamInterface<SuggestionRow> {};

TEST_P(SplashDpiSuggestion, TakesTheSuggestedPlaceInOneMove) {
  const SuggestionRow& row = GetParam();
  P->ScreenWidthValue = row.PrimaryWidth;
  P->Monitors = row.Monitors;
  P->Cursor = row.Cursor;
  P->ScheduleDpiChange(100, row.Dpi, row.Suggested);
  bool probed = false;
  At(200, [&](TSplashForm& F) {
    probed = true;
    EXPECT_EQ(F.Window()->Bounds(), row.Window);
    EXPECT_EQ(F.AnimImage->BoundsRect(), row.AnimRect);
    EXPECT_EQ(F.Surface().Width, row.Window.Width());
    EXPECT_EQ(F.Surface().Height, row.Window.Height());
    int moves = 0;
    for (const headless::WindowEvent& e : Splash().Events) moves += e.Kind == headless::WindowEvent::TKind::SetBounds;
    EXPECT_EQ(moves, 1);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(probed);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SplashDpiSuggestion,
    ::testing::Values(
        // The user sets 150 % on the one monitor: the system's rectangle,
        // exactly, at the new size.
        SuggestionRow{"ScaleChangedInPlace", 1920, {Monitor(1, k1080, 96)}, {10, 10}, 144,
                      {100, 50, 1396, 860}, {100, 50, 1396, 860}, {549, 306, 747, 504}},
        // A suggestion that pokes out of the work area is moved inside it.
        SuggestionRow{"SuggestionMovedInside", 1920, {Monitor(1, k1080, 96)}, {10, 10}, 144,
                      {700, 300, 1996, 1110}, {624, 230, 1920, 1040}, {549, 306, 747, 504}},
        // From the 100 % primary to the 150 % panel: the suggested
        // 1728 x 1080 does not fit its 1,020 rows, so the splash is fitted
        // (1632 x 1020) around the suggestion's centre and kept inside.
        SuggestionRow{"ToASmallerPanel",
                      2560,
                      {Monitor(1, {0, 0, 2560, 1440}, 96), Monitor(2, {2560, 0, 4480, 1080}, 144)},
                      {100, 100},
                      144,
                      {2600, 0, 4328, 1080},
                      {2648, 0, 4280, 1020},
                      {691, 385, 941, 635}}),
    [](const ::testing::TestParamInfo<SuggestionRow>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace ksv::launcher
