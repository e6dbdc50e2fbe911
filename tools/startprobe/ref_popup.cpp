// The reference for the launcher's start time: a topmost borderless tool
// window of the splash's size, centred, that presents one full 32-bit surface
// when it is shown, as the launcher's forms do, and nothing else.
//   ksv_ref_popup [width height [lifetime ms [tick ms]]]   (default 1280 800 10000)
// It ends on WM_CLOSE or when its lifetime is over. With a tick, a timer of
// that interval runs and does nothing: the least a program that watches
// something by a timer costs.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "toolkit/start_trace.h"

namespace {

constexpr UINT_PTR kLifetimeTimer = 1;
constexpr UINT_PTR kTickTimer = 2;
int gWidth = 1280;
int gHeight = 800;
std::vector<std::uint32_t> gSurface;

void Blit(HDC Dc) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
  bmi.bmiHeader.biWidth = gWidth;
  bmi.bmiHeader.biHeight = -gHeight;  // top-down
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(Dc, 0, 0, static_cast<DWORD>(gWidth), static_cast<DWORD>(gHeight), 0, 0, 0,
                    static_cast<UINT>(gHeight), gSurface.data(), &bmi, DIB_RGB_COLORS);
}

LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Window, &ps);
      Blit(dc);
      EndPaint(Window, &ps);
      KSV_TRACE_STEP_ONCE("first paint message presented");
      return 0;
    }
    case WM_TIMER:
      if (WParam != kLifetimeTimer) return 0;
      DestroyWindow(Window);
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
  int lifetimeMs = 10000;
  if (__argc >= 3) {
    gWidth = std::atoi(__argv[1]);
    gHeight = std::atoi(__argv[2]);
  }
  if (__argc >= 4) lifetimeMs = std::atoi(__argv[3]);
  const int tickMs = __argc >= 5 ? std::atoi(__argv[4]) : 0;
  if (gWidth <= 0 || gHeight <= 0 || gWidth > 16384 || gHeight > 16384 || lifetimeMs <= 0 || tickMs < 0) {
    MessageBoxW(nullptr, L"usage: ksv_ref_popup [width height [lifetime ms [tick ms]]]", L"ksv_ref_popup", MB_OK);
    return 2;
  }
  // The splash's background colour, so the surface is not all zero pages.
  gSurface.assign(static_cast<std::size_t>(gWidth) * static_cast<std::size_t>(gHeight), 0xFF384040u);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = Instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = L"KsvRefPopup";
  if (RegisterClassExW(&wc) == 0) return 1;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - gWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - gHeight) / 2;
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"Reference popup", WS_POPUP, x,
                                y, gWidth, gHeight, nullptr, nullptr, Instance, nullptr);
  if (window == nullptr) return 1;
  KSV_TRACE_STEP("window created");
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  KSV_TRACE_STEP("window shown and painted");
  SetTimer(window, kLifetimeTimer, static_cast<UINT>(lifetimeMs), nullptr);
  if (tickMs > 0) SetTimer(window, kTickTimer, static_cast<UINT>(tickMs), nullptr);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
