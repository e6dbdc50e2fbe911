// The real launcher at the display scale the system reports (Wine: the
// prefix's LogPixels). scripts/test runs this program at 96 and at 192 DPI,
// and at 192 DPI again with the prefix's "Arial Narrow" taken away (once
// with a "Bahnschrift SemiCondensed" in its place, once with neither): on
// the 1920 x 1080 screen the splash covers the same 864 x 540 pixels each
// time, and its version text is drawn at the scale, not stretched, in the
// face the system has, and whole inside its label.
#include <gtest/gtest.h>

#include <algorithm>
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

// The smallest rectangle that holds every bright pixel within the
// rectangle Area of a W-wide pixel block; empty when none.
RECT InkBox(const std::vector<std::uint32_t>& Pixels, int W, const RECT& Area) {
  RECT box{Area.right, Area.bottom, Area.left, Area.top};
  for (int y = Area.top; y < Area.bottom; ++y) {
    for (int x = Area.left; x < Area.right; ++x) {
      if (!Bright(Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)]))
        continue;
      box.left = std::min<LONG>(box.left, x);
      box.right = std::max<LONG>(box.right, x + 1);
      box.top = std::min<LONG>(box.top, y);
      box.bottom = std::max<LONG>(box.bottom, y + 1);
    }
  }
  return box.right > box.left ? box : RECT{};
}

int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM Found) {
  *reinterpret_cast<bool*>(Found) = true;
  return 0;
}

bool FaceInstalled(const wchar_t* Face) {
  HDC screen = GetDC(nullptr);
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  wcscpy(query.lfFaceName, Face);
  bool found = false;
  EnumFontFamiliesExW(screen, &query, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

// The face the version label should have: "Arial Narrow" where the system
// has it, else the semi-condensed Bahnschrift, else Arial.
std::wstring VersionFace() {
  for (const wchar_t* face : {L"Arial Narrow", L"Bahnschrift SemiCondensed"})
    if (FaceInstalled(face)) return face;
  return L"Arial";
}

// The version text as the launcher should draw it, at Dpi, white on black,
// each line right-aligned at the same edge, one under the other: its ink
// box, relative to that right edge and the first line's top.
RECT ReferenceInk(const std::vector<std::wstring>& Lines, const std::wstring& Face, int Dpi) {
  const int w = 800, h = 400, right = 700, top = 10;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  const BITMAPINFO bmi = ksv::win32::TopDown32(w, h);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ oldBitmap = SelectObject(dc, dib);
  LOGFONTW lf{};
  lf.lfHeight = MulDiv(-16, Dpi, 96);
  lf.lfWeight = FW_BOLD;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfPitchAndFamily = FF_SWISS | VARIABLE_PITCH;
  lf.lfQuality = CLEARTYPE_NATURAL_QUALITY;
  wcscpy(lf.lfFaceName, Face.c_str());
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  SetTextAlign(dc, TA_RIGHT | TA_TOP);
  int y = top;
  for (const std::wstring& line : Lines) {
    TextOutW(dc, right, y, line.c_str(), static_cast<int>(line.size()));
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
  RECT box = InkBox(pixels, w, RECT{0, 0, w, h});
  OffsetRect(&box, -right, -top);
  return box;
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
  RECT onScreen{};
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto pixels = Capture(r);
        const bool picture = std::set<std::uint32_t>(pixels.begin(), pixels.end()).size() > 200;
        const RECT ink = picture ? InkBox(pixels, w, versionArea) : RECT{};
        const bool stable = !IsRectEmpty(&ink) && EqualRect(&ink, &onScreen);
        onScreen = ink;
        return stable;
      },
      10000))
      << "the splash shows no picture with its text";
  const std::vector<std::wstring> lines{L"v4.2.1", L"Pro"};
  const std::wstring face = VersionFace();
  const RECT at96 = ReferenceInk(lines, face, 96);
  const RECT atDpi = ReferenceInk(lines, face, dpi);
  const int height = onScreen.bottom - onScreen.top, width = onScreen.right - onScreen.left;
  std::printf("[ measure ] version text in %s: ink %d x %d px on screen; %d x %d px drawn at %d DPI, %d px high at 96\n",
              Narrow(face).c_str(), width, height, static_cast<int>(atDpi.right - atDpi.left),
              static_cast<int>(atDpi.bottom - atDpi.top), dpi, static_cast<int>(at96.bottom - at96.top));
  ASSERT_GT(at96.bottom - at96.top, 0);
  const double ratio = static_cast<double>(height) / (at96.bottom - at96.top);
  const double expected = dpi / 96.0;
  EXPECT_GT(ratio, expected * 0.85) << "the text is not drawn at the display scale";
  EXPECT_LT(ratio, expected * 1.15) << "the text is not drawn at the display scale";
  // Whole and in its place: the disabled style's two copies of the text
  // (both bright here), the highlight one pixel at 96 DPI right of and
  // below the shadow, as wide and tall as the text in the face the system
  // has, their right edge where the label's right edge puts it (the label
  // ends 26 pixels at 96 DPI from the window's right edge).
  const int shift = std::max(1, MulDiv(1, dpi, 96));
  EXPECT_NEAR(width, atDpi.right - atDpi.left + shift, 1) << "the version text is cut off or in another face";
  EXPECT_NEAR(height, atDpi.bottom - atDpi.top + shift, 1) << "the version text is cut off or in another face";
  const int labelRight = w - MulDiv(26, dpi, 96);
  EXPECT_NEAR(onScreen.right, labelRight + atDpi.right + shift, 1) << "the version text is not at its label's right edge";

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
