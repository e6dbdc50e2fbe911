// Helpers for the tests that run real Windows processes under Wine.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/win32/wide_text.h"

namespace ksv::wintest {

using win32::Narrow;
using win32::Widen;

// The folder of the running test executable, with a trailing backslash; the
// helper programs are built beside it.
std::wstring BinDir();

// A name no other test run uses (process id and a counter).
std::string UniqueName(const std::string& Prefix);

// A started process; ended (terminated if need be) and closed on destruction.
class TChild {
 public:
  TChild() = default;
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  TChild(TChild&& Other) noexcept : FInfo(std::exchange(Other.FInfo, PROCESS_INFORMATION{})) {}
  ~TChild();
  bool Start(const std::wstring& Exe, const std::wstring& Arguments);
  // The same with the start-up information a shortcut would give.
  bool Start(const std::wstring& Exe, const std::wstring& Arguments, STARTUPINFOW Startup);
  // Waits for the end; the exit code, or -1 after the timeout.
  int Wait(DWORD TimeoutMs);
  bool Running() const;
  void Kill();
  DWORD Pid() const { return FInfo.dwProcessId; }
  HANDLE Handle() const { return FInfo.hProcess; }

 private:
  PROCESS_INFORMATION FInfo{};
};

// Sets environment variables for the children started while it lives.
class TScopedEnv {
 public:
  explicit TScopedEnv(std::vector<std::pair<std::wstring, std::wstring>> Vars);
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::vector<std::pair<std::wstring, std::wstring>> FVars;
};

// Polls Condition every 20 ms (handling this thread's messages) until it
// holds or TimeoutMs has passed.
bool WaitFor(const std::function<bool()>& Condition, DWORD TimeoutMs);

// The process that made Window; 0 for none.
DWORD OwnerOf(HWND Window);
// Whether process Pid ends within TimeoutMs (or is gone already); with no
// timeout, whether it has ended.
bool WaitProcessEnd(DWORD Pid, DWORD TimeoutMs);
inline bool ProcessEnded(DWORD Pid) { return WaitProcessEnd(Pid, 0); }
// The process id the fake product writes on the first line of its info file.
DWORD InfoPid(const std::wstring& InfoFile);

bool AtomPresent(const std::string& Name);
bool FileExists(const std::wstring& Path);
std::string ReadFileText(const std::wstring& Path);
void WriteFileBytes(const std::wstring& Path, const std::string& Bytes);

// A fresh folder under the temporary folder; removed with its content.
class TTempDir {
 public:
  explicit TTempDir(const std::wstring& Leaf);
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::wstring& Path() const { return FPath; }  // with trailing backslash

 private:
  std::wstring FPath;
};

}  // namespace ksv::wintest
