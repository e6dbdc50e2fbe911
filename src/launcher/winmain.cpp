// ksvloader.exe: the launcher on the Win32 backend. It reads no command line.
#include <windows.h>

#include "launcher/launcher_main.h"
#include "toolkit/platform.h"
#include "toolkit/win32/win32_platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::unique_ptr<ksv::platform::Platform> platform = ksv::win32::NewPlatform();
  ksv::platform::SetCurrent(platform.get());
  const int code = ksv::launcher::RunLauncher();
  ksv::platform::SetCurrent(nullptr);
  return code;
}
