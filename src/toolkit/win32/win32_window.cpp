// Windows of the Win32 backend: a popup (or framed) window per form that
// presents the form's retained surface, at once and on WM_PAINT. The window
// procedure only translates messages into calls on the form's host.
#include <cstring>
#include <vector>

#include "toolkit/win32/win32_handles.h"
#include "toolkit/win32/win32_internal.h"
#include "toolkit/start_trace.h"

namespace ksv::win32 {

using platform::IWindowHost;
using platform::WindowParams;

// Whether the manifest declares DPI awareness is fixed by the build; see
// KSV_DPI_AWARE in CMakeLists.txt.
bool DpiAware() { return KSV_DPI_AWARE != 0; }

std::int32_t MonitorDpi(HMONITOR Monitor) {
  if (!DpiAware()) return 96;
  // MDT_EFFECTIVE_DPI = 0. shcore is not on every system that runs us.
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto getDpiForMonitor = SystemFunction<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  if (Monitor != nullptr && getDpiForMonitor != nullptr && SUCCEEDED(getDpiForMonitor(Monitor, 0, &x, &y)) && x > 0)
    return static_cast<std::int32_t>(x);
  return SystemDpi();
}

std::int32_t SystemDpi() {
  if (!DpiAware()) return 96;
  static const std::int32_t dpi = [] {
    // GetDpiForSystem: Windows 10 1607 and later; a screen DC elsewhere.
    using GetDpiForSystemFn = UINT(WINAPI*)();
    const auto getDpiForSystem = SystemFunction<GetDpiForSystemFn>(L"user32.dll", "GetDpiForSystem");
    int asked = getDpiForSystem != nullptr ? static_cast<int>(getDpiForSystem()) : 0;
    if (asked <= 0) {
      const ScopedGetDC screen(nullptr);
      asked = screen.Get() == nullptr ? 0 : GetDeviceCaps(screen.Get(), LOGPIXELSX);
    }
    return asked > 0 ? asked : 96;
  }();
  return dpi;
}

namespace {

constexpr UINT kWmDpiChanged = 0x02E0;  // WM_DPICHANGED, Windows 8.1 and later

constexpr const wchar_t* kWindowClass = L"KsvFormWindow";

class Win32Window;
LRESULT CALLBACK FormWindowProc(HWND Hwnd, UINT Message, WPARAM WParam, LPARAM LParam);

void RegisterFormClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = FormWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  // No class cursor: the arrow is set when the pointer first comes over a
  // window (WM_SETCURSOR), so that loading it is not on the way to the
  // first picture. No class icon: each window gets the program's icon once
  // it is first painted (Win32Window::Show).
  wc.lpszClassName = kWindowClass;
  if (RegisterClassExW(&wc) == 0) RaiseLastOSError("RegisterClassEx");
  registered = true;
}

class Win32Window final : public platform::IWindow {
 public:
  Win32Window(IWindowHost& Host, const WindowParams& Params)
      : FHost(Host), FColor(Params.Color), FActivate(Params.Activate) {
    RegisterFormClass();
    DWORD style = Params.Borderless ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    style |= WS_CLIPCHILDREN;
    DWORD exStyle = 0;
    if (Params.Topmost) exStyle |= WS_EX_TOPMOST;
    if (Params.ToolWindow) exStyle |= WS_EX_TOOLWINDOW;
    const TRect& b = Params.Bounds;
    FHandle = CreateWindowExW(exStyle, kWindowClass, Widen(Params.Caption).c_str(), style, b.Left, b.Top,
                              b.Width(), b.Height(), nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (FHandle == nullptr) RaiseLastOSError("CreateWindowEx");
  }

  ~Win32Window() override {
    if (FHandle != nullptr) {
      SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
      DestroyWindow(FHandle);
    }
  }

  void SetBounds(const TRect& B) override {
    SetWindowPos(FHandle, nullptr, B.Left, B.Top, B.Width(), B.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }

  TRect Bounds() const override {
    RECT r{};
    GetWindowRect(FHandle, &r);
    return FromRECT(r);
  }

  // Shown and painted first, activated after: under Wine, taking the
  // activation as it shows (SW_SHOW) holds the first picture back by about
  // 10 ms. The activation itself is SW_SHOW's: a SetWindowPos that may
  // activate (unless the window is to show without it).
  void Show() override {
    ShowWindow(FHandle, SW_SHOWNA);
    UpdateWindow(FHandle);
    // The first picture goes to the display now, not with whatever the
    // activation flushes: under Wine that is 1 ms sooner on the screen.
    GdiFlush();
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (FActivate ? 0 : SWP_NOACTIVATE));
    if (!FIconsSet) SetIcons();
  }

  void Hide() override { ShowWindow(FHandle, SW_HIDE); }

  bool Showing() const override { return IsWindowVisible(FHandle) && !IsIconic(FHandle); }

  void SetFocus() override {
    SetActiveWindow(FHandle);
    ::SetFocus(FHandle);
  }

  void BringToFront() override {
    SetWindowPos(FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetForegroundWindow(FHandle);
  }

  void SetTopmost(bool Topmost) override {
    SetWindowPos(FHandle, Topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  // A hidden window shows nothing, and it is painted in full when it shows
  // (WM_PAINT): what is presented before then is not drawn at all.
  void Present(const TSurface& Surface, const TRect& Area) override {
    if (!IsWindowVisible(FHandle)) return;
    RECT client{};
    GetClientRect(FHandle, &client);
    const TRect a = Intersect(Intersect(Area, TRect{0, 0, Surface.Width, Surface.Height}), FromRECT(client));
    if (a.IsEmpty()) return;
    if (FPaintDc != nullptr) {
      Blit(FPaintDc, Surface, a);
      FPresented = true;
      return;
    }
    const ScopedGetDC dc(FHandle);
    if (dc.Get() == nullptr) return;
    Blit(dc.Get(), Surface, a);
    FPresented = true;
  }

  std::uintptr_t NativeHandle() const override { return reinterpret_cast<std::uintptr_t>(FHandle); }

  // GetDpiForWindow (Windows 10 1607 and later) answers from the window
  // itself; elsewhere the scale of the monitor it is on.
  std::int32_t Dpi() const override {
    if (!DpiAware()) return 96;
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = SystemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
    const UINT dpi = getDpiForWindow != nullptr ? getDpiForWindow(FHandle) : 0;
    if (dpi > 0) return static_cast<std::int32_t>(dpi);
    return MonitorDpi(MonitorFromWindow(FHandle, MONITOR_DEFAULTTONEAREST));
  }

  void SetOpacity(std::uint8_t Alpha) override {
    if (!FLayered) {
      if (Alpha == 255) return;
      SetWindowLongPtrW(FHandle, GWL_EXSTYLE, GetWindowLongPtrW(FHandle, GWL_EXSTYLE) | WS_EX_LAYERED);
      FLayered = true;
      SetLayeredWindowAttributes(FHandle, 0, Alpha, LWA_ALPHA);
      // A window that has just become layered shows nothing until it is
      // painted again.
      RedrawWindow(FHandle, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      RaisePending();
      return;
    }
    SetLayeredWindowAttributes(FHandle, 0, Alpha, LWA_ALPHA);
  }

  // The window procedure proper: one message, translated into a call on the host.
  LRESULT OnMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
      case WM_ERASEBKGND:
        return 1;  // the surface covers every pixel
      case WM_PAINT: {
        // The surface is presented before EndPaint, which is where Wine
        // hands the window's new pixels to the X server.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(FHandle, &ps);
        // The first paint presents through the paint's own DC: the whole
        // window is invalid then, and it spares a second DC for the window.
        if (!FPresented) FPaintDc = dc;
        CallFromSystem([this] { FHost.PaintRequested(); });
        FPaintDc = nullptr;
        if (!FPresented) {
          const ScopedGdiObject<HBRUSH> brush(CreateSolidBrush(FColor == clNone ? 0 : FColor));
          FillRect(dc, &ps.rcPaint, brush.Get());
        }
        EndPaint(FHandle, &ps);
        KSV_TRACE_STEP_ONCE("first paint message presented");
        return 0;
      }
      case WM_CLOSE:
        CallFromSystem([this] { FHost.CloseRequested(); });
        return 0;
      case WM_SETCURSOR:
        if (LOWORD(LParam) == HTCLIENT) {
          static const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
          SetCursor(arrow);
          return TRUE;
        }
        return DefWindowProcW(FHandle, Message, WParam, LParam);
      case WM_SETTINGCHANGE:
        ForgetMessageFont();
        CallFromSystem([this] { FHost.SettingChanged(); });
        return DefWindowProcW(FHandle, Message, WParam, LParam);
      case kWmDpiChanged:
        // The form lays itself out again for the new scale, in the
        // rectangle the system suggests (on the monitor of that scale).
        if (DpiAware() && LParam != 0) {
          const TRect suggested = FromRECT(*reinterpret_cast<const RECT*>(LParam));
          CallFromSystem([this, WParam, suggested] {
            FHost.DpiChanged(static_cast<std::int32_t>(LOWORD(WParam)), suggested);
          });
        }
        return 0;
      default:
        return DefWindowProcW(FHandle, Message, WParam, LParam);
    }
  }

  void Attach(HWND H) { FHandle = H; }

 private:
  // The program's icon (resource 1) at the system's two icon sizes. Read
  // after the first paint: decoding it takes longer than the rest of the
  // window's making, and nothing shows it before the window is on screen.
  void SetIcons() {
    FIconsSet = true;
    static constexpr struct {
      WPARAM Kind;
      int Width, Height;  // system metrics
    } kIcons[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
    for (const auto& icon : kIcons) {
      if (HANDLE image = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                    GetSystemMetrics(icon.Width), GetSystemMetrics(icon.Height), LR_SHARED))
        SendMessageW(FHandle, WM_SETICON, icon.Kind, reinterpret_cast<LPARAM>(image));
    }
  }

  // Copies Area of the surface through a top-down DIB of the area's size, so
  // the source origin is never ambiguous. An area of whole rows (the full
  // surface, at every paint) is one run of the surface's own memory; a
  // narrower one is staged row by row first. The staging rows are kept
  // between presents: the animation presents its rectangle many times a
  // second.
  void Blit(HDC Dc, const TSurface& Surface, const TRect& Area) {
    const int w = Area.Width();
    const int h = Area.Height();
    const std::uint32_t* rows = Surface.Row(Area.Top) + Area.Left;
    if (w != Surface.Width) {
      FBlitRows.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
      for (int y = 0; y < h; ++y)
        std::memcpy(&FBlitRows[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)],
                    Surface.Row(Area.Top + y) + Area.Left, static_cast<std::size_t>(w) * 4);
      rows = FBlitRows.data();
    }
    const BITMAPINFO bmi = TopDown32(w, h);
    SetDIBitsToDevice(Dc, Area.Left, Area.Top, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0,
                      static_cast<UINT>(h), rows, &bmi, DIB_RGB_COLORS);
  }

  IWindowHost& FHost;
  TColor FColor;
  bool FActivate;  // Show activates the window
  HWND FHandle = nullptr;
  bool FPresented = false;
  HDC FPaintDc = nullptr;  // the first paint's DC while it presents
  bool FLayered = false;  // made layered by the first translucent opacity
  bool FIconsSet = false;
  std::vector<std::uint32_t> FBlitRows;
};

LRESULT CALLBACK FormWindowProc(HWND Hwnd, UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(LParam);
    auto* window = static_cast<Win32Window*>(cs->lpCreateParams);
    window->Attach(Hwnd);
    SetWindowLongPtrW(Hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(Hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(Hwnd, Message, WParam, LParam);
  return window->OnMessage(Message, WParam, LParam);
}

}  // namespace

std::unique_ptr<platform::IWindow> NewWindow(IWindowHost& Host, const WindowParams& Params) {
  return std::make_unique<Win32Window>(Host, Params);
}

}  // namespace ksv::win32
