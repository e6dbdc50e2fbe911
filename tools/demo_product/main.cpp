// A stand-in for Kestrova: after about 1.5 s of start-up work it shows its
// main window, and it ends after 20 s or when the user closes the window.
// KSV_DEMO_LIFETIME_MS overrides the 20 s (the demo script uses it).
#include <windows.h>

#include <cwchar>

namespace {

constexpr UINT_PTR kCloseTimer = 1;

LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Window, &ps);
      RECT client;
      GetClientRect(Window, &client);
      HBRUSH back = CreateSolidBrush(RGB(236, 240, 246));
      FillRect(dc, &client, back);
      DeleteObject(back);
      HFONT font = CreateFontW(-36, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, CLEARTYPE_NATURAL_QUALITY, DEFAULT_PITCH, L"Arial");
      HGDIOBJ old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(32, 64, 120));
      DrawTextW(dc, L"Kestrova", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SelectObject(dc, old);
      DeleteObject(font);
      EndPaint(Window, &ps);
      return 0;
    }
    case WM_TIMER:
      if (WParam == kCloseTimer) DestroyWindow(Window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(Window, Message, WParam, LParam);
  }
}

UINT LifetimeMs() {
  wchar_t value[32];
  const DWORD n = GetEnvironmentVariableW(L"KSV_DEMO_LIFETIME_MS", value, 32);
  if (n > 0 && n < 32) {
    const long ms = std::wcstol(value, nullptr, 10);
    if (ms > 0) return static_cast<UINT>(ms);
  }
  return 20000;
}

}  // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int ShowCommand) {
  // The simulated start-up work: loading, checking, preparing.
  Sleep(1500);

  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = Instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = L"KestrovaDemoMain";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"Kestrova", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                960, 600, nullptr, nullptr, Instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, ShowCommand);
  UpdateWindow(window);
  SetForegroundWindow(window);
  SetTimer(window, kCloseTimer, LifetimeMs(), nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
