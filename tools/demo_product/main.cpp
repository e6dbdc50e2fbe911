// A stand-in for Kestrova: after about 1.5 s of start-up work, which it
// tells its splash about step by step (include/ksvsplash.h: a status line
// and the progress), it shows its main window, says "ready", and it ends
// after 20 s or when the user closes the window. KSV_DEMO_LIFETIME_MS
// overrides the 20 s.
//
// KSV_DEMO_CONTROL=<folder> lets a script (scripts/demo) decide when each
// step happens, however slowly the machine runs:
//   <folder>\started  is written as soon as the program runs;
//   <folder>\speak    once it is there, the start-up steps are told to the
//                     splash at once, and <folder>\spoke is written;
//   <folder>\show     is waited for (at most 5 minutes) before the window is
//                     made; the 1.5 s of start-up work are left out;
//   <folder>\shown    is written once the window is shown and painted;
//   <folder>\quit     ends the program (as does closing the window, or
//                     KSV_DEMO_LIFETIME_MS when it is set; otherwise it ends
//                     on its own only after 10 minutes).
#include <windows.h>

#include <cwchar>

#include "ksvsplash.h"

namespace {

constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT_PTR kQuitPollTimer = 2;
constexpr UINT kPollMs = 50;
constexpr DWORD kShowWaitLimitMs = 5 * 60 * 1000;
constexpr UINT kControlledLifetimeMs = 10 * 60 * 1000;

// The folder a script controls the program through; empty: none.
wchar_t ControlDir[MAX_PATH] = L"";

// <ControlDir>\<Name>; the names are the short ones below, for which the
// 16 characters past a full-length folder leave room.
struct TControlPath {
  wchar_t Text[MAX_PATH + 16];
};

TControlPath ControlFile(const wchar_t* Name) {
  TControlPath path;
  lstrcpynW(path.Text, ControlDir, MAX_PATH);
  lstrcatW(path.Text, L"\\");
  lstrcatW(path.Text, Name);
  return path;
}

bool ControlFileExists(const wchar_t* Name) {
  return GetFileAttributesW(ControlFile(Name).Text) != INVALID_FILE_ATTRIBUTES;
}

void WriteControlFile(const wchar_t* Name) {
  HANDLE file =
      CreateFileW(ControlFile(Name).Text, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// The variable's value, or an empty text when it is unset or too long.
void Environment(const wchar_t* Name, wchar_t (&Value)[MAX_PATH]) {
  const DWORD n = GetEnvironmentVariableW(Name, Value, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) Value[0] = L'\0';
}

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
      if (WParam == kCloseTimer || (WParam == kQuitPollTimer && ControlFileExists(L"quit"))) DestroyWindow(Window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(Window, Message, WParam, LParam);
  }
}

// The start-up steps as the splash shows them.
struct TStep {
  const wchar_t* Text;
  int Percent;
};
constexpr TStep kSteps[] = {{L"Loading modules\u2026", 25},
                            {L"Checking the licence\u2026", 55},
                            {L"Opening the last project\u2026", 80}};

UINT LifetimeMs() {
  wchar_t value[MAX_PATH];
  Environment(L"KSV_DEMO_LIFETIME_MS", value);
  const long ms = std::wcstol(value, nullptr, 10);
  if (ms > 0) return static_cast<UINT>(ms);
  return ControlDir[0] == L'\0' ? 20000 : kControlledLifetimeMs;
}

}  // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int ShowCommand) {
  Environment(L"KSV_DEMO_CONTROL", ControlDir);
  if (ControlDir[0] == L'\0') {
    // The simulated start-up work: loading, checking, preparing.
    for (const TStep& step : kSteps) {
      ksv_splash_status(step.Text);
      ksv_splash_progress(step.Percent);
      Sleep(500);
    }
  } else {
    WriteControlFile(L"started");
    const DWORD since = GetTickCount();
    bool spoke = false;
    while (!ControlFileExists(L"show") && GetTickCount() - since < kShowWaitLimitMs) {
      if (!spoke && ControlFileExists(L"speak")) {
        for (const TStep& step : kSteps) {
          ksv_splash_status(step.Text);
          ksv_splash_progress(step.Percent);
        }
        WriteControlFile(L"spoke");
        spoke = true;
      }
      Sleep(kPollMs);
    }
  }

  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = Instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = L"KestrovaDemoMain";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"Kestrova", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                960, 600, nullptr, nullptr, Instance, nullptr);
  if (window == nullptr) return 1;
  ksv_splash_progress(100);
  ShowWindow(window, ShowCommand);
  UpdateWindow(window);
  SetForegroundWindow(window);
  // The window is painted: the splash may go now, without waiting for its
  // next look at the windows.
  ksv_splash_ready();
  SetTimer(window, kCloseTimer, LifetimeMs(), nullptr);
  if (ControlDir[0] != L'\0') {
    WriteControlFile(L"shown");
    SetTimer(window, kQuitPollTimer, kPollMs, nullptr);
  }

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
