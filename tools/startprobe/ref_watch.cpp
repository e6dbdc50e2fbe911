// The reference for the launcher's memory while it watches the product: the
// least a Win32 program that does the same watch needs. It starts the
// command line it is given, waits until that process has a visible, enabled
// top-level window (EnumWindows), then asks every 250 ms, on a timer, whether
// the process still runs, and ends when it has ended.
//   ksv_ref_watch <program> [arguments...]
// Exit code 0 when the product has ended, 1 when it could not be started.
#include <windows.h>

namespace {

HANDLE gProduct = nullptr;
DWORD gProductId = 0;

BOOL CALLBACK FindUsableWindow(HWND Window, LPARAM Param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(Window, &pid);
  if (pid != gProductId || !IsWindowVisible(Window) || !IsWindowEnabled(Window)) return TRUE;
  *reinterpret_cast<bool*>(Param) = true;
  return FALSE;
}

void CALLBACK CheckProduct(HWND, UINT, UINT_PTR, DWORD) {
  if (WaitForSingleObject(gProduct, 0) == WAIT_OBJECT_0) PostQuitMessage(0);
}

// The command line after this program's own name.
wchar_t* Arguments() {
  wchar_t* p = GetCommandLineW();
  if (*p == L'"') {
    ++p;
    while (*p != 0 && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p != 0 && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  wchar_t* arguments = Arguments();
  if (*arguments == 0 ||
      !CreateProcessW(nullptr, arguments, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return 1;
  CloseHandle(pi.hThread);
  gProduct = pi.hProcess;
  gProductId = pi.dwProcessId;

  bool shown = false;
  while (!shown && WaitForSingleObject(gProduct, 0) == WAIT_TIMEOUT) {
    EnumWindows(FindUsableWindow, reinterpret_cast<LPARAM>(&shown));
    if (!shown) Sleep(50);
  }
  SetTimer(nullptr, 0, 250, CheckProduct);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  CloseHandle(gProduct);
  return 0;
}
