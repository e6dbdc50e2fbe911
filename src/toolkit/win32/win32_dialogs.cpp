// Dialogs of the Win32 backend: message boxes owned by a form's window, so
// they stay above the topmost splash.
#include "toolkit/win32/win32_internal.h"

namespace ksv::win32 {

namespace {

HWND OwnerOf(platform::IWindow* Owner) {
  return Owner != nullptr ? reinterpret_cast<HWND>(Owner->NativeHandle()) : nullptr;
}

}  // namespace

void ShowMessage(const std::string& Caption, const std::string& Text, platform::IWindow* Owner) {
  MessageBoxW(OwnerOf(Owner), Widen(Text).c_str(), Widen(Caption).c_str(), MB_OK | MB_TOPMOST | MB_SETFOREGROUND);
  RaisePending();
}

bool ErrorDialog(const std::string& Caption, const std::string& Text, platform::IWindow* Owner) {
  const int answer = MessageBoxW(OwnerOf(Owner), Widen(Text).c_str(), Widen(Caption).c_str(),
                                 MB_OKCANCEL | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
  RaisePending();
  return answer == IDOK;
}

}  // namespace ksv::win32
