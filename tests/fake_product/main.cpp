// A stand-in for the product that the launcher starts in tests. It is steered
// by environment variables, which it inherits through the launcher:
//
//   KSV_FAKE_MODE          window (default): a visible, enabled main window
//                          hidden: one top-level window that is never shown
//                          disabled: a visible window that does not accept input
//                          exit: ends at once
//   KSV_FAKE_DELAY_MS      start-up time before the window is created (default 0)
//   KSV_FAKE_ENABLE_AFTER_MS  hidden/disabled: show and enable the window this
//                          long after it was created (default: never)
//   KSV_FAKE_LIFETIME_MS   ends this long after its start (default 30000)
//   KSV_FAKE_INFO_FILE     written at start: pid, command line, current folder
//                          (one per line, UTF-8)
//   KSV_FAKE_EXIT_CODE     the exit code (default 0)
//   KSV_FAKE_RELAUNCH_AFTER_MS  a stub that re-launches the product: this long
//                          after its start it starts a copy of itself and
//                          ends. The copy runs as KSV_FAKE_COPY_MODE says (a
//                          mode above; default window) and re-launches
//                          nothing. Only the copy writes the info file.
//   KSV_FAKE_DECOY         window mode: first shows a visible, enabled window
//                          the user cannot see (empty: 0 x 0 pixels;
//                          offscreen: outside every monitor; transparent: a
//                          layered window at alpha 0), and its main
//                          window only KSV_FAKE_DECOY_MS later (default 2000)
//   KSV_FAKE_OPEN          a program the product starts once its main window
//                          shows, KSV_FAKE_OPEN_AFTER_MS later (default 0)
//   KSV_FAKE_HANDLE_FILE   written at start: what the handle whose number
//                          KSV_FAKE_HANDLE gives names in this process: the
//                          path of its file, or "none"
//   KSV_FAKE_SHOW_FILE     written once the main window shows: the nCmdShow
//                          it was shown with, IsZoomed, IsIconic, and its
//                          start-up information (one "name=value" a line)
//
// The main window is shown with the nCmdShow the program was given, as a
// real program shows its first window.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr UINT_PTR kLifetimeTimer = 1;
constexpr UINT_PTR kEnableTimer = 2;
constexpr UINT_PTR kShowTimer = 3;
constexpr UINT_PTR kOpenTimer = 4;

int gShowCommand = SW_SHOWDEFAULT;

std::wstring Env(const wchar_t* Name) {
  wchar_t buffer[4096];
  const DWORD n = GetEnvironmentVariableW(Name, buffer, 4096);
  if (n == 0 || n >= 4096) return {};
  return std::wstring(buffer, n);
}

long EnvNumber(const wchar_t* Name, long Default) {
  const std::wstring value = Env(Name);
  if (value.empty()) return Default;
  return std::wcstol(value.c_str(), nullptr, 10);
}

std::string Narrow(const std::wstring& Text) {
  if (Text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void WriteText(const std::wstring& Path, const std::string& Text) {
  // Written under a temporary name and renamed, so a reader never sees half.
  const std::wstring temp = Path + L".tmp";
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, Text.data(), static_cast<DWORD>(Text.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(temp.c_str(), Path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void WriteInfoFile() {
  const std::wstring path = Env(L"KSV_FAKE_INFO_FILE");
  if (path.empty()) return;
  wchar_t dir[MAX_PATH * 4];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, dir);
  std::string text = std::to_string(GetCurrentProcessId()) + "\n" + Narrow(GetCommandLineW()) + "\n" +
                     Narrow(std::wstring(dir, n)) + "\n";
  WriteText(path, text);
}

// Whether a handle that the launcher's parent let it inherit reached this
// process: the path of the file it names here, if it names one.
void WriteHandleFile() {
  const std::wstring path = Env(L"KSV_FAKE_HANDLE_FILE");
  if (path.empty()) return;
  const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(EnvNumber(L"KSV_FAKE_HANDLE", 0)));
  wchar_t name[MAX_PATH * 4];
  const DWORD n = GetFinalPathNameByHandleW(handle, name, MAX_PATH * 4, FILE_NAME_NORMALIZED);
  WriteText(path, n == 0 || n >= MAX_PATH * 4 ? std::string("none") : Narrow(std::wstring(name, n)));
}

void Open(const std::wstring& Program) {
  std::wstring commandLine = L"\"" + Program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &pi)) return;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

// Shows the main window as the program was told to, says how it came up,
// and opens what it is to open.
void ShowMainWindow(HWND Window) {
  ShowWindow(Window, gShowCommand);
  const std::wstring showFile = Env(L"KSV_FAKE_SHOW_FILE");
  if (!showFile.empty()) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    char text[256];
    std::snprintf(text, sizeof text, "nCmdShow=%d\nzoomed=%d\niconic=%d\nflags=%lu\nwShowWindow=%u\nhotkey=%llu\n",
                  gShowCommand, IsZoomed(Window) ? 1 : 0, IsIconic(Window) ? 1 : 0,
                  static_cast<unsigned long>(startup.dwFlags), static_cast<unsigned>(startup.wShowWindow),
                  (startup.dwFlags & STARTF_USEHOTKEY) != 0
                      ? static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(startup.hStdInput))
                      : 0ull);
    std::string all = text;
    if ((startup.dwFlags & STARTF_TITLEISLINKNAME) != 0 && startup.lpTitle != nullptr)
      all += "title=" + Narrow(startup.lpTitle) + "\n";
    WriteText(showFile, all);
  }
  if (Env(L"KSV_FAKE_OPEN").empty()) return;
  const long after = EnvNumber(L"KSV_FAKE_OPEN_AFTER_MS", 0);
  if (after > 0) {
    SetTimer(Window, kOpenTimer, static_cast<UINT>(after), nullptr);
  } else {
    Open(Env(L"KSV_FAKE_OPEN"));
  }
}

LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_TIMER:
      if (WParam == kEnableTimer) {
        KillTimer(Window, kEnableTimer);
        EnableWindow(Window, TRUE);
        ShowWindow(Window, SW_SHOW);
      } else if (WParam == kShowTimer) {
        KillTimer(Window, kShowTimer);
        ShowMainWindow(Window);
      } else if (WParam == kOpenTimer) {
        KillTimer(Window, kOpenTimer);
        Open(Env(L"KSV_FAKE_OPEN"));
      } else if (WParam == kLifetimeTimer) {
        DestroyWindow(Window);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(static_cast<int>(EnvNumber(L"KSV_FAKE_EXIT_CODE", 0)));
      return 0;
    default:
      return DefWindowProcW(Window, Message, WParam, LParam);
  }
}

}  // namespace

// Starts this program again as the copy, and answers whether it could.
bool Relaunch() {
  const std::wstring copyMode = Env(L"KSV_FAKE_COPY_MODE");
  SetEnvironmentVariableW(L"KSV_FAKE_MODE", copyMode.empty() ? L"window" : copyMode.c_str());
  SetEnvironmentVariableW(L"KSV_FAKE_RELAUNCH_AFTER_MS", nullptr);
  wchar_t self[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  if (n == 0 || n >= MAX_PATH * 4) return false;
  std::wstring commandLine = L"\"" + std::wstring(self, n) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int ShowCommand) {
  gShowCommand = ShowCommand;
  const DWORD started = GetTickCount();
  const long relaunchAfter = EnvNumber(L"KSV_FAKE_RELAUNCH_AFTER_MS", -1);
  if (relaunchAfter >= 0) {
    if (relaunchAfter > 0) Sleep(static_cast<DWORD>(relaunchAfter));
    return Relaunch() ? 0 : 4;
  }
  WriteInfoFile();
  WriteHandleFile();
  const std::wstring mode = Env(L"KSV_FAKE_MODE");
  const int exitCode = static_cast<int>(EnvNumber(L"KSV_FAKE_EXIT_CODE", 0));
  if (mode == L"exit") return exitCode;

  const long delay = EnvNumber(L"KSV_FAKE_DELAY_MS", 0);
  if (delay > 0) Sleep(static_cast<DWORD>(delay));

  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = Instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"KsvFakeProduct";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"Fake product", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                                nullptr, nullptr, Instance, nullptr);
  if (window == nullptr) return 3;

  const std::wstring decoy = Env(L"KSV_FAKE_DECOY");
  if (mode == L"disabled") {
    EnableWindow(window, FALSE);
    ShowWindow(window, SW_SHOW);
  } else if (mode != L"hidden" && !decoy.empty()) {
    // A window that exists, visible and enabled, where nobody can see it.
    const bool empty = decoy == L"empty";
    const bool transparent = decoy == L"transparent";
    const int at = empty || transparent ? 200 : -20000;
    HWND shown = CreateWindowExW(transparent ? WS_EX_LAYERED : 0, wc.lpszClassName, L"Fake product decoy", WS_POPUP,
                                 at, at, empty ? 0 : 400, empty ? 0 : 300, nullptr, nullptr, Instance, nullptr);
    if (shown == nullptr) return 3;
    if (transparent) SetLayeredWindowAttributes(shown, 0, 0, LWA_ALPHA);
    ShowWindow(shown, SW_SHOWNA);
    SetTimer(window, kShowTimer, static_cast<UINT>(EnvNumber(L"KSV_FAKE_DECOY_MS", 2000)), nullptr);
  } else if (mode != L"hidden") {
    ShowMainWindow(window);
  }
  const long enableAfter = EnvNumber(L"KSV_FAKE_ENABLE_AFTER_MS", -1);
  if (enableAfter >= 0 && (mode == L"hidden" || mode == L"disabled"))
    SetTimer(window, kEnableTimer, static_cast<UINT>(enableAfter), nullptr);
  const long lifetime = EnvNumber(L"KSV_FAKE_LIFETIME_MS", 30000);
  const long left = lifetime - static_cast<long>(GetTickCount() - started);
  SetTimer(window, kLifetimeTimer, static_cast<UINT>(left > 1 ? left : 1), nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return exitCode;
}
