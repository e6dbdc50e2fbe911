/* The least program that puts the splash's first picture on the screen: the
 * start-time reference the launcher is held to. Plain C without any C
 * runtime (its own entry point; only kernel32, user32 and gdi32 are linked).
 * The background comes built in, already scaled to 864 x 540 (the raw 32-bit
 * resource ksv_ref_splash carries too, written at build time by the
 * launcher's own decoder and resampler). The version and licence texts are
 * drawn with GDI into a memory DC, in the launcher's fonts and at its places;
 * then a topmost borderless tool window of that size, centred on the work
 * area of the monitor under the mouse, is shown without activating, painted
 * with one BitBlt, and activated.
 *   ksv_ref_least [lifetime ms]   (default 10000)
 * It ends on WM_CLOSE or when its lifetime is over. Its texts are those of
 * the package.json scripts/measure_launcher writes: "v1" and "E" in the
 * version label, "L" in the licence label. With KSV_START_TRACE set, it
 * writes the same step timestamps as a KSV_TRACE_START launcher build. */
#include <windows.h>

#define WIDTH KSV_REF_SPLASH_WIDTH
#define HEIGHT KSV_REF_SPLASH_HEIGHT
#define LIFETIME_TIMER 1

/* resources/splash_form.json is 1280 x 800; see ref_splash.cpp for where
 * each label ends up at the splash's size. */
#define DESIGN_HEIGHT 800
#define VERSION_RIGHT_GAP 26
#define VERSION_CENTRE_Y 170
#define LICENCE_LEFT 8
#define LICENCE_CENTRE_Y 707

static HDC gPicture; /* the finished picture, a DIB section in a memory DC */
static HANDLE gTrace = INVALID_HANDLE_VALUE;
static int gPainted;

/* The compiler may turn zeroing a structure into a call to memset; with no
 * runtime linked, it is this one (kept from being turned into a call to
 * itself). */
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void* memset(void* To, int Value, size_t Bytes) {
  unsigned char* p = (unsigned char*)To;
  while (Bytes-- > 0) *p++ = (unsigned char)Value;
  return To;
}

static size_t Length(const wchar_t* Text) {
  size_t n = 0;
  while (Text[n] != 0) ++n;
  return n;
}

/* "<ms since process creation, 3 decimals> <step>\n" appended to the file
 * named by KSV_START_TRACE, as toolkit/start_trace.cpp writes it. */
static void Trace(const char* Step) {
  typedef VOID(WINAPI * PreciseFn)(LPFILETIME);
  static PreciseFn precise;
  static int looked, wanted;
  static wchar_t path[MAX_PATH];
  static FILETIME created;
  FILETIME exited, kernel, user, now;
  /* Nothing at all when no trace is asked for; the creation time asked
   * once (under Wine each question is a trip to the server). */
  if (!looked) {
    FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime");
    const DWORD n = GetEnvironmentVariableW(L"KSV_START_TRACE", path, MAX_PATH);
    looked = 1;
    precise = (PreciseFn)(void (*)(void))found; /* of that type where it exists */
    wanted = n > 0 && n < MAX_PATH && GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  }
  if (!wanted) return;
  /* The time first, before any file work. */
  if (precise != NULL)
    precise(&now);
  else
    GetSystemTimeAsFileTime(&now);
  if (gTrace == INVALID_HANDLE_VALUE) {
    gTrace = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, NULL);
    if (gTrace == INVALID_HANDLE_VALUE) {
      wanted = 0;
      return;
    }
  }
  {
    const ULONGLONG a = ((ULONGLONG)created.dwHighDateTime << 32) | created.dwLowDateTime;
    const ULONGLONG b = ((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime;
    const ULONGLONG us = (b - a) / 10; /* 100 ns units */
    char line[128];
    char digits[24];
    int n = 0, d = 0;
    ULONGLONG ms = us / 1000;
    DWORD written;
    do {
      digits[d++] = (char)('0' + ms % 10);
      ms /= 10;
    } while (ms > 0);
    while (d > 0) line[n++] = digits[--d];
    line[n++] = '.';
    line[n++] = (char)('0' + us % 1000 / 100);
    line[n++] = (char)('0' + us % 100 / 10);
    line[n++] = (char)('0' + us % 10);
    line[n++] = ' ';
    while (*Step != 0 && n < (int)sizeof(line) - 1) line[n++] = *Step++;
    line[n++] = '\n';
    WriteFile(gTrace, line, (DWORD)n, &written, NULL);
  }
}

/* The launcher's version label font (toolkit/win32/win32_text.cpp) at 96 DPI. */
static HFONT VersionFont(void) {
  LOGFONTW lf;
  static const wchar_t face[] = L"Arial Narrow";
  int i;
  memset(&lf, 0, sizeof(lf));
  lf.lfHeight = -16;
  lf.lfWeight = FW_BOLD;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_NATURAL_QUALITY;
  for (i = 0; face[i] != 0; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

/* The system's message font, italic: the licence label's font. */
static HFONT LicenceFont(void) {
  NONCLIENTMETRICSW metrics;
  LOGFONTW lf;
  memset(&metrics, 0, sizeof(metrics));
  memset(&lf, 0, sizeof(lf));
  metrics.cbSize = sizeof(metrics);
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

static SIZE Extent(HDC Dc, const wchar_t* Text) {
  SIZE size = {0, 0};
  GetTextExtentPoint32W(Dc, Text, (int)Length(Text), &size);
  return size;
}

static void Text(HDC Dc, int X, int Y, const RECT* Clip, COLORREF Colour, const wchar_t* Line) {
  SetTextColor(Dc, Colour);
  ExtTextOutW(Dc, X, Y, ETO_CLIPPED, Clip, Line, (UINT)Length(Line), NULL);
}

/* Right-aligned lines, disabled: drawn in the button shadow colour over the
 * highlight colour one pixel right and down. */
static void DrawVersion(HDC Dc) {
  static const wchar_t* const lines[] = {L"v1", L"E"};
  enum { kLines = sizeof(lines) / sizeof(lines[0]) };
  const HGDIOBJ old = SelectObject(Dc, VersionFont());
  SIZE sizes[kLines];
  int width = 0, height = 0, left, top, y, i;
  RECT clip;
  for (i = 0; i < kLines; ++i) {
    sizes[i] = Extent(Dc, lines[i]);
    if (sizes[i].cx > width) width = sizes[i].cx;
    height += sizes[i].cy;
  }
  left = WIDTH - VERSION_RIGHT_GAP - width;
  top = MulDiv(HEIGHT, VERSION_CENTRE_Y, DESIGN_HEIGHT) - height / 2;
  clip.left = left;
  clip.top = top;
  clip.right = left + width + 1;
  clip.bottom = top + height + 1;
  y = top;
  for (i = 0; i < kLines; ++i) {
    const int x = left + width - sizes[i].cx;
    Text(Dc, x + 1, y + 1, &clip, GetSysColor(COLOR_BTNHIGHLIGHT), lines[i]);
    Text(Dc, x, y, &clip, GetSysColor(COLOR_BTNSHADOW), lines[i]);
    y += sizes[i].cy;
  }
  DeleteObject(SelectObject(Dc, old));
}

static void DrawLicence(HDC Dc) {
  static const wchar_t text[] = L"L";
  const HGDIOBJ old = SelectObject(Dc, LicenceFont());
  const SIZE size = Extent(Dc, text);
  const int top = MulDiv(HEIGHT, LICENCE_CENTRE_Y, DESIGN_HEIGHT) - size.cy / 2;
  RECT clip;
  clip.left = LICENCE_LEFT;
  clip.top = top;
  clip.right = LICENCE_LEFT + size.cx + 1;
  clip.bottom = top + size.cy + 1;
  Text(Dc, LICENCE_LEFT, top, &clip, RGB(255, 255, 255), text);
  DeleteObject(SelectObject(Dc, old));
}

/* The built-in background in a DIB section (GDI copies the resource's
 * pixels in), the texts drawn over it. */
static int MakePicture(HINSTANCE Instance) {
  const HRSRC found = FindResourceW(Instance, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10)); /* RT_RCDATA */
  const HGLOBAL loaded = found != NULL ? LoadResource(Instance, found) : NULL;
  const void* pixels = loaded != NULL ? LockResource(loaded) : NULL;
  BITMAPINFO bmi;
  HBITMAP dib;
  void* bits = NULL;
  if (pixels == NULL || SizeofResource(Instance, found) != (DWORD)WIDTH * HEIGHT * 4) return 0;
  memset(&bmi, 0, sizeof(bmi));
  bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
  bmi.bmiHeader.biWidth = WIDTH;
  bmi.bmiHeader.biHeight = -HEIGHT; /* top-down, as the pixels are stored */
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  gPicture = CreateCompatibleDC(NULL);
  dib = CreateDIBSection(gPicture, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
  if (gPicture == NULL || dib == NULL || bits == NULL) return 0;
  if (SetDIBits(gPicture, dib, 0, HEIGHT, pixels, &bmi, DIB_RGB_COLORS) != HEIGHT) return 0;
  SelectObject(gPicture, dib);
  Trace("background in place");
  SetBkMode(gPicture, TRANSPARENT);
  SetTextAlign(gPicture, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  DrawVersion(gPicture);
  DrawLicence(gPicture);
  GdiFlush();
  Trace("texts drawn");
  return 1;
}

static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Window, &ps);
      BitBlt(dc, 0, 0, WIDTH, HEIGHT, gPicture, 0, 0, SRCCOPY);
      EndPaint(Window, &ps);
      if (!gPainted) {
        gPainted = 1;
        Trace("first paint message presented");
      }
      return 0;
    }
    case WM_TIMER:
      if (WParam == LIFETIME_TIMER) DestroyWindow(Window);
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

/* The lifetime: the one argument's digits, quoted or not (0 when it is not
 * a number). */
static UINT Lifetime(void) {
  const wchar_t* p = GetCommandLineW();
  UINT ms = 0;
  int quoted;
  if (*p == L'"') {
    ++p;
    while (*p != 0 && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p != 0 && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  if (*p == 0) return 10000;
  quoted = *p == L'"';
  if (quoted) ++p;
  while (*p >= L'0' && *p <= L'9' && ms < 100000000) ms = ms * 10 + (UINT)(*p++ - L'0');
  if (quoted && *p++ != L'"') return 0;
  while (*p == L' ' || *p == L'\t') ++p;
  return *p == 0 ? ms : 0;
}

static int Run(void) {
  const HINSTANCE instance = GetModuleHandleW(NULL);
  const UINT lifetime = Lifetime();
  WNDCLASSEXW wc;
  POINT mouse = {0, 0};
  MONITORINFO monitor;
  HWND window;
  MSG message;
  int x, y;
  Trace("application initialising");
  if (lifetime == 0) {
    MessageBoxW(NULL, L"usage: ksv_ref_least [lifetime ms]", L"ksv_ref_least", MB_OK);
    return 2;
  }
  if (!MakePicture(instance)) return 1;

  memset(&wc, 0, sizeof(wc));
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  wc.lpszClassName = L"KsvRefLeast";
  if (RegisterClassExW(&wc) == 0) return 1;
  GetCursorPos(&mouse);
  memset(&monitor, 0, sizeof(monitor));
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromPoint(mouse, MONITOR_DEFAULTTONEAREST), &monitor))
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &monitor.rcWork, 0);
  x = (monitor.rcWork.right - monitor.rcWork.left) / 2 + monitor.rcWork.left - WIDTH / 2;
  y = (monitor.rcWork.bottom - monitor.rcWork.top) / 2 + monitor.rcWork.top - HEIGHT / 2;
  window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"Reference splash", WS_POPUP, x, y,
                           WIDTH, HEIGHT, NULL, NULL, instance, NULL);
  if (window == NULL) return 1;
  Trace("window created");
  /* Shown without activating, painted, then activated (SW_SHOW's own
   * SetWindowPos), as the launcher does. */
  ShowWindow(window, SW_SHOWNA);
  UpdateWindow(window);
  SetWindowPos(window, NULL, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  Trace("window shown and painted");
  SetTimer(window, LIFETIME_TIMER, lifetime, NULL);

  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

/* The entry point (the linker's -e): no runtime to start first. */
void __stdcall KsvRefLeastStart(void) { ExitProcess((UINT)Run()); }
