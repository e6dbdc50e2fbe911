// The same-pixels reference for the launcher's start time: the least a
// program needs to show the splash's complete first picture. The background
// comes built in, already scaled to the splash's size (a raw 32-bit resource
// written at build time by the launcher's own decoder and resampler:
// splash_pixels/). The version and licence texts are drawn with plain GDI in
// the launcher's fonts, at the launcher's places, into a memory DC before
// the window exists; then a topmost borderless tool window of that size,
// centred on the work area of the monitor under the mouse as the splash is,
// presents the picture with one BitBlt.
//   ksv_ref_splash [lifetime ms]   (default 10000)
// It ends on WM_CLOSE or when its lifetime is over. The texts are those of
// the package.json that scripts/measure_launcher writes ({"version":"1",
// "edition":"E","licence":"L"}): the version label shows "v1" and "E", the
// licence label "L".
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "toolkit/start_trace.h"

namespace {

constexpr int kWidth = KSV_REF_SPLASH_WIDTH;
constexpr int kHeight = KSV_REF_SPLASH_HEIGHT;
constexpr UINT_PTR kLifetimeTimer = 1;

// The form description (resources/splash_form.json) is 1280 x 800; each label
// keeps what its anchors keep when the splash takes its size.
constexpr int kDesignHeight = 800;
// VersionLabel: anchored right, 26 pixels from the right edge
// (1280 - 1172 - 82), its centre at the height's share 170 / 800
// (160 + 20 / 2); right-aligned lines; disabled, so drawn in the button
// shadow colour over the highlight colour one pixel right and down.
constexpr int kVersionRightGap = 26;
constexpr int kVersionCentreY = 170;
const wchar_t* const kVersionLines[] = {L"v1", L"E"};
// LicenceLabel: anchored left at 8, its centre at 707 / 800 (700 + 15 / 2).
constexpr int kLicenceLeft = 8;
constexpr int kLicenceCentreY = 707;
const wchar_t* const kLicenceText = L"L";

HDC gPicture = nullptr;  // the finished picture, a DIB section in a memory DC

// The launcher's label font (toolkit/win32/win32_text.cpp) at 96 DPI.
HFONT VersionFont() {
  LOGFONTW lf{};
  lf.lfHeight = -16;
  lf.lfWeight = FW_BOLD;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_NATURAL_QUALITY;
  std::wcscpy(lf.lfFaceName, L"Arial Narrow");
  return CreateFontIndirectW(&lf);
}

// The system's message font, italic: the licence label's font.
HFONT LicenceFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  LOGFONTW lf{};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
    lf = metrics.lfMessageFont;
  else
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  lf.lfWidth = 0;
  lf.lfWeight = FW_NORMAL;
  lf.lfItalic = TRUE;
  lf.lfQuality = DEFAULT_QUALITY;
  return CreateFontIndirectW(&lf);
}

SIZE Extent(HDC Dc, const wchar_t* Text) {
  SIZE size{};
  GetTextExtentPoint32W(Dc, Text, static_cast<int>(std::wcslen(Text)), &size);
  return size;
}

void Text(HDC Dc, int X, int Y, const RECT& Clip, COLORREF Colour, const wchar_t* Line) {
  SetTextColor(Dc, Colour);
  ExtTextOutW(Dc, X, Y, ETO_CLIPPED, &Clip, Line, static_cast<UINT>(std::wcslen(Line)), nullptr);
}

void DrawVersion(HDC Dc) {
  const HGDIOBJ old = SelectObject(Dc, VersionFont());
  SIZE sizes[std::size(kVersionLines)];
  int width = 0, height = 0;
  for (std::size_t i = 0; i < std::size(kVersionLines); ++i) {
    sizes[i] = Extent(Dc, kVersionLines[i]);
    width = std::max(width, static_cast<int>(sizes[i].cx));
    height += sizes[i].cy;
  }
  const int left = kWidth - kVersionRightGap - width;
  // MulDiv rounds halves up, as the launcher's layout does.
  const int top = MulDiv(kHeight, kVersionCentreY, kDesignHeight) - height / 2;
  const RECT clip{left, top, left + width + 1, top + height + 1};
  int y = top;
  for (std::size_t i = 0; i < std::size(kVersionLines); ++i) {
    const int x = left + width - sizes[i].cx;
    Text(Dc, x + 1, y + 1, clip, GetSysColor(COLOR_BTNHIGHLIGHT), kVersionLines[i]);
    Text(Dc, x, y, clip, GetSysColor(COLOR_BTNSHADOW), kVersionLines[i]);
    y += sizes[i].cy;
  }
  DeleteObject(SelectObject(Dc, old));
}

void DrawLicence(HDC Dc) {
  const HGDIOBJ old = SelectObject(Dc, LicenceFont());
  const SIZE size = Extent(Dc, kLicenceText);
  const int top = MulDiv(kHeight, kLicenceCentreY, kDesignHeight) - size.cy / 2;
  const RECT clip{kLicenceLeft, top, kLicenceLeft + size.cx + 1, top + size.cy + 1};
  Text(Dc, kLicenceLeft, top, clip, RGB(255, 255, 255), kLicenceText);
  DeleteObject(SelectObject(Dc, old));
}

// The built-in background in a DIB section, the texts drawn over it.
bool MakePicture(HINSTANCE Instance) {
  const HRSRC found = FindResourceW(Instance, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10));  // RT_RCDATA
  const HGLOBAL loaded = found != nullptr ? LoadResource(Instance, found) : nullptr;
  const void* pixels = loaded != nullptr ? LockResource(loaded) : nullptr;
  const DWORD bytes = static_cast<DWORD>(kWidth) * static_cast<DWORD>(kHeight) * 4;
  if (pixels == nullptr || SizeofResource(Instance, found) != bytes) return false;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
  bmi.bmiHeader.biWidth = kWidth;
  bmi.bmiHeader.biHeight = -kHeight;  // top-down, as the pixels are stored
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  gPicture = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  const HBITMAP dib = CreateDIBSection(gPicture, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (gPicture == nullptr || dib == nullptr || bits == nullptr) return false;
  std::memcpy(bits, pixels, bytes);
  SelectObject(gPicture, dib);
  KSV_TRACE_STEP("background in place");
  SetBkMode(gPicture, TRANSPARENT);
  SetTextAlign(gPicture, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  DrawVersion(gPicture);
  DrawLicence(gPicture);
  GdiFlush();
  KSV_TRACE_STEP("texts drawn");
  return true;
}

LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Window, &ps);
      BitBlt(dc, 0, 0, kWidth, kHeight, gPicture, 0, 0, SRCCOPY);
      EndPaint(Window, &ps);
      KSV_TRACE_STEP_ONCE("first paint message presented");
      return 0;
    }
    case WM_TIMER:
      if (WParam == kLifetimeTimer) DestroyWindow(Window);
      return 0;
    case WM_CLOSE:
      DestroyWindow(Window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(Window, Message, WParam, LParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int) {
  KSV_TRACE_STEP("application initialising");
  const int lifetimeMs = __argc >= 2 ? std::atoi(__argv[1]) : 10000;
  if (__argc > 2 || lifetimeMs <= 0) {
    MessageBoxW(nullptr, L"usage: ksv_ref_splash [lifetime ms]", L"ksv_ref_splash", MB_OK);
    return 2;
  }
  if (!MakePicture(Instance)) return 1;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = Instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = L"KsvRefSplash";
  if (RegisterClassExW(&wc) == 0) return 1;
  POINT mouse{};
  GetCursorPos(&mouse);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromPoint(mouse, MONITOR_DEFAULTTONEAREST), &monitor))
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &monitor.rcWork, 0);
  const RECT& area = monitor.rcWork;
  const int x = (area.right - area.left) / 2 + area.left - kWidth / 2;
  const int y = (area.bottom - area.top) / 2 + area.top - kHeight / 2;
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"Reference splash", WS_POPUP, x,
                                y, kWidth, kHeight, nullptr, nullptr, Instance, nullptr);
  if (window == nullptr) return 1;
  KSV_TRACE_STEP("window created");
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  KSV_TRACE_STEP("window shown and painted");
  SetTimer(window, kLifetimeTimer, static_cast<UINT>(lifetimeMs), nullptr);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
