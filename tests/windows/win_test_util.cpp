#include "win_test_util.h"

#include <shellapi.h>

#include <atomic>

namespace ksv::wintest {

std::wstring BinDir() {
  wchar_t path[4096];
  const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  std::wstring dir(path, n);
  // The + 1 keeps the separator: C:\t\a.exe gives C:\t\. With no separator, npos + 1 wraps to 0
  // and the result is empty.
  return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

std::string UniqueName(const std::string& Prefix) {
  static std::atomic<int> counter{0};
  // Two calls within one tick still differ by the counter: x_812_5000_1, then x_812_5000_2.
  return Prefix + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount()) + "_" +
         std::to_string(++counter);
}

TChild::~TChild() {
  // The handle is null if Start never succeeded or the object was moved from.
  if (FInfo.hProcess != nullptr) {
    if (Running()) Kill();
    CloseHandle(FInfo.hProcess);
    CloseHandle(FInfo.hThread);
  }
}

bool TChild::Start(const std::wstring& Exe, const std::wstring& Arguments) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  return Start(Exe, Arguments, si);
}

bool TChild::Start(const std::wstring& Exe, const std::wstring& Arguments, STARTUPINFOW Startup) {
  std::wstring commandLine = L"\"" + Exe + L"\"";
  if (!Arguments.empty()) commandLine += L" " + Arguments;
  return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                        &FInfo) != FALSE;
}

int TChild::Wait(DWORD TimeoutMs) {
  if (WaitForSingleObject(FInfo.hProcess, TimeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(FInfo.hProcess, &code);
  return static_cast<int>(code);
}

bool TChild::Running() const { return WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT; }

void TChild::Kill() {
  TerminateProcess(FInfo.hProcess, 99);
  // TerminateProcess only requests the end; waiting lets the process really finish, for at most 5
  // s.
  WaitForSingleObject(FInfo.hProcess, 5000);
}

TScopedEnv::TScopedEnv(std::vector<std::pair<std::wstring, std::wstring>> Vars) : FVars(std::move(Vars)) {
  for (const auto& [name, value] : FVars) SetEnvironmentVariableW(name.c_str(), value.c_str());
}

TScopedEnv::~TScopedEnv() {
  // A null value deletes the variable; a value from before the constructor does not come back.
  for (const auto& [name, value] : FVars) SetEnvironmentVariableW(name.c_str(), nullptr);
}

bool WaitFor(const std::function<bool()>& Condition, DWORD TimeoutMs) {
  const ULONGLONG end = GetTickCount64() + TimeoutMs;
  for (;;) {
    if (Condition()) return true;
    // Checked after Condition, so even a timeout of 0 tests it once.
    if (GetTickCount64() >= end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(20);
  }
}

DWORD OwnerOf(HWND Window) {
  DWORD pid = 0;
  if (Window != nullptr) GetWindowThreadProcessId(Window, &pid);
  return pid;
}

bool WaitProcessEnd(DWORD Pid, DWORD TimeoutMs) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, Pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, TimeoutMs) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

DWORD InfoPid(const std::wstring& InfoFile) {
  const std::string text = ReadFileText(InfoFile);
  return static_cast<DWORD>(std::stoul(text.substr(0, text.find('\n'))));
}

bool AtomPresent(const std::string& Name) { return GlobalFindAtomW(Widen(Name).c_str()) != 0; }

bool FileExists(const std::wstring& Path) { return GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadFileText(const std::wstring& Path) {
  HANDLE file = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // A file that can't be opened reads the same as an empty one.
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

void WriteFileBytes(const std::wstring& Path, const std::string& Bytes) {
  HANDLE file = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr);
  CloseHandle(file);
}

TTempDir::TTempDir(const std::wstring& Leaf) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  FPath = std::wstring(temp) + Widen(UniqueName("ksvtest")) + L"_" + Leaf;
  CreateDirectoryW(FPath.c_str(), nullptr);
  FPath += L"\\";
}

TTempDir::~TTempDir() {
  // SHFileOperation wants a double-null-terminated list.
  std::wstring from = FPath.substr(0, FPath.size() - 1);
  // This is the first null; c_str() supplies the second.
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  SHFileOperationW(&op);
}

}  // namespace ksv::wintest
