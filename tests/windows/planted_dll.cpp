// A DLL planted beside a program under the name of a system DLL. If the
// program ever loads it, its start-up code leaves a mark beside itself (the
// file "<its own path>.ran", holding the path of the program that loaded it)
// and ends that program at once with exit code 77, before it can do anything.
#include <windows.h>

namespace {

void LeaveMark(HINSTANCE Self) {
  wchar_t own[MAX_PATH + 8] = {};
  const DWORD n = GetModuleFileNameW(Self, own, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  lstrcatW(own, L".ran");
  wchar_t host[MAX_PATH] = {};
  const DWORD hostLength = GetModuleFileNameW(nullptr, host, MAX_PATH);
  HANDLE file = CreateFileW(own, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, host, hostLength * sizeof(wchar_t), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE Self, DWORD Reason, LPVOID) {
  if (Reason == DLL_PROCESS_ATTACH) {
    LeaveMark(Self);
    ExitProcess(77);
  }
  return TRUE;
}
