// The real launcher at the display scale the system reports (Wine: the
// prefix's LogPixels). scripts/test runs this program twice, at 96 and at
// 192 DPI: on the 1920 x 1080 screen the splash covers the same 864 x 540
// pixels at both, and its text is drawn at the scale, not stretched.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "launcher_e2e.h"

using namespace ksv::wintest;

namespace {

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

bool Bright(std::uint32_t Pixel) {
  const std::uint32_t r = (Pixel >> 16) & 0xFF, g = (Pixel >> 8) & 0xFF, b = Pixel & 0xFF;
  return r > 0x90 && g > 0x90 && b > 0x90;
}

// Rows from the first to the last that hold a bright pixel within the
// rectangle of a W-wide pixel block; 0 when none.
int InkHeight(const std::vector<std::uint32_t>& Pixels, int W, const RECT& Area) {
  int first = -1, last = -1;
  for (int y = Area.top; y < Area.bottom; ++y) {
    for (int x = Area.left; x < Area.right; ++x) {
      if (Bright(Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)])) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

// The version text as the launcher draws it at 96 DPI, white on black, one
// line under the other: its ink height is the reference.
int ReferenceInkHeight(const std::vector<std::wstring>& Lines) {
  const int w = 400, h = 200;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  const BITMAPINFO bmi = ksv::win32::TopDown32(w, h);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ oldBitmap = SelectObject(dc, dib);
  LOGFONTW lf{};
  lf.lfHeight = -16;
  lf.lfWeight = FW_BOLD;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_NATURAL_QUALITY;
  wcscpy(lf.lfFaceName, L"Arial Narrow");
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  int y = 10;
  for (const std::wstring& line : Lines) {
    TextOutW(dc, 10, y, line.c_str(), static_cast<int>(line.size()));
    SIZE size{};
    GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
    y += size.cy;
  }
  GdiFlush();
  std::vector<std::uint32_t> pixels(static_cast<std::uint32_t*>(bits), static_cast<std::uint32_t*>(bits) + w * h);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  SelectObject(dc, oldBitmap);
  DeleteObject(dib);
  DeleteDC(dc);
  return InkHeight(pixels, w, RECT{0, 0, w, h});
}

TEST_F(Launcher, SplashCoversTheSamePixelsAndDrawsItsTextAtTheSystemScale) {
  const int dpi = SystemDpi();
  std::printf("[ measure ] system DPI %d\n", dpi);
  Layout(L"dpi", R"({"version":"4.2.1","edition":"Pro","licence":"Test licence"})");
  Start({{L"KSV_FAKE_MODE", L"window"}, {L"KSV_FAKE_DELAY_MS", L"8000"}, {L"KSV_FAKE_LIFETIME_MS", L"9000"}});
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  ASSERT_NE(splash, nullptr);
  RECT r{};
  GetWindowRect(splash, &r);
  EXPECT_EQ(r.right - r.left, 864);
  EXPECT_EQ(r.bottom - r.top, 540);

  // The version label sits in the upper right of the dark picture, its
  // centre at 170 / 800 of the height: its text is the only bright ink there.
  // Wine maps the window to the X screen a little after the program showed
  // it: wait until the screen shows the picture with its text, the same in
  // two captures in a row.
  const int w = r.right - r.left, h = r.bottom - r.top;
  const RECT versionArea{w / 2, h * 170 / 800 - h / 8, w, h * 170 / 800 + h / 8};
  int onScreen = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto pixels = Capture(r);
        const bool picture = std::set<std::uint32_t>(pixels.begin(), pixels.end()).size() > 200;
        const int ink = picture ? InkHeight(pixels, w, versionArea) : 0;
        const bool stable = ink > 0 && ink == onScreen;
        onScreen = ink;
        return stable;
      },
      10000))
      << "the splash shows no picture with its text";
  const int reference = ReferenceInkHeight({L"v4.2.1", L"Pro"});
  std::printf("[ measure ] version text ink height: %d px on screen, %d px at 96 DPI\n", onScreen, reference);
  ASSERT_GT(reference, 0);
  const double ratio = static_cast<double>(onScreen) / reference;
  const double expected = dpi / 96.0;
  EXPECT_GT(ratio, expected * 0.85) << "the text is not drawn at the display scale";
  EXPECT_LT(ratio, expected * 1.15) << "the text is not drawn at the display scale";

  EXPECT_EQ(Run.Wait(30000), 0);
}

// A message box at this scale is owned by the splash and stays above it.
TEST_F(Launcher, MessageBoxOwnedByTheSplashAtTheSystemScale) {
  Layout(L"dpi_box");
  DeleteFileW(Exe().c_str());
  Start({{L"KSV_FAKE_MODE", L"window"}});
  HWND box = WaitBox(Run);
  ASSERT_NE(box, nullptr) << "no message box";
  HWND splash = Splash();
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(GetWindow(box, GW_OWNER), splash);
  EXPECT_TRUE(GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(IsWindowVisible(splash));
  EXPECT_EQ(BoxText(box), kMissingText);
  Press(box, IDOK);
  EXPECT_GE(Run.Wait(15000), 0);
}

}  // namespace
