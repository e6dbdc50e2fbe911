// Starts a program and prints how long after its process was created the
// first visible topmost window of that process appeared:
//   ksv_start_clock [--after MS] <program> [arguments...]
// prints "visible_ms <time>" and exit code 0, or a message and exit code 1
// when no such window appears within 20 s. The program and everything it
// starts run in a job that is ended MS milliseconds (default 300) after the
// window is seen, so each run starts from the same state.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct TSearch {
  DWORD ProcessId;
  bool Found;
};

BOOL CALLBACK FindVisibleTopmost(HWND Window, LPARAM Param) {
  auto* search = reinterpret_cast<TSearch*>(Param);
  DWORD pid = 0;
  GetWindowThreadProcessId(Window, &pid);
  if (pid == search->ProcessId && IsWindowVisible(Window) &&
      (GetWindowLongPtrW(Window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0) {
    search->Found = true;
    return FALSE;
  }
  return TRUE;
}

unsigned long long Ticks(const FILETIME& T) {
  return (static_cast<unsigned long long>(T.dwHighDateTime) << 32) | T.dwLowDateTime;
}

unsigned long long Now() {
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

// Quotes one argument for CreateProcess's command line.
std::wstring Quote(const wchar_t* Arg) {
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

}  // namespace

int wmain(int Argc, wchar_t** Argv) {
  int first = 1;
  DWORD afterMs = 300;
  if (Argc > 2 && std::wcscmp(Argv[1], L"--after") == 0) {
    afterMs = static_cast<DWORD>(std::wcstoul(Argv[2], nullptr, 10));
    first = 3;
  }
  if (first >= Argc) {
    std::fprintf(stderr, "usage: ksv_start_clock [--after MS] <program> [arguments...]\n");
    return 2;
  }
  std::wstring commandLine;
  for (int i = first; i < Argc; ++i) commandLine += (i > first ? L" " : L"") + Quote(Argv[i]);

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job != nullptr) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));

  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                      &pi)) {
    std::fprintf(stderr, "cannot start the program (error %lu)\n", GetLastError());
    return 1;
  }
  if (job != nullptr) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);

  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(pi.hProcess, &created, &exited, &kernel, &user);
  TSearch search{pi.dwProcessId, false};
  const unsigned long long deadline = Now() + 20ull * 10000000ull;
  while (!search.Found && Now() < deadline) {
    EnumWindows(FindVisibleTopmost, reinterpret_cast<LPARAM>(&search));
    if (!search.Found) {
      if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) break;
    }
  }
  const unsigned long long seen = Now();
  int code = 0;
  if (search.Found) {
    std::printf("visible_ms %.3f\n", static_cast<double>(seen - Ticks(created)) / 10000.0);
    Sleep(afterMs);
  } else {
    std::fprintf(stderr, "no visible topmost window of the program appeared\n");
    code = 1;
  }
  std::fflush(stdout);
  if (job != nullptr) {
    TerminateJobObject(job, 0);
    CloseHandle(job);
  } else {
    TerminateProcess(pi.hProcess, 0);
  }
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}
