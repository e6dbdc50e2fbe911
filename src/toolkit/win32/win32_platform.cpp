#include "toolkit/win32/win32_platform.h"

#include <windows.h>

#include <bcrypt.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace ksv::win32 {

using platform::FileKind;
using platform::FontQuality;
using platform::FontSpec;
using platform::IWindowHost;
using platform::ReadFileStatus;
using platform::Sha1Digest;
using platform::SysColor;
using platform::TimerId;
using platform::WindowParams;

namespace {

// A top-down 32-bit DIB of W x H: rows in memory order, first row on top.
BITMAPINFO TopDown32(int W, int H) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = W;
  bmi.bmiHeader.biHeight = -H;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  return bmi;
}

// The system's text for an error code, without the trailing line break.
std::string SystemMessage(DWORD Code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, Code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "System error " + std::to_string(Code);
  return Narrow(text);
}

[[noreturn]] void RaiseLastOSError(const std::string& What) {
  const DWORD code = GetLastError();
  throw EOSError(What + ": " + SystemMessage(code));
}

TRect FromRECT(const RECT& R) { return TRect{R.left, R.top, R.right, R.bottom}; }

TRect Intersect(const TRect& A, const TRect& B) {
  TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
  if (r.IsEmpty()) return TRect{};
  return r;
}

// An exception raised by our code inside a call that the system made (a
// window procedure) must not cross the system's frames; it is kept here and
// raised again once the system call has returned.
std::exception_ptr gPendingException;

void RaisePending() {
  if (gPendingException) {
    std::exception_ptr e = std::exchange(gPendingException, nullptr);
    std::rethrow_exception(e);
  }
}

// ---- windows -----------------------------------------------------------------

constexpr const wchar_t* kWindowClass = L"KsvFormWindow";

class Win32Window;
LRESULT CALLBACK FormWindowProc(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam);

void RegisterFormClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = FormWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
  wc.lpszClassName = kWindowClass;
  if (RegisterClassExW(&wc) == 0) RaiseLastOSError("RegisterClassEx");
  registered = true;
}

class Win32Window final : public platform::IWindow {
 public:
  Win32Window(IWindowHost& Host, const WindowParams& Params) : FHost(Host), FColor(Params.Color) {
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

  void Show() override {
    ShowWindow(FHandle, SW_SHOW);
    UpdateWindow(FHandle);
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

  void Present(const TSurface& Surface, const TRect& Area) override {
    RECT client{};
    GetClientRect(FHandle, &client);
    const TRect a = Intersect(Intersect(Area, TRect{0, 0, Surface.Width, Surface.Height}), FromRECT(client));
    if (a.IsEmpty()) return;
    HDC dc = GetDC(FHandle);
    if (dc == nullptr) return;
    Blit(dc, Surface, a);
    ReleaseDC(FHandle, dc);
    FPresented = true;
  }

  std::uintptr_t NativeHandle() const override { return reinterpret_cast<std::uintptr_t>(FHandle); }

  LRESULT Handle(UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
      case WM_ERASEBKGND:
        return 1;  // the surface covers every pixel
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(FHandle, &ps);
        if (!FPresented) {
          HBRUSH brush = CreateSolidBrush(FColor == clNone ? 0 : FColor);
          FillRect(dc, &ps.rcPaint, brush);
          DeleteObject(brush);
        }
        EndPaint(FHandle, &ps);
        Call([this] { FHost.PaintRequested(); });
        return 0;
      }
      case WM_CLOSE:
        Call([this] { FHost.CloseRequested(); });
        return 0;
      default:
        return DefWindowProcW(FHandle, Message, WParam, LParam);
    }
  }

  void Attach(HWND H) { FHandle = H; }

 private:
  template <typename F>
  static void Call(F&& Fn) {
    if (gPendingException) return;
    try {
      Fn();
    } catch (...) {
      gPendingException = std::current_exception();
    }
  }

  // Copies Area of the surface through a top-down DIB of the area's size, so
  // the source origin is never ambiguous.
  // The staging rows are kept between presents: the animation presents its
  // rectangle many times a second.
  void Blit(HDC Dc, const TSurface& Surface, const TRect& Area) {
    const int w = Area.Width();
    const int h = Area.Height();
    FBlitRows.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
      std::memcpy(&FBlitRows[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)],
                  Surface.Row(Area.Top + y) + Area.Left, static_cast<std::size_t>(w) * 4);
    const BITMAPINFO bmi = TopDown32(w, h);
    SetDIBitsToDevice(Dc, Area.Left, Area.Top, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0,
                      static_cast<UINT>(h), FBlitRows.data(), &bmi, DIB_RGB_COLORS);
  }

  IWindowHost& FHost;
  TColor FColor;
  HWND FHandle = nullptr;
  bool FPresented = false;
  std::vector<std::uint32_t> FBlitRows;
};

LRESULT CALLBACK FormWindowProc(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(LParam);
    auto* window = static_cast<Win32Window*>(cs->lpCreateParams);
    window->Attach(Handle);
    SetWindowLongPtrW(Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(Handle, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(Handle, Message, WParam, LParam);
  return window->Handle(Message, WParam, LParam);
}

// ---- text ------------------------------------------------------------------------

HFONT MakeFont(const FontSpec& Spec) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  LOGFONTW lf{};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    lf = metrics.lfMessageFont;
  } else {
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  }
  if (!Spec.Name.empty()) {
    const std::wstring name = Widen(Spec.Name);
    lf = LOGFONTW{};
    lf.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(lf.lfFaceName, name.c_str(), LF_FACESIZE - 1);
  }
  if (Spec.Height != 0) {
    lf.lfHeight = Spec.Height;
    lf.lfWidth = 0;
  }
  lf.lfWeight = Spec.Bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = Spec.Italic ? TRUE : FALSE;
  lf.lfQuality = Spec.Quality == FontQuality::CleartypeNatural ? CLEARTYPE_NATURAL_QUALITY : DEFAULT_QUALITY;
  return CreateFontIndirectW(&lf);
}

// A memory DC with the font selected, for measuring and drawing.
class TFontDC {
 public:
  explicit TFontDC(const FontSpec& Spec) : FDC(CreateCompatibleDC(nullptr)), FFont(MakeFont(Spec)) {
    if (FDC != nullptr && FFont != nullptr) FOld = SelectObject(FDC, FFont);
  }
  ~TFontDC() {
    if (FOld != nullptr) SelectObject(FDC, FOld);
    if (FFont != nullptr) DeleteObject(FFont);
    if (FDC != nullptr) DeleteDC(FDC);
  }
  TFontDC(const TFontDC&) = delete;
  TFontDC& operator=(const TFontDC&) = delete;
  HDC DC() const { return FDC; }
  bool Ok() const { return FOld != nullptr; }

 private:
  HDC FDC;
  HFONT FFont;
  HGDIOBJ FOld = nullptr;
};

// ---- processes and files ------------------------------------------------------------

class Win32ChildProcess final : public platform::IChildProcess {
 public:
  explicit Win32ChildProcess(const PROCESS_INFORMATION& Info) : FInfo(Info) {}
  ~Win32ChildProcess() override {
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
  }
  Win32ChildProcess(const Win32ChildProcess&) = delete;
  Win32ChildProcess& operator=(const Win32ChildProcess&) = delete;

  bool Running() override {
    if (FRunning) FRunning = WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT;
    return FRunning;
  }
  std::uint32_t ProcessId() const override { return FInfo.dwProcessId; }

 private:
  PROCESS_INFORMATION FInfo;
  bool FRunning = true;
};

class Win32HeldFile final : public platform::IHeldFile {
 public:
  explicit Win32HeldFile(HANDLE File) : FFile(File) {}
  ~Win32HeldFile() override { CloseHandle(FFile); }
  Win32HeldFile(const Win32HeldFile&) = delete;
  Win32HeldFile& operator=(const Win32HeldFile&) = delete;

  std::size_t Read(std::uint8_t* Buffer, std::size_t Count) override {
    std::size_t total = 0;
    while (total < Count) {
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(Count - total, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(FFile, Buffer + total, want, &got, nullptr)) RaiseLastOSError("Read error");
      if (got == 0) break;
      total += got;
    }
    return total;
  }

 private:
  HANDLE FFile;
};

class CngSha1 final : public platform::Platform::IHasher {
 public:
  CngSha1() {
    NTSTATUS status = BCryptOpenAlgorithmProvider(&FAlgorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptOpenAlgorithmProvider", status);
    DWORD objectLength = 0;
    ULONG got = 0;
    status = BCryptGetProperty(FAlgorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                               sizeof(objectLength), &got, 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptGetProperty", status);
    FObject.resize(objectLength);
    status = BCryptCreateHash(FAlgorithm, &FHash, FObject.data(), objectLength, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptCreateHash", status);
  }
  ~CngSha1() override {
    if (FHash != nullptr) BCryptDestroyHash(FHash);
    if (FAlgorithm != nullptr) BCryptCloseAlgorithmProvider(FAlgorithm, 0);
  }
  CngSha1(const CngSha1&) = delete;
  CngSha1& operator=(const CngSha1&) = delete;

  void Update(const std::uint8_t* Data, std::size_t Count) override {
    while (Count > 0) {
      const ULONG n = static_cast<ULONG>(std::min<std::size_t>(Count, 1u << 30));
      const NTSTATUS status = BCryptHashData(FHash, const_cast<PUCHAR>(Data), n, 0);
      if (!BCRYPT_SUCCESS(status)) Fail("BCryptHashData", status);
      Data += n;
      Count -= n;
    }
  }

  Sha1Digest Finish() override {
    Sha1Digest digest{};
    const NTSTATUS status = BCryptFinishHash(FHash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptFinishHash", status);
    return digest;
  }

 private:
  [[noreturn]] void Fail(const char* What, NTSTATUS Status) {
    if (FHash != nullptr) BCryptDestroyHash(FHash);
    if (FAlgorithm != nullptr) BCryptCloseAlgorithmProvider(FAlgorithm, 0);
    FHash = nullptr;
    FAlgorithm = nullptr;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(Status));
    throw EOSError(std::string(What) + " failed with status " + code);
  }

  BCRYPT_ALG_HANDLE FAlgorithm = nullptr;
  BCRYPT_HASH_HANDLE FHash = nullptr;
  std::vector<UCHAR> FObject;
};

// ---- the platform -------------------------------------------------------------------

class Win32Platform final : public platform::Platform {
 public:
  Win32Platform() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    FComInitialised = SUCCEEDED(hr);
  }
  ~Win32Platform() override {
    for (const auto& [id, tick] : FTimers) KillTimer(nullptr, id);
    if (FComInitialised) CoUninitialize();
  }
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  TDateTime Now() override {
    SYSTEMTIME local;
    GetLocalTime(&local);
    FILETIME ft;
    SystemTimeToFileTime(&local, &ft);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // 100 ns ticks since 1601-01-01; the day count starts at 1899-12-30.
    constexpr double kTicksPerDay = 864000000000.0;
    constexpr double kDaysFrom1601To1899 = 109205.0;
    return static_cast<double>(ticks) / kTicksPerDay - kDaysFrom1601To1899;
  }

  void Sleep(std::uint32_t Milliseconds) override { ::Sleep(Milliseconds); }

  std::unique_ptr<platform::IWindow> NewWindow(IWindowHost& Host, const WindowParams& Params) override {
    return std::make_unique<Win32Window>(Host, Params);
  }

  // Thread timers: their WM_TIMER messages carry no window and are handled
  // by our own pump, so a tick never runs inside a system frame.
  TimerId StartTimer(std::uint32_t IntervalMs, std::function<void()> OnTick) override {
    const UINT_PTR id = SetTimer(nullptr, 0, std::max<std::uint32_t>(IntervalMs, USER_TIMER_MINIMUM), nullptr);
    if (id == 0) return 0;
    FTimers[id] = std::make_shared<std::function<void()>>(std::move(OnTick));
    return static_cast<TimerId>(id);
  }

  void StopTimer(TimerId Id) override {
    if (Id == 0) return;
    KillTimer(nullptr, Id);
    FTimers.erase(Id);
  }

  void ProcessMessages() override {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) Handle(msg);
  }

  void WaitMessage() override {
    MSG msg;
    if (GetMessageW(&msg, nullptr, 0, 0) > 0) Handle(msg);
  }

  void ShowMessage(const std::string& Caption, const std::string& Text, platform::IWindow* Owner) override {
    MessageBoxW(OwnerOf(Owner), Widen(Text).c_str(), Widen(Caption).c_str(), MB_OK | MB_TOPMOST | MB_SETFOREGROUND);
    RaisePending();
  }

  bool ErrorDialog(const std::string& Caption, const std::string& Text, platform::IWindow* Owner) override {
    const int answer = MessageBoxW(OwnerOf(Owner), Widen(Text).c_str(), Widen(Caption).c_str(),
                                   MB_OKCANCEL | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
    RaisePending();
    return answer == IDOK;
  }

  std::int32_t ScreenWidth() override { return GetSystemMetrics(SM_CXSCREEN); }
  std::int32_t ScreenHeight() override { return GetSystemMetrics(SM_CYSCREEN); }

  std::optional<TPoint> CursorPos() override {
    POINT p{};
    if (!GetCursorPos(&p)) return std::nullopt;
    return TPoint{p.x, p.y};
  }

  std::optional<std::uintptr_t> MonitorFromPoint(TPoint Point) override {
    HMONITOR monitor = ::MonitorFromPoint(POINT{Point.X, Point.Y}, MONITOR_DEFAULTTONEAREST);
    if (monitor == nullptr) return std::nullopt;
    return reinterpret_cast<std::uintptr_t>(monitor);
  }

  TRect MonitorWorkArea(std::uintptr_t Monitor) override {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(reinterpret_cast<HMONITOR>(Monitor), &info)) return TRect{};
    return FromRECT(info.rcWork);
  }

  TSize MeasureText(const FontSpec& Font, const std::string& Line) override {
    TFontDC dc(Font);
    if (!dc.Ok()) return TSize{};
    const std::wstring text = Widen(Line);
    SIZE size{};
    if (text.empty()) {
      TEXTMETRICW tm{};
      GetTextMetricsW(dc.DC(), &tm);
      return TSize{0, tm.tmHeight};
    }
    GetTextExtentPoint32W(dc.DC(), text.c_str(), static_cast<int>(text.size()), &size);
    return TSize{size.cx, size.cy};
  }

  // GDI draws into a DIB section holding a copy of the clipped area; GDI
  // leaves the alpha bytes of what it touched undefined (mostly 0), so the
  // area is made opaque again before it goes back into the surface.
  void RenderText(TSurface& Surface, const TRect& Clip, std::int32_t X, std::int32_t Y, const FontSpec& Font,
                  TColor Color, const std::string& Line) override {
    const TRect area = Intersect(Clip, TRect{0, 0, Surface.Width, Surface.Height});
    if (area.IsEmpty() || Line.empty()) return;
    const int w = area.Width();
    const int h = area.Height();
    TFontDC dc(Font);
    if (!dc.Ok()) return;
    const BITMAPINFO bmi = TopDown32(w, h);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc.DC(), &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr || bits == nullptr) return;
    auto* pixels = static_cast<std::uint32_t*>(bits);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
      std::memcpy(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(w), Surface.Row(area.Top + y) + area.Left,
                  rowBytes);
    HGDIOBJ old = SelectObject(dc.DC(), dib);
    SetBkMode(dc.DC(), TRANSPARENT);
    SetTextColor(dc.DC(), Color == clNone ? 0 : (Color & 0xFFFFFF));
    SetTextAlign(dc.DC(), TA_LEFT | TA_TOP | TA_NOUPDATECP);
    const std::wstring text = Widen(Line);
    TextOutW(dc.DC(), X - area.Left, Y - area.Top, text.c_str(), static_cast<int>(text.size()));
    GdiFlush();
    for (int y = 0; y < h; ++y) {
      std::uint32_t* src = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      std::uint32_t* dst = Surface.Row(area.Top + y) + area.Left;
      for (int x = 0; x < w; ++x) dst[x] = src[x] | 0xFF000000u;
    }
    SelectObject(dc.DC(), old);
    DeleteObject(dib);
  }

  TColor GetSysColor(SysColor Which) override {
    return ::GetSysColor(Which == SysColor::ButtonHighlight ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW) & 0xFFFFFF;
  }

  bool DecodePng(std::span<const std::uint8_t> Data, TSurface& Out) override {
    if (Data.empty() || Data.size() > 0x7FFFFFFF) return false;
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
      return false;
    bool ok = false;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICBitmapSource* converted = nullptr;
    if (SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(Data.data()), static_cast<DWORD>(Data.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream, &GUID_ContainerFormatPng, WICDecodeMetadataCacheOnDemand,
                                                   &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) &&
        SUCCEEDED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame, &converted))) {
      UINT w = 0;
      UINT h = 0;
      // Straight (not premultiplied) BGRA is exactly the surface's layout.
      if (SUCCEEDED(converted->GetSize(&w, &h)) && w > 0 && h > 0 && w <= 32768 && h <= 32768 &&
          static_cast<std::uint64_t>(w) * h <= (1u << 28)) {
        Out.SetSize(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
        ok = SUCCEEDED(converted->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(Out.Pixels.data())));
      }
    }
    if (converted != nullptr) converted->Release();
    if (frame != nullptr) frame->Release();
    if (decoder != nullptr) decoder->Release();
    if (stream != nullptr) stream->Release();
    factory->Release();
    if (!ok) Out.SetSize(0, 0);
    return ok;
  }

  std::unique_ptr<platform::IChildProcess> StartProcess(const platform::ProcessStartInfo& Info) override {
    std::wstring commandLine = Widen(Info.CommandLine);
    const std::wstring application = Widen(Info.ApplicationName);
    const std::wstring directory = Widen(Info.CurrentDirectory);
    SECURITY_ATTRIBUTES processAttributes{};
    processAttributes.nLength = sizeof(processAttributes);
    SECURITY_ATTRIBUTES threadAttributes{};
    threadAttributes.nLength = sizeof(threadAttributes);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (Info.UseShowWindow) {
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = Info.ShowWindow;
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), commandLine.data(), &processAttributes,
                        &threadAttributes, Info.InheritHandles ? TRUE : FALSE, Info.CreationFlags, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &pi))
      RaiseLastOSError("Failed to execute " + Info.CommandLine);
    // The product may bring its first window to the front.
    AllowSetForegroundWindow(pi.dwProcessId);
    return std::make_unique<Win32ChildProcess>(pi);
  }

  std::string ModuleFileName() override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) RaiseLastOSError("GetModuleFileName");
      if (n < buffer.size()) {
        buffer.resize(n);
        return Narrow(buffer);
      }
      // Truncated: a long path. Try again with more room.
      if (buffer.size() >= 32768 * 2) RaiseLastOSError("GetModuleFileName");
      buffer.resize(buffer.size() * 2);
    }
  }

  FileKind GetFileKind(const std::string& Path) override {
    const DWORD attributes = GetFileAttributesW(Widen(Path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory : FileKind::File;
  }

  std::unique_ptr<platform::IHeldFile> OpenHeld(const std::string& Path) override {
    // Others may read it, but neither write nor delete it while we hold it.
    HANDLE file = CreateFileW(Widen(Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32HeldFile>(file);
  }

  ReadFileStatus ReadWholeFile(const std::string& Path, std::vector<std::uint8_t>& Out) override {
    Out.clear();
    const std::wstring path = Widen(Path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ReadFileStatus::Missing;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ReadFileStatus::IsDirectory;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ReadFileStatus::CannotOpen;
    Win32HeldFile held(file);
    std::uint8_t block[65536];
    for (;;) {
      const std::size_t got = held.Read(block, sizeof block);
      Out.insert(Out.end(), block, block + got);
      if (got < sizeof block) break;
    }
    return ReadFileStatus::Ok;
  }

  std::unique_ptr<IHasher> CreateSha1() override { return std::make_unique<CngSha1>(); }

 private:
  static HWND OwnerOf(platform::IWindow* Owner) {
    return Owner != nullptr ? reinterpret_cast<HWND>(Owner->NativeHandle()) : nullptr;
  }

  void Handle(const MSG& Msg) {
    if (Msg.hwnd == nullptr && Msg.message == WM_TIMER) {
      const auto it = FTimers.find(Msg.wParam);
      if (it == FTimers.end()) return;
      // Held by its own reference: the tick may stop its timer.
      const std::shared_ptr<std::function<void()>> tick = it->second;
      if (*tick) (*tick)();
      return;
    }
    TranslateMessage(&Msg);
    DispatchMessageW(&Msg);
    RaisePending();
  }

  bool FComInitialised = false;
  std::map<UINT_PTR, std::shared_ptr<std::function<void()>>> FTimers;
};

}  // namespace

std::unique_ptr<platform::Platform> NewPlatform() { return std::make_unique<Win32Platform>(); }

}  // namespace ksv::win32
