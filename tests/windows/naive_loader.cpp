// The control for the planted-DLL test: loads the DLL named by KSV_LOAD_NAME
// the way a program that does not restrict its DLL search would, with a plain
// LoadLibraryW. Exit code 0: a DLL was loaded and did not end the program;
// 2: nothing could be loaded. A planted DLL that runs ends it with 77.
#include <windows.h>

int main() {
  wchar_t name[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(L"KSV_LOAD_NAME", name, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 3;
  return LoadLibraryW(name) != nullptr ? 0 : 2;
}
