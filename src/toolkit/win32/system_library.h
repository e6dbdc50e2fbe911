// System DLLs loaded from the system folder only, never from the program's
// folder, the current directory or PATH, so a DLL of the same name planted
// there is never run. Header-only, so that portable pieces with a Windows
// implementation (the SHA-1 on CNG) can use it without the backend library.
#pragma once

#include <windows.h>

#include <string>

namespace ksv::win32 {

// The DLL, loaded from the system folder; nullptr when it cannot be loaded.
inline HMODULE LoadSystemLibrary(const wchar_t* Name) {
  HMODULE module = LoadLibraryExW(Name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  // A system without the search flags (Windows 7 before KB2533623): the
  // full path to the system folder gives the same guarantee.
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, n) + L"\\" + Name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// A function of a system DLL loaded by LoadSystemLibrary; nullptr when the
// DLL or the function is missing (an older Windows).
template <typename F>
F SystemFunction(const wchar_t* Dll, const char* Name) {
  HMODULE module = LoadSystemLibrary(Dll);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, Name)));
}

}  // namespace ksv::win32
