// What the outside probes of scripts/measure_launcher share: the system
// clock at its finest, quoting for command lines, starting a program in a job
// that ends it and everything it starts, and looking at a process's windows
// and children.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <initializer_list>
#include <string>

namespace ksv::probe {

// 100-nanosecond units of FILETIME, the clock of process creation times.
inline unsigned long long Ticks(const FILETIME& T) {
  return (static_cast<unsigned long long>(T.dwHighDateTime) << 32) | T.dwLowDateTime;
}

inline unsigned long long Now() {
  using PreciseFn = VOID(WINAPI*)(LPFILETIME);
  static const auto precise = reinterpret_cast<PreciseFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
  FILETIME now{};
  if (precise != nullptr)
    precise(&now);
  else
    GetSystemTimeAsFileTime(&now);
  return Ticks(now);
}

inline double Ms(unsigned long long From, unsigned long long To) {
  return To >= From ? static_cast<double>(To - From) / 10000.0 : -static_cast<double>(From - To) / 10000.0;
}

// Quotes one argument for CreateProcess's command line.
inline std::wstring Quote(const wchar_t* Arg) {
  std::wstring out = L"\"";
  unsigned slashes = 0;
  for (const wchar_t* p = Arg; *p != 0; ++p) {
    if (*p == L'\\') {
      ++slashes;
      continue;
    }
    if (*p == L'"') slashes = slashes * 2 + 1;
    out.append(slashes, L'\\');
    slashes = 0;
    out += *p;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

inline std::wstring CommandLine(int First, int Argc, wchar_t** Argv) {
  std::wstring line;
  for (int i = First; i < Argc; ++i) line += (i > First ? L" " : L"") + Quote(Argv[i]);
  return line;
}

// One "--name value" option of a probe: its value is a number (Number) or
// a text (Text).
struct TOption {
  const wchar_t* Name;
  DWORD* Number = nullptr;
  std::wstring* Text = nullptr;
};

// Reads the leading options of a probe's command line into their variables
// and returns the index of the program to start after them, or 0 (after
// printing Usage) when none follows.
inline int ReadOptions(int Argc, wchar_t** Argv, std::initializer_list<TOption> Options, const char* Usage) {
  int first = 1;
  while (first + 1 < Argc && Argv[first][0] == L'-') {
    const TOption* option = nullptr;
    for (const TOption& candidate : Options)
      if (std::wcscmp(Argv[first], candidate.Name) == 0) option = &candidate;
    if (option == nullptr) break;
    if (option->Number != nullptr) *option->Number = static_cast<DWORD>(std::wcstoul(Argv[first + 1], nullptr, 10));
    if (option->Text != nullptr) *option->Text = Argv[first + 1];
    first += 2;
  }
  if (first >= Argc || Argv[first][0] == L'-') {
    std::fprintf(stderr, "usage: %s\n", Usage);
    return 0;
  }
  return first;
}

// A program started in a job: ending the job (at the latest when this object
// goes) ends the program and every process it started, so that each run
// starts from the same state.
class TJobProgram {
 public:
  TJobProgram() = default;
  TJobProgram(const TJobProgram&) = delete;
  TJobProgram& operator=(const TJobProgram&) = delete;
  ~TJobProgram() { End(); }

  bool Start(std::wstring CommandLine) {
    FJob = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (FJob != nullptr) SetInformationJobObject(FJob, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    if (!CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                        &FInfo)) {
      std::fprintf(stderr, "cannot start the program (error %lu)\n", GetLastError());
      return false;
    }
    if (FJob != nullptr) AssignProcessToJobObject(FJob, FInfo.hProcess);
    ResumeThread(FInfo.hThread);
    // Wine sets a process's creation time once the process has set itself
    // up; a time read before that is nonsense (after now, or long past).
    for (int tries = 0; tries < 1000; ++tries) {
      FILETIME created{}, exited{}, kernel{}, user{};
      GetProcessTimes(FInfo.hProcess, &created, &exited, &kernel, &user);
      const unsigned long long now = Now();
      FCreated = Ticks(created);
      if (FCreated <= now && now - FCreated < 60ull * 10000000ull) return true;
      Sleep(1);
    }
    std::fprintf(stderr, "cannot read the program's creation time\n");
    return false;
  }

  void End() {
    if (FJob != nullptr) {
      TerminateJobObject(FJob, 0);
      CloseHandle(FJob);
      FJob = nullptr;
    } else if (FInfo.hProcess != nullptr) {
      TerminateProcess(FInfo.hProcess, 0);
    }
    if (FInfo.hProcess != nullptr) {
      WaitForSingleObject(FInfo.hProcess, 5000);
      CloseHandle(FInfo.hThread);
      CloseHandle(FInfo.hProcess);
      FInfo = {};
    }
  }

  DWORD Id() const { return FInfo.dwProcessId; }
  HANDLE Process() const { return FInfo.hProcess; }
  bool Ended() const { return WaitForSingleObject(FInfo.hProcess, 0) == WAIT_OBJECT_0; }
  // The process's creation time (FILETIME units).
  unsigned long long Created() const { return FCreated; }

 private:
  HANDLE FJob = nullptr;
  PROCESS_INFORMATION FInfo{};
  unsigned long long FCreated = 0;
};

struct TWindowSearch {
  DWORD ProcessId;
  bool Topmost;
  HWND Found;
};

inline BOOL CALLBACK FindVisibleWindow(HWND Window, LPARAM Param) {
  auto* search = reinterpret_cast<TWindowSearch*>(Param);
  DWORD pid = 0;
  GetWindowThreadProcessId(Window, &pid);
  if (pid != search->ProcessId || !IsWindowVisible(Window)) return TRUE;
  if (search->Topmost && (GetWindowLongPtrW(Window, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0) return TRUE;
  search->Found = Window;
  return FALSE;
}

// The first visible top-level window of the process; with Topmost, only a
// topmost one (the splash, or the reference popup).
inline HWND VisibleWindow(DWORD ProcessId, bool Topmost) {
  TWindowSearch search{ProcessId, Topmost, nullptr};
  EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// A process whose parent is the given one and whose executable file has the
// given name (any name when it is empty), or 0. Wine itself may start
// processes under a program (the desktop's explorer.exe when the program is
// the first to need it), so a product is best asked for by its name.
inline DWORD ChildProcess(DWORD ParentId, const std::wstring& Name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  DWORD child = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != ParentId || entry.th32ProcessID == ParentId) continue;
    if (!Name.empty() && lstrcmpiW(entry.szExeFile, Name.c_str()) != 0) continue;
    child = entry.th32ProcessID;
    break;
  }
  CloseHandle(snapshot);
  return child;
}

// The creation time of a process (FILETIME units), or 0. Under Wine, read
// too early (see TJobProgram::Start) it is nonsense: check it.
inline unsigned long long CreationTime(DWORD ProcessId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ProcessId);
  if (process == nullptr) return 0;
  FILETIME created{}, exited{}, kernel{}, user{};
  const BOOL ok = GetProcessTimes(process, &created, &exited, &kernel, &user);
  CloseHandle(process);
  return ok ? Ticks(created) : 0;
}

}  // namespace ksv::probe
