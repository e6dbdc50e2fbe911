// UTF-8 <-> UTF-16 at the Windows boundary: our strings are UTF-8, the
// system's wide (W) functions take UTF-16. Header-only so that programs built
// without the backend library (test helpers, the fake product) share it.
#pragma once

#include <windows.h>

#include <string>

namespace ksv::win32 {

inline std::wstring Widen(const std::string& Text) {
  if (Text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n);
  return out;
}

inline std::string Narrow(const std::wstring& Text) {
  if (Text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace ksv::win32
