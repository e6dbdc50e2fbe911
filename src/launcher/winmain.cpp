// ksvloader.exe: the launcher on the Win32 backend. It reads no command line.
#include <windows.h>

#include "launcher/launcher_main.h"
#include "toolkit/platform.h"
#include "toolkit/win32/win32_platform.h"

namespace {

// Restricts where this process looks for DLLs loaded by name, before anything
// else runs: the system folder only, so a DLL planted in the launcher's folder
// (often one that others can write to) or in the current directory is never
// loaded, whoever asks for it (our code or a system DLL loading a helper).
// SetDefaultDllDirectories is missing on Windows 7 without KB2533623; there,
// at least the current directory leaves the search.
void RestrictDllSearch() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto setDefault = kernel == nullptr ? nullptr
                                            : reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
                                                  GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault == nullptr || !setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L"");
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearch();
  const std::unique_ptr<ksv::platform::Platform> platform = ksv::win32::NewPlatform();
  ksv::platform::SetCurrent(platform.get());
  const int code = ksv::launcher::RunLauncher(ksv::launcher::ExpectedExeDigest);
  ksv::platform::SetCurrent(nullptr);
  return code;
}
