// Holds a process helper for the cross-process tests of the instance marker.
//   ksv_marker_holder <atom name> <ready event> <quit event>
// Creates the helper, signals <ready event>, waits for <quit event>, frees the
// helper and ends with 10 + AlreadyRunning (10: first launcher, 11: later).
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "toolkit/win32/win32_processhelper.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 4) return 2;
  const std::wstring wname = argv[1];
  std::string name(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wname.c_str(), -1, nullptr, 0, nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wname.c_str(), -1, name.data(), static_cast<int>(name.size()), nullptr, nullptr);
  name.pop_back();
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
  if (ready == nullptr || quit == nullptr) return 3;
  bool already = false;
  {
    ksv::win32::TProcessHelperWindows helper(name);
    already = helper.AlreadyRunning();
    SetEvent(ready);
    WaitForSingleObject(quit, 60000);
  }
  LocalFree(argv);
  return already ? 11 : 10;
}
